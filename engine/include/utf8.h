#pragma once

#include <cstddef>
#include <string_view>

namespace msg2mbx {

// The length of the valid UTF-8 character at the start of `text` (1 for ASCII), or 0 when it does
// not begin one: a stray continuation byte, an overlong form, a surrogate, a code point above
// U+10FFFF, a cut sequence, or no byte at all.
std::size_t Utf8SequenceLength(std::string_view text);

}  // namespace msg2mbx
