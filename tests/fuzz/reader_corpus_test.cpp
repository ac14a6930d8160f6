// Replays the kept fuzz corpus of the message reader (seed cases and cases the fuzzer found)
// through the same check as the fuzz target.

#include <gtest/gtest.h>

#include <filesystem>

#include "reader_check.h"
#include "test_support.h"

namespace msg2mbx {
namespace {

TEST(ReaderCorpusTest, EveryKeptCaseAgreesWithTheModel) {
#ifndef _WIN32
  const test::TimeBound bound(60);
#endif
  std::size_t cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(MSG2MBX_READER_CORPUS)) {
    const std::string bytes = test::ReadFile(entry.path().string());
    EXPECT_EQ(fuzz::CheckReader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              "")
        << entry.path();
    ++cases;
  }
  EXPECT_GT(cases, 0u) << "no corpus in " << MSG2MBX_READER_CORPUS;
}

}  // namespace
}  // namespace msg2mbx
