#include "text_sink.h"

#include <algorithm>
#include <string>

namespace msg2mbx {

bool TextSink::PutLineEnds(std::size_t count) {
  // In pieces of 1 MiB: a write of that size costs the system less per byte than smaller ones.
  static const std::string pairs = [] {
    std::string text;
    for (std::size_t i = 0; i < 512 * 1024; ++i) text += "\r\n";
    return text;
  }();
  for (std::size_t left = count * 2; left > 0;) {
    const std::size_t piece = std::min(left, pairs.size());
    if (!Put(pairs.data(), piece)) return false;
    left -= piece;
  }
  return true;
}

}  // namespace msg2mbx
