// libFuzzer target: the message reader on random bytes with random buffer sizes, against the
// reference model.

#include <cstdio>
#include <cstdlib>

#include "reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string difference = msg2mbx::fuzz::CheckReader(data, size);
  if (!difference.empty()) {
    std::fprintf(stderr, "reader differs from the model: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
