#include "mailbox_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace msg2mbx {
namespace {

using Kind = CheckFinding;

struct SeparatorCase {
  std::string line;
  bool separator;
};

TEST(IsSeparatorLineTest, SenderAndAsctimeDate) {
  const SeparatorCase cases[] = {
      {"From a@b Mon Jan  6 09:14:02 2003", true},
      {"From a Sun Dec 31 23:59:60 1999", true},
      {"From a Mon Jan 6 09:14:02 2003", true},   // day without its padding
      {"From a Mon Jan 06 09:14:02 2003", true},  // or padded with a zero
      {"From MAILER-DAEMON Fri Jul  8 12:08:34 2011 +0000", true},
      {"From a Tue Feb  1 00:00:00 2000 remote from x", true},
      {"From a@b", false},
      {"From ", false},
      {"From  Mon Jan  6 09:14:02 2003", false},      // no sender
      {"From a@b  Mon Jan  6 09:14:02 2003", false},  // two spaces after the sender
      {"From a@b Mon Jan   6 09:14:02 2003", false},
      {"From a@b Mon Jan 123 09:14:02 2003", false},
      {"From a@b Mon Jan 32 09:14:02 2003", false},
      {"From a@b Mon Jan  0 09:14:02 2003", false},
      {"From a@b Mon Jan  6 24:00:00 2003", false},
      {"From a@b Mon Jan  6 09:60:00 2003", false},
      {"From a@b Mon Jan  6 09:14 2003", false},
      {"From a@b Mon Jan  6 09:14:02 03", false},
      {"From a@b Mon Jan  6 09:14:02 2003x", false},
      {"From a@b Mon Jan  6 09:14:02 2003\r", false},
      {"From a@b Mon Jan  6 09:14:02", false},
      {"From a@b mon Jan  6 09:14:02 2003", false},
      {"From a@b Mon Jna  6 09:14:02 2003", false},
      {"From a@b Mon, 06 Jan 2003 09:14:02 +0100", false},  // a header's date, not asctime
      {"From: a@b Mon Jan  6 09:14:02 2003", false},
      {"from a@b Mon Jan  6 09:14:02 2003", false},
      {">From a@b Mon Jan  6 09:14:02 2003", false},
  };
  for (const SeparatorCase& c : cases) {
    EXPECT_EQ(IsSeparatorLine(c.line), c.separator) << c.line;
  }
}

using Files = std::vector<std::pair<std::string, std::string>>;  // name, its text in the mailbox

// The findings in the order of the report: merges, splits, files without text.
std::vector<FileFinding> AllListed(const MailboxCheckResult& result) {
  std::vector<FileFinding> all = result.merges.listed;
  all.insert(all.end(), result.splits.listed.begin(), result.splits.listed.end());
  all.insert(all.end(), result.noText.listed.begin(), result.noText.listed.end());
  return all;
}

// Feeds the files' texts to a check in pieces of `piece` bytes.
MailboxCheckResult Check(const Files& files, std::size_t piece) {
  MailboxCheck check;
  for (const auto& [name, text] : files) {
    check.BeginFile(name);
    for (std::size_t i = 0; i < text.size(); i += piece) {
      // Each piece in a buffer of its own, as reads of a file give them.
      const std::vector<char> part(text.begin() + i,
                                   text.begin() + std::min(i + piece, text.size()));
      check.Feed(part.data(), part.size());
    }
  }
  return check.Finish();
}

std::string Sep(const std::string& sender = "a@example.org") {
  return "From " + sender + " Mon Jan  6 09:14:02 2003\r\n";
}

struct CheckCase {
  const char* name;
  Files files;
  std::int64_t strict;
  std::int64_t loose;
  std::vector<FileFinding> findings;
  std::int64_t notOneMessage;
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

const CheckCase kCheckCases[] = {
    {"EmptyMailbox", {}, 0, 0, {}, 0},
    {"EveryFileOneMessage",
     {{"a", Sep() + "Subject: x\r\n\r\nbody\r\n\r\n"}, {"b", Sep() + "\r\nbody\r\n\r\n"}},
     2,
     2,
     {},
     0},
    {"NoFromLineMerges",
     {{"a", Sep() + "\r\nbody\r\n\r\n"}, {"b", "Subject: x\r\n\r\nbody\r\n"}},
     1,
     1,
     {{"b", 1, Kind::kNoFromLine}},
     1},
    {"FirstFileWithoutFromLineComesBeforeAnyMessage",
     {{"a", "Subject: x\r\n\r\n"}, {"b", Sep() + "\r\nbody\r\n"}},
     1,
     1,
     {{"a", 1, Kind::kNoFromLine}},
     1},
    {"SeparatorNotAfterAnEmptyLineMergesForStrictReaders",
     {{"a", Sep() + "\r\nbody\r\n"}, {"b", Sep() + "\r\nbody\r\n"}},
     1,
     2,
     {{"b", 1, Kind::kNoEmptyLineBefore}},
     1},
    {"FromLineWithoutADateMergesForStrictReaders",
     {{"a", Sep() + "\r\nbody\r\n\r\n"}, {"b", "From someone\r\n\r\nbody\r\n"}},
     1,
     2,
     {{"b", 1, Kind::kNoSeparatorForm}},
     1},
    {"BodySeparatorAfterAnEmptyLineSplitsEveryReader",
     {{"a", Sep() + "\r\nhi\r\n\r\n" + Sep("b@example.org") + "more\r\n"}},
     2,
     2,
     {{"a", 5, Kind::kSplitsEveryReader}},
     1},
    {"BodyFromLineNotAfterAnEmptyLineSplitsLooseReaders",
     {{"a", Sep() + "\r\nI said\r\nFrom here on, no.\r\n"}},
     1,
     2,
     {{"a", 4, Kind::kSplitsLooseReaders}},
     1},
    {"BodySeparatorNotAfterAnEmptyLineSplitsLooseReaders",
     {{"a", Sep() + "\r\nforwarded:\r\n" + Sep() + "\r\n"}},
     1,
     2,
     {{"a", 4, Kind::kSplitsLooseReaders}},
     1},
    {"EveryReaderSplitIsReportedBeforeAnEarlierLooseOne",
     {{"a", Sep() + "\r\nFrom x\r\n\r\n" + Sep() + "\r\n"}},
     2,
     3,
     {{"a", 5, Kind::kSplitsEveryReader}},
     1},
    {"QuotedAndHeaderFromLinesAreNotCounted",
     {{"a", Sep() + "From: Alice\r\n\r\n>From here\r\n\r\n>" + Sep() + "from there\r\n\r\n"}},
     1,
     1,
     {},
     0},
    {"AnLfInsideALineEndsAMailLine",
     {{"a", "From d@e Thu Jan  9 12:30:00 2003\nFrom: Dave\n\nFrom here\n\r\n"},
      {"b", Sep() + "\r\n"}},
     2,
     3,
     {{"a", 4, Kind::kSplitsLooseReaders}},
     1},
    {"AFileWithoutTextIsNoMessageAndLeavesTheLinesAroundIt",
     {{"a", Sep() + "\r\n"}, {"e", ""}, {"b", Sep() + "\r\n"}},
     2,
     2,
     {{"e", 0, Kind::kNoText}},
     1},
    {"AFileThatMergesAndSplitsCountsOnce",
     {{"a", Sep() + "\r\n"}, {"b", "x\r\nFrom y\r\n"}},
     1,
     2,
     {{"b", 1, Kind::kNoFromLine}, {"b", 2, Kind::kSplitsLooseReaders}},
     1},
    {"LongLines",
     {{"a",
       Sep() + "\r\n" + std::string(3000, 'x') + "\r\nFrom " + std::string(3000, 'y') + "\r\n\r\n"},
      {"c", "From a Mon Jan  6 09:14:02 2003 remote from " + std::string(3000, 'z') + "\r\n\r\n"},
      // Lines of 1023 and 1024 bytes before their CR LF: the CR within, and just past, the part of
      // a line that is kept.
      {"d", Sep(std::string(993, 's')) + "\r\n"},
      {"e", Sep(std::string(994, 's')) + "\r\n"}},
     4,
     5,
     {{"a", 4, Kind::kSplitsLooseReaders}},
     1},
    {"UnfinishedLastLineCounts",
     {{"a", Sep() + "\r\nFrom x"}},
     1,
     2,
     {{"a", 3, Kind::kSplitsLooseReaders}},
     1},
};

class MailboxCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(MailboxCheckTest, FindsWhatMailProgramsSee) {
  const CheckCase& c = GetParam();
  // Whole, and one byte at a time (a line end, or "From ", split between two pieces).
  for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    const MailboxCheckResult result = Check(c.files, piece);
    EXPECT_EQ(result.files, static_cast<std::int64_t>(c.files.size()));
    EXPECT_EQ(result.strictMessages, c.strict);
    EXPECT_EQ(result.looseMessages, c.loose);
    EXPECT_EQ(AllListed(result), c.findings);
    EXPECT_EQ(result.merges.count + result.splits.count + result.noText.count,
              static_cast<std::int64_t>(c.findings.size()));
    EXPECT_EQ(result.filesNotOneMessage, c.notOneMessage);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MailboxCheckTest, testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(CheckReportTest, CleanReport) {
  const MailboxCheckResult result = Check({{"a", Sep() + "\r\n"}, {"b", Sep()}}, 64);
  EXPECT_EQ(Joined(CheckReportLines(result)),
            "check: message files: 2; messages seen by a strict reader: 2, by a loose reader: 2\n"
            "check: every file is one message\n");
}

TEST(CheckReportTest, NamesEveryKindOfFinding) {
  const MailboxCheckResult result = Check({{"1.msg", "body\r\n\r\n"},
                                           {"2.msg", Sep() + "\r\n\r\n" + Sep() + "x\r\n"},
                                           {"3.msg", Sep() + "\r\n"},
                                           {"4.msg", "From x\r\nFrom y\r\n"},
                                           {"5.msg", ""}},
                                          64);
  EXPECT_EQ(
      Joined(CheckReportLines(result)),
      "check: message files: 5; messages seen by a strict reader: 2, by a loose reader: 5\n"
      "check: files that do not begin a message of their own (they merge into the one before): 3\n"
      "  1.msg: line 1 does not begin with \"From \" (every reader merges it)\n"
      "  3.msg: line 1 is a separator line, but not after an empty line (strict readers merge it)\n"
      "  4.msg: line 1 begins with \"From \" but has no sender and date (strict readers merge it)\n"
      "check: files with later lines that begin with \"From \" (they may split): 2\n"
      "  2.msg: line 4 is a separator line after an empty line (every reader splits here)\n"
      "  4.msg: line 2 begins with \"From \" (loose readers split here)\n"
      "check: files that put no text into the mailbox (no message at all): 1\n"
      "  5.msg\n"
      "check: 5 files will not come out as one message each\n");
}

TEST(CheckReportTest, ListsTenOfEachKindAndCountsTheRest) {
  Files files;
  for (int i = 1; i <= 12; ++i) files.push_back({"m" + std::to_string(i), "x\r\n"});
  for (int i = 1; i <= 11; ++i) files.push_back({"s" + std::to_string(i), Sep() + "From x\r\n"});
  const std::vector<std::string> lines = CheckReportLines(Check(files, 64));
  const auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const auto merges =
      at("check: files that do not begin a message of their own (they merge into the one before): "
         "23");
  ASSERT_LT(merges, static_cast<std::ptrdiff_t>(lines.size()));
  EXPECT_EQ(lines[merges + 10],
            "  m10: line 1 does not begin with \"From \" (every reader merges it)");
  EXPECT_EQ(lines[merges + 11], "  and 13 more");
  const auto splits =
      at("check: files with later lines that begin with \"From \" (they may split): 11");
  EXPECT_EQ(splits, merges + 12);
  EXPECT_EQ(lines[splits + 10], "  s10: line 2 begins with \"From \" (loose readers split here)");
  EXPECT_EQ(lines[splits + 11], "  and 1 more");
  EXPECT_EQ(lines.back(), "check: 23 files will not come out as one message each");
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(splits + 13));
}

}  // namespace
}  // namespace msg2mbx
