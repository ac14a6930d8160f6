// The export's buffered writes and streamed reads against the model that reads whole lines and
// writes each line on its own: mailboxes that fill up and reads that fail at every edge (at a
// line end, a byte before and after it, where a write or a read of a long line ends, at the end
// of a file, at the first byte of the next one) must give the same bytes, reports and failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "fault_model.h"
#include "io_failure.h"
#include "mailbox_writer.h"
#include "msg_line_reader.h"
#include "test_support.h"

namespace msg2mbx {
namespace {

using test::AroundEach;
using test::EdgeStore;
using test::ExportRun;
using test::FullMailbox;
using test::LineByLineRun;
using test::LineEnds;
using test::MailboxLimit;
using test::MemoryMessage;
using test::RunOutcome;

const std::string& kLongLine = test::kEdgeLongLine;

// Both forms: the mailbox's texts as they are, and as mboxrd messages.
class ExportEdgesTest : public testing::TestWithParam<MailboxForm> {};

void ExpectAsLineByLine(const std::vector<MemoryMessage>& files, const MailboxLimit& limit,
                        MailboxForm form = MailboxForm::kTexts, const RunBuffers& buffers = {}) {
  const RunOutcome got = ExportRun(files, limit, buffers, form);
  const RunOutcome want = LineByLineRun(files, limit, form);
  EXPECT_TRUE(got == want) << "got " << test::Describe(got) << "\nwant " << test::Describe(want);
}

TEST_P(ExportEdgesTest, AFullMailboxAtEveryEdgeGivesTheLineByLineOutcome) {
  const MailboxForm form = GetParam();
  for (const FullMailbox full : {FullMailbox::kShortThenRefused, FullMailbox::kWholeOrRefused}) {
    std::vector<MemoryMessage> files = EdgeStore();
    // A line longer than the writer's buffer goes out in several writes, so a mailbox that takes
    // whole writes or none may keep its first pieces (see the test below).
    if (full == FullMailbox::kWholeOrRefused) files.erase(files.begin() + 1);
    const RunOutcome whole = ExportRun(files, {}, {}, form);
    ASSERT_EQ(whole, LineByLineRun(files, {}, form));
    // Every line end of the mailbox (file ends among them), and every end of the export's writes
    // (the flush edges inside the long line).
    std::vector<std::uint64_t> edges = test::MailboxLineEnds(whole.mailbox, form);
    edges.insert(edges.end(), whole.writeEnds.begin(), whole.writeEnds.end());
    for (const std::uint64_t room : AroundEach(edges)) {
      SCOPED_TRACE("room " + std::to_string(room) +
                   (full == FullMailbox::kWholeOrRefused ? ", whole writes or none" : ""));
      MailboxLimit limit;
      limit.room = room;
      limit.full = full;
      ExpectAsLineByLine(files, limit, form);
    }
  }
}

TEST_P(ExportEdgesTest, AFailedReadAtEveryEdgeGivesTheLineByLineOutcome) {
  const MailboxForm form = GetParam();
  const std::vector<MemoryMessage> store = EdgeStore();
  const RunOutcome whole = ExportRun(store, {}, {}, form);
  ASSERT_EQ(whole.readEnds.size(), store.size());
  for (std::size_t f = 0; f < store.size(); ++f) {
    // Every line end of the file, every end of the export's reads of it (inside the long line
    // among them), its first bytes and its end.
    std::vector<std::uint64_t> edges = LineEnds(store[f].bytes);
    edges.insert(edges.end(), whole.readEnds[f].begin(), whole.readEnds[f].end());
    for (const std::uint64_t at : AroundEach(edges)) {
      if (at > store[f].bytes.size()) continue;
      SCOPED_TRACE(store[f].name + " fails at " + std::to_string(at));
      std::vector<MemoryMessage> files = store;
      files[f].failsAt = static_cast<std::size_t>(at);
      ExpectAsLineByLine(files, {}, form);
    }
  }
}

// The edge store and small files after it, so that a block holds several files.
std::vector<MemoryMessage> BlockStore() {
  std::vector<MemoryMessage> files = EdgeStore();
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    files.push_back(
        {"s" + n + ".msg", "small " + n + "\r\n" + std::string(40 + 20 * i, 'y') + "\r\n"});
  }
  return files;
}

// With room reserved ahead, files stay buffered past their ends, and where the room runs out
// each file still meets what its own lines would have met.
TEST_P(ExportEdgesTest, WithRoomReservedAheadAFullMailboxAtEveryEdgeGivesTheLineByLineOutcome) {
  const MailboxForm form = GetParam();
  for (const std::size_t capacity :
       {std::size_t{64}, std::size_t{700}, MailboxWriter::kDefaultCapacity}) {
    for (const FullMailbox full : {FullMailbox::kShortThenRefused, FullMailbox::kWholeOrRefused}) {
      std::vector<MemoryMessage> files = BlockStore();
      if (full == FullMailbox::kWholeOrRefused) files.erase(files.begin() + 1);
      const RunBuffers buffers{MsgLineReader::kDefaultBufferSize, capacity};
      MailboxLimit roomy;
      roomy.reserves = true;
      const RunOutcome whole = ExportRun(files, roomy, buffers, form);
      ASSERT_EQ(whole, LineByLineRun(files, {}, form));
      // Fewer writes than files: the small files went out together; the room given back.
      if (capacity > 200) {
        EXPECT_LT(whole.writeEnds.size(), files.size()) << capacity;
      }
      EXPECT_LE(whole.reservedEnd, whole.mailbox.size());
      std::vector<std::uint64_t> edges = test::MailboxLineEnds(whole.mailbox, form);
      edges.insert(edges.end(), whole.writeEnds.begin(), whole.writeEnds.end());
      for (const std::uint64_t room : AroundEach(edges)) {
        SCOPED_TRACE("capacity " + std::to_string(capacity) + ", room " + std::to_string(room) +
                     (full == FullMailbox::kWholeOrRefused ? ", whole writes or none" : ""));
        MailboxLimit limit = roomy;
        limit.room = room;
        limit.full = full;
        ExpectAsLineByLine(files, limit, form, buffers);
      }
    }
  }
}

// Inside a long line, and in a run of lone CRs, the reads grow once a whole read went by in one:
// at the edges of those larger reads (a CR at a read's end and its LF in the next, a run of CRs
// cut between reads, a line to quote after the run) and with a read failing or the mailbox
// filling up there, the run gives the line-by-line outcome; so it does where each larger read is
// made ahead on another thread.
TEST_P(ExportEdgesTest, LongLinesAndLoneCrRunsAcrossLargerReads) {
  const MailboxForm form = GetParam();
  RunBuffers buffers;
  buffers.reader = 4;  // larger reads of 32 bytes
  buffers.writer = 16;
  const std::string marker(kBoundaryMarker);
  const std::string afters[] = {
      "\r\n",          "\r",   "\rFrom x\r\n", "\r\r\n>From y",
      "\r\n" + marker, "\n\r", "From z\r",     "\r\n" + std::string(40, 'z')};
  for (const bool ahead : {false, true}) {
    for (const char fill : {'x', '\r'}) {
      for (std::size_t length = 1; length < 110; ++length) {
        for (const std::string& after : afters) {
          std::vector<MemoryMessage> files = {
              {"a.msg", "a\r\n" + std::string(length, fill) + after}, {"b.msg", "b\r\n"}};
          files[0].readableAhead = ahead;
          SCOPED_TRACE(std::to_string(length) + (fill == 'x' ? " bytes, then " : " CRs, then ") +
                       testing::PrintToString(after) + (ahead ? ", read ahead" : ""));
          const RunOutcome whole = ExportRun(files, {}, buffers, form);
          ASSERT_EQ(whole, LineByLineRun(files, {}, form));
          if (ahead && length >= 80) {
            ASSERT_GT(whole.readsElsewhere, 0);
          }
          for (const std::uint64_t at :
               AroundEach({whole.readEnds[0].begin(), whole.readEnds[0].end()})) {
            if (at > files[0].bytes.size()) continue;
            files[0].failsAt = static_cast<std::size_t>(at);
            ASSERT_EQ(ExportRun(files, {}, buffers, form), LineByLineRun(files, {}, form))
                << "failing at " << at;
          }
          files[0].failsAt = test::kNever;
          for (const std::uint64_t room : AroundEach(whole.writeEnds)) {
            MailboxLimit limit;
            limit.room = room;
            ASSERT_EQ(ExportRun(files, limit, buffers, form), LineByLineRun(files, limit, form))
                << "room " << room;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, ExportEdgesTest,
                         testing::Values(MailboxForm::kTexts, MailboxForm::kMboxrd),
                         [](const auto& info) {
                           return info.param == MailboxForm::kTexts ? "Texts" : "Mboxrd";
                         });

// The failures of the table below leave both forms with the same whole lines of text.
std::vector<MemoryMessage> TableStore() {
  return {
      {"a.msg", "Subject: a\r\nline a1\r\nline a2 ends alone\rline a3\r\n"},
      {"b.msg", "b1\r\n" + kLongLine + "\r\nb3\r\n"},
      {"c.msg", "c1\r\nc2"},
  };
}

// The whole lines of text a mailbox holds, with the offset where each ends: the mboxrd form's
// separator lines and closing empty lines left out (the table's texts have no empty line and no
// "From " line).
std::vector<std::pair<std::string, std::uint64_t>> TextLines(const std::string& mailbox,
                                                             MailboxForm form) {
  const std::string end = form == MailboxForm::kTexts ? "\r\n" : "\n";
  std::vector<std::pair<std::string, std::uint64_t>> lines;
  for (std::size_t at = 0, next; (next = mailbox.find(end, at)) != std::string::npos;
       at = next + end.size()) {
    const std::string line = mailbox.substr(at, next - at);
    if (form == MailboxForm::kMboxrd && (line.empty() || line.rfind("From MAILER-DAEMON ", 0) == 0))
      continue;
    lines.emplace_back(line, next + end.size());
  }
  return lines;
}

std::vector<std::string> TextOnly(const std::vector<std::pair<std::string, std::uint64_t>>& lines) {
  std::vector<std::string> text;
  for (const auto& line : lines) text.push_back(line.first);
  return text;
}

// Runs both forms with the failure `place` makes for each, and compares their whole lines.
template <typename Place>
void ExpectTheSameWholeLines(const std::string& what, Place place) {
  std::vector<std::string> kept[2];
  for (const MailboxForm form : {MailboxForm::kTexts, MailboxForm::kMboxrd}) {
    std::vector<MemoryMessage> files = TableStore();
    MailboxLimit limit;
    if (!place(form, files, limit)) return;
    kept[form == MailboxForm::kMboxrd] =
        TextOnly(TextLines(ExportRun(files, limit, {}, form).mailbox, form));
  }
  EXPECT_TRUE(kept[0] == kept[1]) << what << ": " << kept[0].size() << " lines in the texts form, "
                                  << kept[1].size() << " in the mboxrd form";
}

TEST(BothFormsTest, EveryFailureOfTheTableKeepsTheSameWholeLines) {
  const std::vector<MemoryMessage> store = TableStore();
  std::vector<std::pair<std::string, std::uint64_t>> whole[2];
  for (const MailboxForm form : {MailboxForm::kTexts, MailboxForm::kMboxrd}) {
    whole[form == MailboxForm::kMboxrd] = TextLines(ExportRun(store, {}, {}, form).mailbox, form);
  }
  ASSERT_EQ(TextOnly(whole[0]), TextOnly(whole[1]));
  ASSERT_EQ(whole[0].size(), 9u);

  // A read failing at each edge of each file, into a file and into a pipe.
  for (std::size_t f = 0; f < store.size(); ++f) {
    std::vector<std::uint64_t> edges = LineEnds(store[f].bytes);
    edges.push_back(200000);  // inside the long line, after pieces of it were written
    for (const std::uint64_t at : AroundEach(edges)) {
      for (const bool cuttable : {true, false}) {
        ExpectTheSameWholeLines(
            store[f].name + " fails at " + std::to_string(at) + (cuttable ? "" : ", a pipe"),
            [&](MailboxForm, std::vector<MemoryMessage>& files, MailboxLimit& limit) {
              if (at > files[f].bytes.size()) return false;
              files[f].failsAt = static_cast<std::size_t>(at);
              limit.cuttable = cuttable;
              return true;
            });
      }
    }
  }
  // A mailbox full after each line and a few bytes more: a short write, or a refused one.
  for (std::size_t line = 0; line < whole[0].size(); ++line) {
    for (const std::uint64_t more : {0, 1, 2}) {  // less than any next line and its end
      for (const FullMailbox full :
           {FullMailbox::kShortThenRefused, FullMailbox::kWholeOrRefused}) {
        ExpectTheSameWholeLines(
            "full after line " + std::to_string(line + 1) + " and " + std::to_string(more) +
                (full == FullMailbox::kWholeOrRefused ? " bytes, whole writes or none" : " bytes"),
            [&](MailboxForm form, std::vector<MemoryMessage>&, MailboxLimit& limit) {
              limit.room = whole[form == MailboxForm::kMboxrd][line].second + more;
              limit.full = full;
              return true;
            });
      }
    }
  }
}

// The faults these edges found, each on its own.

TEST(ExportEdgesTest, ALimitAtALineEndIsTheNextLinesRefusalNotAShortWrite) {
  const std::string first = std::string(1022, 'x') + "\r\n";
  MailboxLimit limit;
  limit.room = first.size();
  const RunOutcome got = ExportRun({{"a.msg", first + "second line\r\n"}}, limit);
  EXPECT_EQ(got.mailbox, first);
  EXPECT_EQ(got.calls, (std::vector<std::string>{
                           "status:Exporting a.msg",
                           "failure:28 " + IoFailureText(test::kWriteFailureCode) + " (mailbox)"}));
}

TEST(ExportEdgesTest, ARefusalOnAWriteEdgeInsideALongLineIsAShortWrite) {
  const std::vector<MemoryMessage> files = {{"a.msg", kLongLine + "\r\n"}, {"b.msg", "b\r\n"}};
  const RunOutcome whole = ExportRun(files, {});
  ASSERT_GT(whole.writeEnds.size(), 1u);
  MailboxLimit limit;
  limit.room = whole.writeEnds[0];
  const RunOutcome got = ExportRun(files, limit);
  EXPECT_EQ(got.mailbox, kLongLine.substr(0, whole.writeEnds[0]));
  EXPECT_EQ(got.calls, (std::vector<std::string>{
                           "status:Exporting a.msg", "error:Write error", "status:Exporting b.msg",
                           "failure:28 " + IoFailureText(test::kWriteFailureCode) + " (mailbox)"}));
}

TEST(ExportEdgesTest, AReadFailingInsideALineLeavesNoneOfThatLine) {
  // The first read brings the first line and a piece of the second.
  const std::vector<MemoryMessage> files = {{"a.msg", "AAAA\r\n" + kLongLine, 8192}};
  const RunOutcome got = ExportRun(files, {});
  EXPECT_EQ(got.mailbox, "AAAA\r\n");
  EXPECT_EQ(got.calls.back(), "failure:5 " + IoFailureText(test::kReadFailureCode) + " (a.msg)");
}

TEST(ExportEdgesTest, AReadFailingLateInALongLineCutsTheMailboxBackToTheLinesStart) {
  std::vector<MemoryMessage> files = {{"z.msg", "z\r\n"}, {"a.msg", "AAAA\r\n" + kLongLine}};
  files[1].failsAt = 250000;
  const RunOutcome got = ExportRun(files, {});
  ASSERT_GT(got.writeEnds.back(), 10u) << "the line's first pieces are written before the failure";
  EXPECT_EQ(got.mailbox, "z\r\nAAAA\r\n");

  // A mailbox that cannot be cut back (a pipe, a device) keeps the pieces written.
  MailboxLimit uncut;
  uncut.cuttable = false;
  const RunOutcome kept = ExportRun(files, uncut);
  EXPECT_EQ(kept.calls, got.calls);
  ASSERT_GT(kept.mailbox.size(), got.mailbox.size());
  EXPECT_EQ(kept.mailbox, got.mailbox + kLongLine.substr(0, kept.mailbox.size() - 9));
}

// Where a mailbox that takes whole writes or none fills up inside a line longer than the writer's
// buffer, the pieces that fitted stay, as after a short write: "Write error", and the run goes on.
TEST(ExportEdgesTest, AMailboxTakingWholeWritesKeepsTheFittingPiecesOfALongLine) {
  const std::vector<MemoryMessage> files = {{"a.msg", "AAAA\r\n" + kLongLine + "\r\n"}};
  const RunOutcome whole = ExportRun(files, {});
  ASSERT_GT(whole.writeEnds.size(), 2u);
  MailboxLimit limit;
  limit.room = whole.writeEnds[1] + 10;
  limit.full = FullMailbox::kWholeOrRefused;
  const RunOutcome got = ExportRun(files, limit);
  EXPECT_EQ(got.mailbox, whole.mailbox.substr(0, whole.writeEnds[1]));
  EXPECT_EQ(got.calls,
            (std::vector<std::string>{"status:Exporting a.msg", "error:Write error", "count:1"}));
}

TEST(ExportEdgesTest, AMailboxRefusingWritesThatDoNotFitWholeLosesNoWholeLine) {
  // All three lines go in one buffered write, which does not fit; the first two do.
  const std::string lines = "one\r\ntwo\r\n";
  MailboxLimit limit;
  limit.room = lines.size() + 3;
  limit.full = FullMailbox::kWholeOrRefused;
  const RunOutcome got = ExportRun({{"a.msg", lines + "three\r\n"}}, limit);
  EXPECT_EQ(got.mailbox, lines);
  EXPECT_EQ(got.calls.back(),
            "failure:28 " + IoFailureText(test::kWriteFailureCode) + " (mailbox)");
}

// A read that fails after part of a file was read: the mailbox holds exactly the lines read
// before it (the first read brings 8 KiB).
TEST(ExportEdgesTest, AFailureOfALaterReadKeepsTheLinesReadBeforeIt) {
  std::string bytes;
  while (bytes.size() < 20000) bytes += "line " + std::to_string(bytes.size()) + "\r\n";
  const RunOutcome whole = ExportRun({{"a.msg", bytes}}, {});
  ASSERT_GT(whole.readEnds[0].size(), 1u);
  const std::size_t firstRead = whole.readEnds[0][0];
  const RunOutcome got = ExportRun({{"a.msg", bytes, firstRead}}, {});
  const std::size_t lastLineEnd = bytes.rfind("\r\n", firstRead - 2) + 2;
  EXPECT_EQ(got.mailbox, bytes.substr(0, lastLineEnd));
  EXPECT_EQ(got.calls.back(), "failure:5 " + IoFailureText(test::kReadFailureCode) + " (a.msg)");
}

// A short write and then a failed read in the same file. Line by line the short write comes
// first and ends that file ("Write error"), so its later read is never made and the run goes on;
// the export holds its writes in a buffer, so it meets the failed read first and must still give
// the short write its place. The file after it writes nothing, so a full mailbox cannot end the
// run there.
TEST(ExportEdgesTest, AShortWriteBeforeAFailedReadInTheSameFileLetsTheRunGoOn) {
  std::string bytes;
  while (bytes.size() < 40000) bytes += "line " + std::to_string(bytes.size()) + "\r\n";
  std::vector<MemoryMessage> files = {{"a.msg", bytes},
                                      {"b.msg", "-------Calyxon-Boundary-\r\nb\r\n"}};
  const RunOutcome whole = ExportRun(files, {});
  ASSERT_GT(whole.readEnds[0].size(), 2u);
  const std::vector<std::string> wanted = {"status:Exporting a.msg", "error:Write error",
                                           "status:Exporting b.msg", "count:2"};
  // Reads failing at the second and at the third read; writes cut inside the first line, around
  // a line end and just before the failed read.
  const std::size_t lineEnd = bytes.find("\r\n", 500) + 2;
  for (const std::size_t failsAt : {whole.readEnds[0][0], whole.readEnds[0][1]}) {
    const std::size_t lastLine = bytes.rfind("\r\n", failsAt - 40) + 3;
    for (const std::size_t room : {std::size_t{3}, lineEnd - 1, lineEnd + 1, lastLine}) {
      SCOPED_TRACE("fails at " + std::to_string(failsAt) + ", room " + std::to_string(room));
      files[0].failsAt = failsAt;
      MailboxLimit limit;
      limit.room = room;
      const RunOutcome got = ExportRun(files, limit);
      EXPECT_EQ(got.calls, wanted) << test::Describe(got);
      EXPECT_EQ(got.mailbox, bytes.substr(0, room));
      ExpectAsLineByLine(files, limit);
    }
  }
}

// Where the disk fills inside a block, after room for its first files was reserved, the file
// whose bytes do not fit gets the "Write error" though it is not the first of its block (the files
// before it stayed buffered past their ends, and went out with its first part); they are whole.
TEST(ExportEdgesTest, ADiskFillingInsideABlockIsTheWriteErrorOfTheFileWhereItFilled) {
  std::vector<MemoryMessage> files;
  // Every third file takes more than one read, so that the buffer fills up inside it.
  for (int i = 0; i < 12; ++i) {
    std::string text;
    while (text.size() < (i % 3 == 2 ? 12000u : 1500u)) {
      text += "line of file " + std::to_string(i) + "\r\n";
    }
    files.push_back({"f" + std::to_string(i) + ".msg", text});
  }
  const RunBuffers buffers{MsgLineReader::kDefaultBufferSize, 12000};
  std::vector<std::uint64_t> starts = {0};
  for (const MemoryMessage& file : files) starts.push_back(starts.back() + file.bytes.size());
  const std::string whole = LineByLineRun(files, {}).mailbox;
  int reached = 0;
  for (std::uint64_t room = 0; room <= starts.back(); room += 97) {
    SCOPED_TRACE("room " + std::to_string(room));
    MailboxLimit limit;
    limit.room = room;
    limit.reserves = true;
    const RunOutcome got = ExportRun(files, limit, buffers);
    ASSERT_EQ(got, LineByLineRun(files, limit)) << test::Describe(got);
    const auto error = std::find(got.calls.begin(), got.calls.end(), "error:Write error");
    if (error == got.calls.end()) continue;
    const auto file = static_cast<std::size_t>(std::count_if(
                          got.calls.begin(), error,
                          [](const std::string& call) { return call.rfind("status:", 0) == 0; })) -
                      1;
    // No write ended where that file begins: the files before it were written with its first part.
    if (file == 0 || std::count(got.writeEnds.begin(), got.writeEnds.end(), starts[file]) != 0)
      continue;
    ++reached;
    EXPECT_EQ(got.mailbox.substr(0, starts[file]), whole.substr(0, starts[file]));
    EXPECT_EQ(got.mailbox.size(), room);
  }
  EXPECT_GT(reached, 0) << "no file that was not the first of its block met the full disk";
}

// A run that ends early (a failed read, a refused open) writes out the files done before, which
// were still buffered in room reserved, and gives the room back.
TEST(ExportEdgesTest, ARunEndedEarlyWritesOutTheFilesDoneBefore) {
  struct Case {
    const char* name;
    std::size_t failsAt;
    bool opens;
  };
  for (const Case& c : {Case{"failed read", 0, true}, Case{"failed read late", 50, true},
                        Case{"refused open", test::kNever, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<MemoryMessage> files = {
        {"a.msg", "a1\r\na2\r\n"},
        {"b.msg", "b1\r\n"},
        {"c.msg", std::string(40, 'c') + "\r\n" + std::string(40, 'c') + "\r\n"},
        {"d.msg", "d\r\n"}};
    files[2].failsAt = c.failsAt;
    files[2].opens = c.opens;
    MailboxLimit limit;
    limit.reserves = true;
    const RunOutcome got = ExportRun(files, limit);
    EXPECT_EQ(got, LineByLineRun(files, {})) << test::Describe(got);
    EXPECT_EQ(got.mailbox.substr(0, 12), "a1\r\na2\r\nb1\r\n");
    // All in one write, at the end: they were buffered until then.
    EXPECT_EQ(got.writeEnds.size(), 1u);
    EXPECT_LE(got.reservedEnd, got.mailbox.size());
  }
}

// A report that throws while a file is read ends the run with the files before it written out.
class ThrowingReport : public test::RecordingReport {
 public:
  void StillExporting() override {
    if (calls.back() == "status:Exporting big.msg") throw std::runtime_error("stop");
  }
};

TEST(ExportEdgesTest, ARunEndedByTheReportWritesOutTheFilesDoneBefore) {
  const std::vector<MemoryMessage> store = {
      {"a.msg", "a\r\n"}, {"b.msg", "b\r\n"}, {"big.msg", std::string(1 << 20, 'x') + "\r\n"}};
  ThrowingReport report;
  test::MemoryFiles files(store);
  MailboxLimit limit;
  limit.reserves = true;
  test::MemoryMailbox mailbox(limit);
  EXPECT_THROW(ExportMessageFiles(files, mailbox, report), std::runtime_error);
  EXPECT_EQ(mailbox.bytes.substr(0, 6), "a\r\nb\r\n");
  ASSERT_FALSE(mailbox.writeEnds.empty());
  EXPECT_EQ(mailbox.writeEnds.front(), 6u);
  EXPECT_LE(mailbox.reservedEnd, mailbox.bytes.size());
}

// Reads grow up to the reader's buffer: a large file takes few of them.
TEST(ExportEdgesTest, ALargeFileTakesFewReads) {
  const std::vector<MemoryMessage> files = {{"a.msg", std::string(4 << 20, 'x') + "\r\n"}};
  const RunOutcome got = ExportRun(files, {});
  // 8, 16, 32 and 64 KiB, then 128 KiB at a time, and the read that finds the end.
  EXPECT_LE(got.readEnds[0].size() + 1, 38u);
  EXPECT_EQ(got.mailbox, files[0].bytes);
}

// Counts the calls while files are read.
class StillExportingReport : public test::RecordingReport {
 public:
  void StillExporting() override { calls.push_back("still"); }
};

TEST(ExportEdgesTest, ALongFileTellsTheReportItIsStillBeingRead) {
  StillExportingReport report;
  const std::vector<MemoryMessage> store = {{"big.msg", std::string(1 << 20, 'x') + "\r\n"},
                                            {"small.msg", "s\r\n-------Calyxon-Boundary-\r\n"}};
  test::MemoryFiles files(store);
  test::MemoryMailbox mailbox({});
  ExportMessageFiles(files, mailbox, report);
  const auto still = std::count(report.calls.begin(), report.calls.end(), "still");
  EXPECT_EQ(still, files.sources[0].reads - 1);
  EXPECT_GT(still, 5);
  // Only while the big file is read: the small one needs one read.
  EXPECT_EQ(report.calls.front(), "status:Exporting big.msg");
  EXPECT_EQ(report.calls.back(), "status:Exporting small.msg");
}

}  // namespace
}  // namespace msg2mbx
