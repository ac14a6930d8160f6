#include "path_glue.h"

#include <algorithm>
#include <cstddef>

namespace msg2mbx {

std::string CollapseDoubleChar(char c, std::string_view text) {
  std::string result;
  result.reserve(text.size());
  char previous = c;
  for (const char ch : text) {
    if (!(ch == c && previous == c)) result.push_back(ch);
    previous = ch;
  }
  return result;
}

std::string GluePath(std::string_view folderText, std::string_view name, char separator) {
  std::string joined;
  joined.reserve(folderText.size() + 1 + name.size());
  joined.append(folderText).append(1, separator).append(name);
  // Windows takes "/" as a separator too: the folder text's are made "\", so that they keep the
  // root and collapse alike ("/" is the root, not "/\*.Msg", a network name).
  const bool slashToo = separator == '\\';
  if (slashToo) {
    std::replace(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(folderText.size()),
                 '/', separator);
  }
  std::string glued = CollapseDoubleChar(separator, joined);

  std::size_t leading = 0;
  while (leading < folderText.size() &&
         (folderText[leading] == separator || (slashToo && folderText[leading] == '/'))) {
    ++leading;
  }
  if (leading == 0) return glued;
  const std::size_t rootLength = (separator == '\\' && leading >= 2) ? 2 : 1;
  return std::string(rootLength, separator) + glued;
}

}  // namespace msg2mbx
