/*
 * Holds the request steps shared by both platforms' threads: Ask marks a read as asked and not
 * done, Take clears both flags and hands over the result, and Read runs the read and its search.
 */
#include "background_read.h"

#include <utility>

namespace msg2mbx {

bool BackgroundRead::Started() const { return m_impl != nullptr; }

void BackgroundRead::Request::Ask(char* to, std::size_t most) {
  buffer = to;
  size = most;
  asked = true;
  done = false;
}

BackgroundRead::Result BackgroundRead::Request::Take() {
  asked = false;
  done = false;
  return std::move(result);
}

BackgroundRead::Result BackgroundRead::Request::Read() const {
  Result read;
  try {
    read.size = source->Read(buffer, size);
    read.stops = search(buffer, read.size);
  } catch (...) {
    // The failure is kept in the result, to be raised in the caller's thread at Take rather than
    // on the reading thread.
    read.failure = std::current_exception();
  }
  return read;
}

}  // namespace msg2mbx
