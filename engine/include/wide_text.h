#pragma once

// UTF-8 and the system's UTF-16 on Windows, where every text inside the program is UTF-8 as on
// other systems. A lone surrogate, which a file name may hold, is carried as its own three-byte
// sequence (as WTF-8 does), so that such a name converts back to itself.

#include <string>
#include <string_view>

namespace msg2mbx {

// False when `text` is not UTF-8 (in this extended sense); `wide` then holds nothing useful.
bool Utf8ToWide(std::string_view text, std::wstring& wide);
std::string WideToUtf8(std::wstring_view wide);

}  // namespace msg2mbx
