#include "mailbox_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "check_report.h"
#include "export_msg_folder.h"
#include "mailbox_read_back.h"
#include "test_support.h"

namespace msg2mbx {

void PrintTo(const FileFinding& f, std::ostream* os) {
  *os << "{" << f.name << ", line " << f.line << ", outcome " << static_cast<int>(f.outcome)
      << ", why " << static_cast<int>(f.why) << "}";
}

namespace {

using P = ReaderProfile;
using O = FileOutcome;
using W = LineProblem;

// What the programs did with each line as the separator of a second message (tests/readers/ has
// the mailboxes); the columns are Mutt, NeoMutt, Dovecot, s-nail with mbox-rfc4155, mailutils
// (its line as read, with an LF alone at its end).
struct SeparatorCase {
  std::string line;
  bool mutt, neoMutt, dovecot, rfc4155, mailutils;
};

TEST(IsSeparatorLineTest, TheFormsEachProgramTakes) {
  const SeparatorCase cases[] = {
      {"From a@b Mon Jan  6 09:14:02 2003", true, true, true, true, true},
      {"From a@b Mon Jan 06 09:14:02 2003", true, true, true, true, true},
      {"From a@b Mon Jan 6 09:14:02 2003", true, false, true, true, false},
      {"From a@b  Mon Jan  6 09:14:02 2003", true, true, true, true, true},
      {"From a@b Mon Jan  6 09:14 2003", true, true, true, true, true},
      {"From a@b Mon Jan 32 25:14:02 2003", true, true, true, true, true},
      {"From a@b Mon Jan  6 09:14:02 +0000 2003", true, false, true, false, true},
      {"From a@b Mon Jan  6 09:14:02 EEST 2003", true, true, true, false, false},
      {"From a@b Mon Jan  6 09:14:02 2003 +0000", true, true, true, true, true},
      {"From a@b Mon Jan  6 09:14:02 2003 remote from x", true, true, true, false, true},
      {"From a@b Mon Jan  6 09:14:02 03", true, true, false, false, false},
      {"From Mon Jan  6 09:14:02 2003", true, true, false, false, true},
      {"From  Mon Jan  6 09:14:02 2003", true, true, true, false, true},  // an empty sender
      {"From a@b  Mon, 6 Jan 2003 09:14:02 +0000", false, false, true, false, false},
      {"From a@b Jan  6 09:14:02 2003", false, false, false, false, true},
      {"From a@b", false, false, false, false, false},
      {"From here on, no.", false, false, false, false, false},
      {"From a@b mon jan  6 09:14:02 2003", true, false, true, false, true},
      {"From a@b Mon Jan  6 9:14:02 2003", true, false, false, false, false},
      {"From a@b\tMon Jan  6 09:14:02 2003", true, false, false, true, false},
      {"From: a@b Mon Jan  6 09:14:02 2003", false, false, false, false, false},
      {">From a@b Mon Jan  6 09:14:02 2003", false, false, false, false, false},
      // NeoMutt's looser pattern: a weekday in any case, even glued to the sender's end.
      {"From MAILER-DAEMON Dec 10 23:43:07 2003", false, true, false, false, false},
      {"From a@bMon Jan  6 09:14:02 2003", false, true, false, false, false},
      {"From a@b mon Jan  6 09:14:02 2003", true, true, true, false, true},
      {"From me at mutt.org Mon Jan  6 09:14:02 2003", true, true, false, false, true},
      {"From a@b Mon Jan   6 09:14:02 2003", true, true, false, false, false},
      {"From a@b Mon Jan  6 09:14:02 PST PDT MET 2003", false, true, false, false, false},
  };
  for (const SeparatorCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(IsSeparatorLine(P::kMutt, c.line), c.mutt);
    EXPECT_EQ(IsSeparatorLine(P::kNeoMutt, c.line), c.neoMutt);
    EXPECT_EQ(IsSeparatorLine(P::kDovecot, c.line), c.dovecot);
    EXPECT_EQ(IsSeparatorLine(P::kRfc4155, c.line), c.rfc4155);
    EXPECT_EQ(IsSeparatorLine(P::kMailutils, c.line), c.mailutils);
    // Python takes every "From " line; Thunderbird looks at what follows.
    EXPECT_EQ(IsSeparatorLine(P::kPython, c.line), c.line.rfind("From ", 0) == 0);
  }
}

// More forms, measured in the same way on s-nail with mbox-rfc4155 and mailutils.
TEST(IsSeparatorLineTest, TheFormsTheStrictProgramsTake) {
  const struct {
    std::string line;
    bool rfc4155, mailutils;
  } cases[] = {
      {std::string("From a@b Mon Jan  6 09:14:02 2003\0", 34), true, false},
      {std::string("From a@b Mon Jan  6 09:14:02 2003\0junk", 38), true, false},
      {std::string("From a@b\0 Mon Jan  6 09:14:02 2003", 34), false, false},
      {"From a@b Mon Jan  6 09:14:02 PST 2003", true, true},
      {"From a@b Mon Jan  6 09:14:02 2003 GMT", true, true},
      {"From a@b Mon Jan  6 09:14:02 -0500 2003", false, true},
      {"From a@b Mon Jan  6 09:14 PST 2003", true, true},
      {"From \"a b\"@c Mon Jan  6 09:14:02 2003", true, true},
      {"From a@b tty3 Mon Jan  6 09:14:02 2003", true, true},
      {"From a@b Mon Jan  6 09:14:02 2003 ", false, false},
      {"From a b c Mon Jan  6 09:14:02 2003", false, true},
      {"From a@b Xyz Abc  6 09:14:02 2003", true, true},
      {"From a@b 123 456 78 09:14:02 2003", false, true},
      {"From a@b Mon Jan  6 09:14:02 2003 remote from", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(IsSeparatorLine(P::kRfc4155, c.line), c.rfc4155);
    EXPECT_EQ(IsSeparatorLine(P::kMailutils, c.line), c.mailutils);
  }
  // mailutils reads the CR of a CR LF line end as part of the line: only a date followed by
  // " remote from ..." survives it.
  EXPECT_FALSE(IsSeparatorLine(P::kMailutils, "From a@b Mon Jan  6 09:14:02 2003\r"));
  EXPECT_TRUE(IsSeparatorLine(P::kMailutils, "From a@b Mon Jan  6 09:14:02 2003 remote from x\r"));
}

TEST(IsHeaderLineTest, ANameAndAColon) {
  EXPECT_TRUE(IsHeaderLine("Subject: x"));
  EXPECT_TRUE(IsHeaderLine("X-Y:"));
  EXPECT_FALSE(IsHeaderLine("From a@b Mon Jan  6 09:14:02 2003"));
  EXPECT_FALSE(IsHeaderLine(": x"));
  EXPECT_FALSE(IsHeaderLine(" folded: x"));
  EXPECT_FALSE(IsHeaderLine("body"));
  EXPECT_FALSE(IsHeaderLine(""));
}

using Files = std::vector<std::pair<std::string, std::string>>;  // name, its text in the mailbox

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

const std::string kSep = "From a@example.org Mon Jan  6 09:14:02 2003\r\n";
const std::string kHeaders = "From: A <a@example.org>\r\nSubject: s\r\n";
const std::string kSepLf = kSep.substr(0, kSep.size() - 2) + "\n";

std::string Msg(const std::string& end = "", const std::string& first = kSep) {
  return first + kHeaders + "\r\nbody\r\n" + end;
}

constexpr std::int64_t kWillNotOpen = -1;
constexpr std::int64_t kShowsNothing = -2;

// Messages shown by each profile, in the order of Profiles(): thunderbird, mutt, neomutt, dovecot,
// python, rfc4155, formail, mailutils; kWillNotOpen or kShowsNothing for a refusal.
using Counts = std::array<std::int64_t, kProfileCount>;

struct CheckCase {
  const char* name;
  Files files;
  Counts counts;
  std::map<P, std::vector<FileFinding>> findings;  // every file listed, for these profiles
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<FileFinding> AllListed(const ProfileResult& result) {
  std::vector<FileFinding> all;
  for (const FindingList& list : result.byOutcome) {
    all.insert(all.end(), list.listed.begin(), list.listed.end());
  }
  return all;
}

const CheckCase kCheckCases[] = {
    {"EmptyMailbox", {}, {0, 0, 0, 0, 0, 0, 0, 0}, {}},
    // The shape of most stores: only the RFC 4155 family merges.
    {"NoEmptyLineBetweenFiles",
     {{"a", Msg()}, {"b", Msg()}, {"c", Msg()}},
     {3, 3, 3, 3, 3, 1, 1, kWillNotOpen},
     {{P::kMutt, {}},
      {P::kRfc4155,
       {{"b", 1, O::kMerged, W::kNoEmptyLineBefore},
        {"c", 1, O::kMerged, W::kNoEmptyLineBefore}}}}},
    {"EmptyLineAfterEachText",
     {{"a", Msg("\r\n")}, {"b", Msg("\r\n")}},
     {2, 2, 2, 2, 2, 2, 1, kWillNotOpen},
     {{P::kRfc4155, {}}, {P::kFormail, {{"b", 1, O::kMerged, W::kNoEmptyLineBefore}}}}},
    {"FirstTextWithoutSeparator",
     {{"a", "Subject: x\r\n\r\nbody\r\n"}, {"b", Msg()}},
     {kShowsNothing, kWillNotOpen, kWillNotOpen, kWillNotOpen, 1, 0, 1, kWillNotOpen},
     {{P::kPython, {{"a", 1, O::kDropped, W::kNoFromLine}}}}},
    {"FirstFromLineWithoutDateDropsUpToTheFirstSeparator",
     {{"a", Msg("\r\n", "From a@b\r\n")}, {"b", Msg()}},
     {2, 1, 1, kWillNotOpen, 2, 1, 1, kWillNotOpen},
     {{P::kMutt, {{"a", 1, O::kDropped, W::kNotSeparatorForm}}}}},
    {"LaterFromLineWithoutDateMerges",
     {{"a", Msg("\r\n")}, {"b", Msg("", "From a@b\r\n")}},
     {2, 1, 1, 1, 2, 1, 1, kWillNotOpen},
     {{P::kDovecot, {{"b", 1, O::kMerged, W::kNotSeparatorForm}}}}},
    {"Rfc2822DateOnlyDovecotAndTheLooseTake",
     {{"a", Msg("\r\n")}, {"b", Msg("", "From a@b  Mon, 6 Jan 2003 09:14:02 +0000\r\n")}},
     {2, 1, 1, 2, 2, 1, 1, kWillNotOpen},
     {}},
    {"SeparatorInsideAText",
     {{"a", Msg("\r\nforwarded:\r\n" + kSep + kHeaders + "\r\n\r\n" + kSep + kHeaders)}},
     // Thunderbird does not show the last message: no empty line ends its header lines.
     {2, 3, 3, 3, 3, 2, 1, kWillNotOpen},
     // The first offending line, not a later one.
     {{P::kMutt, {{"a", 8, O::kSplit, W::kSeparatorInside}}},
      {P::kRfc4155, {{"a", 13, O::kSplit, W::kSeparatorInside}}}}},
    {"FromHereOnAfterAnEmptyLine",
     {{"a", Msg("\r\nFrom here on, no.\r\n")}},
     {1, 1, 1, 1, 2, 1, 1, kWillNotOpen},
     {{P::kPython, {{"a", 7, O::kSplit, W::kSeparatorInside}}}}},
    {"QuotedFromIsHarmless",
     {{"a", Msg("\r\n>" + kSep + ">From here\r\n")}},
     {1, 1, 1, 1, 1, 1, 1, kWillNotOpen},
     {}},
    // Thunderbird needs two header lines after a "From " line, and no date.
    {"ThunderbirdNeedsTwoHeaderLines",
     {{"a", Msg("\r\n")},
      {"b", "From x\r\nSubject: y\r\nTo: z\r\n\r\nbody\r\n"},
      {"c", kSep + "Subject: y\r\n\r\nbody\r\n"}},
     {2, 2, 2, 2, 3, 1, 1, kWillNotOpen},
     {{P::kThunderbird, {{"c", 1, O::kMerged, W::kNoHeadersAfter}}}}},
    {"LfInsideALineEndsAMailLine",
     {{"a", "From a@b Mon Jan  6 09:14:02 2003\nSubject: a\nX: y\n\nbody\n\n\r\n"},
      {"b", "From a@b Mon Jan  6 09:14:02 2003\nSubject: b\nX: y\n\nhi\n\nFrom here\n\r\n"}},
     {2, 2, 2, 2, 3, 2, 1, 1},
     {{P::kPython, {{"b", 7, O::kSplit, W::kSeparatorInside}}},
      // An LF alone is an empty line there, a CR LF is not.
      {P::kFormail, {{"b", 1, O::kMerged, W::kNoEmptyLineBefore}}}}},
    {"FilesWithoutTextAreNoMessageInAnyProfile",
     {{"a", Msg("\r\n")}, {"e", ""}, {"b", Msg("\r\n")}},
     {2, 2, 2, 2, 2, 2, 1, kWillNotOpen},
     {{P::kMutt, {{"e", 0, O::kNoText, W::kNoText}}}}},
    // Dovecot 2.3.19.1 fails on a last message without header lines unless an empty line ends
    // the mailbox.
    {"DovecotAndAHeaderlessLastMessage",
     {{"a", Msg()}, {"b", kSep + "\r\nbody\r\n"}},
     {1, 2, 2, kWillNotOpen, 2, 1, 1, kWillNotOpen},
     {}},
    {"HeaderlessLastMessageBeforeAnEmptyLine",
     {{"a", Msg()}, {"b", kSep + "\r\nbody\r\n\r\n"}},
     {1, 2, 2, 2, 2, 1, 1, kWillNotOpen},
     {}},
    // Nor when the empty line after the separator is an LF alone, or another empty line follows.
    {"HeaderlessLastMessageAfterAnLfEmptyLine",
     {{"a", Msg()}, {"b", kSep.substr(0, kSep.size() - 2) + "\n\nbody\r\n"}},
     {1, 2, 2, 2, 2, 1, 1, kWillNotOpen},
     {}},
    {"HeaderlessLastMessageWithAnEmptyLineInItsBody",
     {{"a", Msg()}, {"b", kSep + "\r\nbody\r\n\r\nmore\r\n"}},
     {1, 2, 2, 2, 2, 1, 1, kWillNotOpen},
     {}},
    // mailutils opens a CR LF mailbox only with "remote from" after the first line's date.
    {"MailutilsAndRemoteFrom",
     {{"a", Msg("", "From a@b Mon Jan  6 09:14:02 2003 remote from x\r\n")}},
     {1, 1, 1, 1, 1, 0, 1, 1},
     {}},
    // A separator's sender of 9,000 bytes: Mutt and Dovecot look at the first 8 KiB only.
    {"LongSeparatorLines",
     {{"a", Msg("\r\n")},
      {"b", Msg("\r\n", "From " + std::string(1030, 's') + " Mon Jan  6 09:14:02 2003\r\n")},
      {"c", Msg("\r\n", "From " + std::string(4100, 's') + " Mon Jan  6 09:14:02 2003\r\n")},
      {"d", Msg("\r\n", "From " + std::string(9000, 's') + " Mon Jan  6 09:14:02 2003\r\n")}},
     {4, 3, 3, 3, 4, 4, 1, kWillNotOpen},
     {{P::kMutt, {{"d", 1, O::kMerged, W::kNotSeparatorForm}}}}},
    // mailutils 3.15 takes a separator after an LF alone, but not after the one that ends the
    // header lines.
    {"MailutilsNeedsAnEmptyLineInTheBodyBefore",
     {{"a", kSepLf + "Subject: s\n\n"},
      {"b", kSepLf + "Subject: s\n\nbody\n\n"},
      {"c", kSepLf + "Subject: s\n\nbody\n"}},
     {1, 3, 3, 3, 3, 3, 3, 2},
     {{P::kMailutils, {{"b", 1, O::kMerged, W::kNoEmptyLineBefore}}}}},
    // s-nail 14.9.24 starts a message once a line with a colon follows its separator, past lines
    // that begin with a space; another line, an empty one or the end first merge it.
    {"SnailNeedsALineWithAColonAfterTheSeparator",
     {{"a", Msg("\r\n")},
      {"b", kSep + " folded\r\nSubject: x\r\n\r\nbody\r\n\r\n"},
      {"c", kSep + "odd header line\r\n\r\nbody\r\n\r\n"},
      {"d", kSep}},
     {1, 4, 4, 4, 4, 2, 1, kWillNotOpen},
     {{P::kRfc4155,
       {{"c", 1, O::kMerged, W::kNoHeadersAfter}, {"d", 1, O::kMerged, W::kNoHeadersAfter}}}}},
    {"SnailTakesASeparatorAsTheHeaderLineOfOneBefore",
     {{"a", Msg("\r\n")},
      {"b", kSep + kSep + "\r\nbody\r\n\r\n"},
      {"c", kSep + "\r\n" + kSep + "Subject: x\r\n\r\nbody\r\n"}},
     {1, 4, 4, 4, 5, 3, 1, kWillNotOpen},
     {{P::kRfc4155, {{"c", 1, O::kMerged, W::kNoHeadersAfter}}}}},
    {"UnfinishedLastLineCounts",
     {{"a", Msg("\r\nFrom x")}},
     {1, 1, 1, 1, 2, 1, 1, kWillNotOpen},
     {{P::kPython, {{"a", 7, O::kSplit, W::kSeparatorInside}}}}},
};

class MailboxCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(MailboxCheckTest, PredictsWhatEachProgramShows) {
  const CheckCase& c = GetParam();
  // Whole, and one byte at a time (a line end, or "From ", split between two pieces).
  for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    const MailboxCheckResult result = Check(c.files, piece);
    EXPECT_EQ(result.files, static_cast<std::int64_t>(c.files.size()));
    for (std::size_t p = 0; p < kProfileCount; ++p) {
      SCOPED_TRACE(Profiles()[p].key);
      const ProfileResult& r = result.profiles[p];
      const std::int64_t shown = r.refusal == Refusal::kWillNotOpen    ? kWillNotOpen
                                 : r.refusal == Refusal::kShowsNothing ? kShowsNothing
                                                                       : r.messages;
      EXPECT_EQ(shown, c.counts[p]);
    }
    for (const auto& [profile, findings] : c.findings) {
      SCOPED_TRACE(Info(profile).key);
      EXPECT_EQ(AllListed(result.Of(profile)), findings);
    }
  }
}

void ExpectSameResult(const MailboxCheckResult& result, const MailboxCheckResult& expected) {
  EXPECT_EQ(result.files, expected.files);
  for (std::size_t p = 0; p < kProfileCount; ++p) {
    EXPECT_TRUE(result.profiles[p] == expected.profiles[p]) << Profiles()[p].key;
  }
}

// A line is looked at where it lies when a piece holds it whole, and gathered when it does not:
// every way of cutting the mailbox gives what the whole gives.
TEST_P(MailboxCheckTest, PiecesOfAnySizeGiveWhatTheWholeGives) {
  const CheckCase& c = GetParam();
  const MailboxCheckResult whole = Check(c.files, std::size_t{1} << 30);
  for (const std::size_t piece : {2, 3, 5, 7, 64, 4099}) {
    SCOPED_TRACE(piece);
    ExpectSameResult(Check(c.files, piece), whole);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MailboxCheckTest, testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines longer than what is kept of them, and a CR LF split between two pieces, where a line ends
// just before, at and just after the length kept.
TEST(MailboxCheckPiecesTest, LongLinesAndLineEndsAcrossPieces) {
  const std::size_t kept = MailboxCheck::kKeptLength;
  const std::string sep = "From a@example.org Mon Jan  6 09:14:02 2003";
  const Files files = {
      {"a",
       Msg("\r\n" + std::string(kept + 5, 'x') + "\r\n" + std::string(kept - 2, 'y') + "\r\n\r\n")},
      // Separators of the length kept with their CR, and one byte longer or shorter.
      {"b", Msg("\r\n", sep + std::string(kept - sep.size() - 1, ' ') + "\r\n")},
      {"c", Msg("\r\n", sep + std::string(kept - sep.size(), ' ') + "\r\n")},
      {"d", Msg("\r\n", sep + std::string(kept - sep.size() - 2, ' ') + "\r\n")},
      {"e", Msg("\r\nFrom " + std::string(kept, 'f') + "\r\n\r\n")},
  };
  const MailboxCheckResult whole = Check(files, std::size_t{1} << 30);
  // Python takes every "From " line, however long.
  EXPECT_EQ(whole.Of(P::kPython).messages, 6);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}, kept - 1, kept, kept + 1}) {
    SCOPED_TRACE(piece);
    ExpectSameResult(Check(files, piece), whole);
  }
  // mailutils looks at a separator's end, but only within the length kept: past it, no separator.
  const Files lf = {{"a", kSepLf + "Subject: s\n\nbody\n\n"},
                    {"b", "From a@b" + std::string(kept, ' ') + "Mon Jan  6 09:14:02 2003\n" +
                              "Subject: s\n\nbody\n"}};
  for (const std::size_t piece : {std::size_t{1}, kept, std::size_t{1} << 30}) {
    SCOPED_TRACE(piece);
    const MailboxCheckResult result = Check(lf, piece);
    EXPECT_EQ(result.Of(P::kMailutils).messages, 1);
    EXPECT_EQ(AllListed(result.Of(P::kMailutils)),
              (std::vector<FileFinding>{{"b", 1, O::kMerged, W::kNotSeparatorForm}}));
  }
}

// Body lines of `size` bytes in all, CR LF each.
std::string Filler(std::size_t size) {
  std::string text;
  while (size - text.size() > 1002) text += std::string(998, 'x') + "\r\n";
  return text + std::string(size - text.size() - 2, 'x') + "\r\n";
}

// The read-back reads the mailbox in pieces (64 KiB, or a multiple of that): a separator line
// across two reads, a file that begins right at one, a CR LF split between two, a line longer
// than a read. It gives what the mailbox read as a whole gives.
TEST(MailboxReadBackTest, AMailboxLargerThanItsReadsGivesWhatTheWholeGives) {
  constexpr std::size_t kRead = 64 * 1024;
  test::TempDir dir;
  const std::string store = dir / "store";
  test::MakeDirectory(store);
  const std::vector<std::string> names = {"a.msg", "b.msg", "c.msg", "d.msg", "e.msg"};
  for (const std::string& name : names) test::WriteFile(store + "/" + name, "x");
  const std::vector<std::string> order = test::ListingOrder(store);
  ASSERT_EQ(order.size(), names.size());
  const std::string head = kSep + kHeaders + "\r\n";
  Files files;
  std::size_t size = 0;
  const auto add = [&](std::string text) {
    files.emplace_back(order[files.size()], text);
    size += text.size();
  };
  // The second file's separator line begins 20 bytes before the second read of 128 KiB.
  add(head + Filler(2 * kRead - 20 - head.size()));
  // The third file begins at a read's start.
  add(head + Filler(4 * kRead - size - head.size()));
  // A CR at a read's end, its LF and a "From " line in the next.
  add(head + Filler(6 * kRead - 1 - size - head.size() + 2) + "From here on\r\n\r\n");
  add(head + std::string(3 * kRead, 'l') + "\r\n" + "From " + std::string(9000, 's') +
      " Mon Jan  6 09:14:02 2003\r\n\r\n");
  add(Msg());
  std::string mailbox;
  for (const auto& [name, text] : files) {
    test::WriteFile(store + "/" + name, text);
    mailbox += text;
  }
  ASSERT_EQ(mailbox.substr(2 * kRead - 20, kSep.size()), kSep);
  ASSERT_EQ(mailbox.substr(6 * kRead - 1, 3), "\r\nF");

  test::RecordingReport report;
  MailboxReadBack readBack(report, dir / "out.mbx");
  ExportMsgFolder(store, dir / "out.mbx", readBack);
  ASSERT_EQ(report.Exported(), order);
  ASSERT_EQ(test::ReadFile(dir / "out.mbx"), mailbox);
  ASSERT_EQ(readBack.WhySkipped(), MailboxReadBack::Skip::kNone);
  const MailboxCheckResult result = readBack.ReadBack();
  const MailboxCheckResult whole = Check(files, std::size_t{1} << 30);
  ExpectSameResult(result, whole);
  EXPECT_EQ(result.Of(P::kPython).messages, 7);
  EXPECT_EQ(AllListed(result.Of(P::kPython)),
            (std::vector<FileFinding>{{order[2],
                                       static_cast<std::int64_t>(std::count(
                                           files[2].second.begin(), files[2].second.end(), '\n')) -
                                           1,
                                       O::kSplit, W::kSeparatorInside},
                                      {order[3], 6, O::kSplit, W::kSeparatorInside}}));
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

const std::vector<ReaderProfile> kJudged = DefaultJudgedProfiles();

TEST(CheckReportTest, CleanReportSharesOneBlock) {
  const std::string text =
      Joined(CheckReportLines(Check({{"a", Msg()}, {"b", Msg()}}, 64), {P::kMutt, P::kDovecot}));
  EXPECT_EQ(text,
            "check: message files: 2\n"
            "check: mutt (Mutt 2.2.12), dovecot (Dovecot 2.3.19.1, and every IMAP client it "
            "serves): 2 messages, one for each file\n"
            "check: thunderbird (Thunderbird 153), neomutt (NeoMutt 20220429, Alpine 2.26), "
            "python (Python 3.11 mailbox.mbox) [not judged]: 2 messages, one for each file\n"
            "check: rfc4155 (s-nail 14.9.24 with mbox-rfc4155), formail (formail -s of procmail "
            "3.22) [not judged]: 1 message; 1 file does not come out as one message\n"
            "check:   merged into the message before: 1 file\n"
            "  b: line 1 is a separator line, but not after an empty line (merged into the "
            "message before)\n"
            "check: mailutils (GNU mailutils 3.15) [not judged]: MAIL LOST: the mailbox will not "
            "open, not one of its 2 files: line 1 of a ends in CR LF\n"
            "check: every file is one message\n");
}

TEST(CheckReportTest, MailLostComesFirstAndPlainly) {
  const std::vector<std::string> lines = CheckReportLines(
      Check({{"a.msg", "Subject: x\r\n\r\nbody\r\n"}, {"b.msg", Msg()}}, 64), kJudged);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1],
            "check: MAIL WILL BE LOST: the mailbox will not open in Mutt, NeoMutt and Dovecot; it "
            "shows no message in Thunderbird; Python drops the text of 1 file");
  EXPECT_EQ(lines[2],
            "check: thunderbird (Thunderbird 153): MAIL LOST: the mailbox shows no "
            "message, not one of its 2 files: line 1 of a.msg does not begin with \"From \"")
      << Joined(lines);
  EXPECT_EQ(lines.back(), "check: 2 files will not come out as one message each");
}

TEST(CheckReportTest, OrdersOutcomesWorstFirstAndListsTenOfEach) {
  Files files = {{"lost", "x\r\n"}};
  for (int i = 1; i <= 12; ++i) files.push_back({"m" + std::to_string(i), "x\r\n"});
  for (int i = 1; i <= 11; ++i) {
    files.push_back({"s" + std::to_string(i), Msg("\r\nFrom x\r\n\r\n")});
  }
  files.push_back({"e", ""});
  const std::vector<std::string> lines = CheckReportLines(Check(files, 64), {P::kPython});
  const auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const auto block =
      at("check: python (Python 3.11 mailbox.mbox): 22 messages; 25 files do not come out as one "
         "message");
  ASSERT_LT(block, static_cast<std::ptrdiff_t>(lines.size())) << Joined(lines);
  EXPECT_EQ(lines[block + 1],
            "check:   MAIL LOST: texts before the first message, not shown at "
            "all: 13 files");
  EXPECT_EQ(lines[block + 2], "  lost: line 1 does not begin with \"From \" (dropped)");
  EXPECT_EQ(lines[block + 12], "  and 3 more");
  EXPECT_EQ(lines[block + 13], "check:   split into more than one message: 11 files");
  EXPECT_EQ(lines[block + 14], "  s1: line 7 is a separator line (split here)");
  EXPECT_EQ(lines[block + 24], "  and 1 more");
  EXPECT_EQ(lines[block + 25], "check:   no text in the mailbox, no message at all: 1 file");
  EXPECT_EQ(lines[block + 26], "  e");
  EXPECT_EQ(lines.back(), "check: 25 files will not come out as one message each");
}

// s-nail 14.9.24 in a UTF-8 locale never ends on ";\xa9:\xef" among a message's header lines (in
// the C locale it does): the report says it cannot tell, for s-nail only, and where.
TEST(CheckReportTest, SaysWhereSnailMayNeverEnd) {
  const Files files = {{"a", Msg("\r\n")},
                       {"b", kSep + ";\xa9:\xef\r\n\r\nbody ;\xa9:\xef\r\n\r\n"},
                       {"c", Msg("", kSep + ";\xa9:\xef\r\n")}};
  const MailboxCheckResult result = Check(files, 64);
  const FileFinding where{"b", 2, O::kMerged, W::kNotAsciiAroundColon};
  EXPECT_EQ(result.Of(P::kRfc4155).mayNotEnd, std::optional<FileFinding>(where));
  EXPECT_EQ(result.Of(P::kRfc4155).messages, 3);
  EXPECT_EQ(result.Of(P::kMutt).mayNotEnd, std::nullopt);
  const std::vector<std::string> lines = CheckReportLines(result, DefaultJudgedProfiles());
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "check:   cannot tell whether it ends: in a UTF-8 locale it may never end (it "
                "depends on the locale): line 2 of b is a header line with bytes that are "
                "not ASCII on both sides of its colon"),
      lines.end())
      << Joined(lines);
  // Not in a body, nor with plain bytes on one side.
  EXPECT_EQ(Check({{"a", Msg("\r\nx;\xa9:\xef\r\n")}, {"b", Msg("", kSep + ";x:\xef\r\n")}}, 64)
                .Of(P::kRfc4155)
                .mayNotEnd,
            std::nullopt);
}

TEST(ProfileTest, KeysAndTheDefaultVerdict) {
  EXPECT_EQ(ProfileByKey("dovecot"), P::kDovecot);
  EXPECT_EQ(ProfileByKey("Dovecot"), std::nullopt);
  EXPECT_EQ(ProfileByKey(""), std::nullopt);
  EXPECT_EQ(DefaultJudgedProfiles(),
            (std::vector<P>{P::kThunderbird, P::kMutt, P::kNeoMutt, P::kDovecot, P::kPython}));
}

}  // namespace
}  // namespace msg2mbx
