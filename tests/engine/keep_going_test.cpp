// A run that goes on past message files it cannot open or read, in both forms: every other file
// gives its text exactly, a damaged file its whole lines before the failure (in the mboxrd form the
// message they make, closed by its empty line: as an export of those lines alone gives them), each
// damaged file is reported once in place of its failure, and the count takes them all.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fault_model.h"
#include "io_failure.h"
#include "mailbox_form.h"

namespace msg2mbx {
namespace {

using test::ExportRun;
using test::MemoryMessage;
using test::RunOutcome;

// Lines of about 30 bytes, CR LF ended, up to `size` bytes; a header block first.
std::string Text(const std::string& tag, std::size_t size) {
  std::string text = "From: " + tag + "@example.org\r\nSubject: " + tag +
                     "\r\nDate: Mon, 6 Jan 2003 09:14:02 +0100\r\n\r\n";
  for (int i = 0; text.size() < size; ++i) {
    text += tag + " line " + std::to_string(i) + " of the body, From here on\r\n";
  }
  return text;
}

// A header block of `size` bytes: the mboxrd form holds it until the separator line is known.
std::string LongHeader(const std::string& tag, std::size_t size) {
  std::string text = "Return-Path: <" + tag + "@example.org>\r\n";
  for (int i = 0; text.size() < size; ++i) text += "X-Field-" + std::to_string(i) + ": value\r\n";
  return text + "\r\nbody\r\n";
}

// The bytes of `bytes` before `at`, cut back to the end of the last whole line (CR LF).
std::string WholeLinesBefore(const std::string& bytes, std::size_t at) {
  const std::size_t end = at < 2 ? std::string::npos : bytes.rfind("\r\n", at - 2);
  return end == std::string::npos ? std::string() : bytes.substr(0, end + 2);
}

std::string NotRead(const MemoryMessage& file) {
  const int code = file.opens ? test::kReadFailureCode : test::kOpenFailureCode;
  return "notread:" + std::to_string(code) + " " + IoFailureText(code) + " (" + file.name + ")";
}

struct KeepGoingCase {
  const char* name;
  std::vector<MemoryMessage> files;
  friend void PrintTo(const KeepGoingCase& c, std::ostream* os) { *os << c.name; }
};

class KeepGoingTest : public testing::TestWithParam<KeepGoingCase> {};

TEST_P(KeepGoingTest, EveryOtherFileIsExportedAndTheDamagedKeepTheirWholeLines) {
  const std::vector<MemoryMessage>& files = GetParam().files;
  for (const MailboxForm form : {MailboxForm::kTexts, MailboxForm::kMboxrd}) {
    SCOPED_TRACE(form == MailboxForm::kMboxrd ? "mboxrd" : "texts");
    // What each file gives: a sound file its text, as a run of it alone gives it; a damaged one
    // what a run of its whole lines alone gives; one that cannot be opened nothing.
    std::string expected;
    std::vector<std::string> calls;
    for (const MemoryMessage& file : files) {
      calls.push_back("status:Exporting " + file.name);
      const bool damaged = !file.opens || file.failsAt != test::kNever;
      const std::string text = !file.opens ? std::string()
                               : damaged   ? WholeLinesBefore(file.bytes, file.failsAt)
                                           : file.bytes;
      if (damaged) calls.push_back(NotRead(file));
      if (file.opens) expected += ExportRun({{file.name, text}}, {}, {}, form, false).mailbox;
    }
    calls.push_back("count:" + std::to_string(files.size()));

    const RunOutcome got = ExportRun(files, {}, {}, form, true);
    EXPECT_EQ(got.calls, calls) << test::Describe(got);
    EXPECT_EQ(got.mailbox, expected);

    // Without going on, the first damaged file ends the run, as before.
    const RunOutcome ended = ExportRun(files, {}, {}, form, false);
    ASSERT_FALSE(ended.calls.empty());
    EXPECT_EQ(ended.calls.back().rfind("failure:", 0), 0u) << ended.calls.back();
    if (form == MailboxForm::kTexts) {
      EXPECT_TRUE(ended == test::LineByLineRun(files, {})) << test::Describe(ended);
    }
  }
}

MemoryMessage Sound(const std::string& name) { return {name, Text(name, 300)}; }
MemoryMessage Unopened(const std::string& name) { return {name, Text(name, 300), 0, false}; }
MemoryMessage FailingAt(const std::string& name, std::string bytes, std::size_t at) {
  return {name, std::move(bytes), at};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepGoingTest,
    testing::Values(
        KeepGoingCase{"CannotBeOpened", {Sound("a.msg"), Unopened("b.msg"), Sound("c.msg")}},
        KeepGoingCase{"FirstReadFails",
                      {Sound("a.msg"), FailingAt("b.msg", Text("b", 300), 0), Sound("c.msg")}},
        // The first read brings 8 KiB; the failure falls inside a line after it.
        KeepGoingCase{
            "LaterReadFails",
            {Sound("a.msg"), FailingAt("b.msg", Text("b", 40000), 30011), Sound("c.msg")}},
        KeepGoingCase{
            "LaterReadFailsInTheHeaderBlock",
            {Sound("a.msg"), FailingAt("b.msg", LongHeader("b", 20000), 15005), Sound("c.msg")}},
        KeepGoingCase{
            "LaterReadFailsInAHeaderBlockAfterAFromLine",
            {Sound("a.msg"),
             FailingAt("b.msg",
                       "From b@example.org Mon Jan  6 09:14:02 2003\r\n" + LongHeader("b", 20000),
                       15005),
             Sound("c.msg")}},
        KeepGoingCase{
            "InsideTheFirstLine",
            {Sound("a.msg"), FailingAt("b.msg", std::string(20000, 'x'), 10000), Sound("c.msg")}},
        KeepGoingCase{"TwoDamagedFiles",
                      {Sound("a.msg"), Unopened("b.msg"), Sound("c.msg"),
                       FailingAt("d.msg", Text("d", 40000), 20007), Sound("e.msg")}},
        KeepGoingCase{"DamagedFirstAndLast",
                      {FailingAt("a.msg", Text("a", 40000), 9001), Sound("b.msg"), Sound("c.msg"),
                       Unopened("d.msg")}}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes before `at` that end in a whole line of `form`: at CR LF or at a CR with a byte after
// it, and in the mboxrd form also at LF (a CR whose next byte was not read ends no line yet).
std::string WholeLinesOf(MailboxForm form, const std::string& bytes, std::size_t at) {
  for (std::size_t end = std::min(at, bytes.size()); end > 0; --end) {
    const char c = bytes[end - 1];
    const bool crEnds = c == '\r' && end < at && (end == bytes.size() || bytes[end] != '\n');
    if (crEnds ||
        (c == '\n' && (form == MailboxForm::kMboxrd || (end >= 2 && bytes[end - 2] == '\r')))) {
      return bytes.substr(0, end);
    }
  }
  return {};
}

// A read failing at every offset of a text with every kind of line end, a header block and
// lines that need quoting: the damaged file keeps exactly its whole lines before the failure.
TEST(KeepGoingTest, AReadFailingAtEveryOffsetKeepsTheWholeLinesBeforeIt) {
  const std::string bytes =
      "From a@example.org Mon Jan  6 09:14:02 2003\r\nSubject: s\r\nX: folded\r\n more\r\n"
      "Date: Mon, 6 Jan 2003 09:14:02 +0100\r\n\r\nbody\rlone cr\r\rFrom here\nLF only\n"
      ">From there\r\nlast";
  for (const MailboxForm form : {MailboxForm::kTexts, MailboxForm::kMboxrd}) {
    for (std::size_t at = 0; at <= bytes.size(); ++at) {
      SCOPED_TRACE(std::string(form == MailboxForm::kMboxrd ? "mboxrd" : "texts") + ", fails at " +
                   std::to_string(at));
      const std::vector<MemoryMessage> files = {FailingAt("a.msg", bytes, at), Sound("b.msg")};
      const std::string kept = WholeLinesOf(form, bytes, at);
      const std::string expected = ExportRun({{"a.msg", kept}}, {}, {}, form, false).mailbox +
                                   ExportRun({files[1]}, {}, {}, form, false).mailbox;
      const RunOutcome got = ExportRun(files, {}, {}, form, true);
      EXPECT_EQ(got.mailbox, expected);
      EXPECT_EQ(got.calls.back(), "count:2");
    }
  }
}

// A line longer than the writer's buffer, cut by the failure after its first pieces were written:
// the mailbox is cut back to the line's start, and the next file begins cleanly.
TEST(KeepGoingTest, ALongLineCutByTheFailureIsTakenBackOut) {
  const std::string longLine(300000, 'L');
  const std::vector<MemoryMessage> files = {
      FailingAt("a.msg", "a first\r\n" + longLine + "\r\n", 250000), Sound("b.msg")};
  for (const MailboxForm form : {MailboxForm::kTexts, MailboxForm::kMboxrd}) {
    SCOPED_TRACE(form == MailboxForm::kMboxrd ? "mboxrd" : "texts");
    const RunOutcome got = ExportRun(files, {}, {}, form, true);
    const std::string expected =
        ExportRun({{"a.msg", "a first\r\n"}}, {}, {}, form, false).mailbox +
        ExportRun({files[1]}, {}, {}, form, false).mailbox;
    EXPECT_EQ(got.mailbox, expected);
    ASSERT_FALSE(got.writeEnds.empty());
    EXPECT_GT(got.writeEnds.front(), expected.size())
        << "the long line's first pieces were written";
  }
}

// A short write met before the failed read ends the file as it does without going on: "Write
// error", and no report of the read.
TEST(KeepGoingTest, AShortWriteBeforeTheFailedReadIsAWriteError) {
  std::vector<MemoryMessage> files = {FailingAt("a.msg", Text("a", 40000), 30011),
                                      {"b.msg", "-------Calyxon-Boundary-\r\n"}};
  test::MailboxLimit limit;
  limit.room = 1000;
  const RunOutcome got = ExportRun(files, limit, {}, MailboxForm::kTexts, true);
  EXPECT_EQ(got.calls, (std::vector<std::string>{"status:Exporting a.msg", "error:Write error",
                                                 "status:Exporting b.msg", "count:2"}));
  EXPECT_EQ(got.mailbox, files[0].bytes.substr(0, 1000));
}

// The mailbox failing still ends the run.
TEST(KeepGoingTest, AMailboxFailureStillEndsTheRun) {
  const std::vector<MemoryMessage> files = {Unopened("a.msg"), Sound("b.msg"), Sound("c.msg")};
  test::MailboxLimit limit;
  limit.room = 0;
  const RunOutcome got = ExportRun(files, limit, {}, MailboxForm::kTexts, true);
  EXPECT_EQ(got.calls, (std::vector<std::string>{
                           "status:Exporting a.msg", NotRead(files[0]), "status:Exporting b.msg",
                           "failure:28 " + IoFailureText(test::kWriteFailureCode) + " (mailbox)"}));
}

}  // namespace
}  // namespace msg2mbx
