// The export of generated stores against the reference model of the line rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "export_msg_folder.h"
#include "test_support.h"

namespace msg2mbx {
namespace {

using test::RecordingReport;
using test::TempDir;

// Where two byte strings first differ, with the bytes around it, for a readable failure.
std::string FirstDifference(const std::string& got, const std::string& want) {
  // The four-iterator form of std::mismatch stops at the shorter string's end. If one string is a
  // prefix of the other, at is the shorter length.
  const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  const std::size_t at = static_cast<std::size_t>(g - got.begin());
  const auto around = [at](const std::string& s) {
    // A 40-byte window starting 20 bytes before the difference. For example, at 100 it shows bytes
    // 80 to 119, and at 5 it starts from byte 0. Since at never exceeds either length, substr only
    // clips at the end.
    return testing::PrintToString(s.substr(at < 20 ? 0 : at - 20, 40));
  };
  return "first difference at byte " + std::to_string(at) + " of " + std::to_string(got.size()) +
         " (want " + std::to_string(want.size()) + "): got " + around(got) + ", want " +
         around(want);
}

// The parameter is the seed handed to GeneratedStore.
class GeneratedStoreTest : public testing::TestWithParam<std::uint32_t> {};

TEST_P(GeneratedStoreTest, TheMailboxHoldsTheModelsText) {
  TempDir dir;
  test::MakeDirectory(dir / "store");
  std::map<std::string, std::string> files;
  for (auto& [name, bytes] : test::GeneratedStore(GetParam(), 300)) {
    test::WriteFile(dir / "store/" + name, bytes);
    files.emplace(name, std::move(bytes));
  }

  RecordingReport report;
  ExportMsgFolder(dir / "store", dir / "out.mbx", report);
  const std::vector<std::string> order = report.Exported();
  std::vector<std::string> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> names;
  for (const auto& entry : files) names.push_back(entry.first);
  // The sorted export order equals the written names only if each file is exported exactly once.
  ASSERT_EQ(sorted, names);
  EXPECT_EQ(report.calls.back(), "info:300 files converted to " + dir / "out.mbx" + "!");

  std::string expected;
  // The expected text is built in export order, since the mailbox joins the texts in the order
  // they are exported.
  for (const std::string& name : order) expected += test::ReferenceMailboxText(files.at(name));
  const std::string mailbox = test::ReadFile(dir / "out.mbx");
  // EXPECT_TRUE with == keeps a failure from printing both mailboxes whole; FirstDifference gives
  // a short excerpt instead.
  EXPECT_TRUE(mailbox == expected) << FirstDifference(mailbox, expected);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedStoreTest, testing::Values(1u, 20240611u, 3405691582u));

}  // namespace
}  // namespace msg2mbx
