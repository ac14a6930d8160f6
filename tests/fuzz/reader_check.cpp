#include "reader_check.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "fault_model.h"
#include "msg_line_reader.h"
#include "reference_model.h"

namespace msg2mbx::fuzz {

namespace {

using test::CollectingSink;
using test::MemoryMessage;
using test::MemorySource;

// Mostly sizes around the boundary marker's length, sometimes larger ones, and the default.
std::size_t SizeFrom(std::uint8_t choice) {
  if (choice < 160) return 1 + choice % 40;
  if (choice < 255) return 41 + (choice - 160) * 53;
  return MsgLineReader::kDefaultBufferSize;
}

const char* EndName(MsgLineReader::CopyEnd end) {
  switch (end) {
    case MsgLineReader::CopyEnd::kEnd:
      return "end";
    case MsgLineReader::CopyEnd::kBoundary:
      return "boundary";
    case MsgLineReader::CopyEnd::kShortWrite:
      return "short write";
    case MsgLineReader::CopyEnd::kReadFailed:
      return "read failure";
  }
  return "?";
}

std::string Differs(const std::string& what, const std::string& got, const std::string& want) {
  return what + ": got " + std::to_string(got.size()) + " bytes, want " +
         std::to_string(want.size()) + (got == want ? " (same bytes)" : "");
}

// Two files of `message`'s bytes through the export's loop in `form`, against the line-by-line
// model: whole, with a mailbox that fills up, with a failed read, with a mailbox that refuses
// every write not fitting whole.
std::string CheckRun(const MemoryMessage& message, std::size_t size, const RunBuffers& buffers,
                     const std::uint8_t* choice, MailboxForm form) {
  std::vector<MemoryMessage> files = {message, {"b.msg", message.bytes}};
  const auto compare = [&](const std::string& what, const test::MailboxLimit& limit) {
    const test::RunOutcome got = test::ExportRun(files, limit, buffers, form);
    const test::RunOutcome want = test::LineByLineRun(files, limit, form);
    return got == want ? std::string()
                       : what + ": got " + test::Describe(got) + "\nwant " + test::Describe(want);
  };
  if (std::string difference = compare("the run", {}); !difference.empty()) return difference;
  const std::size_t whole = test::ExportRun(files, {}, buffers, form).mailbox.size();
  test::MailboxLimit limit;
  limit.room = (whole + 2) * choice[2] / 255;
  if (std::string difference = compare("a full mailbox", limit); !difference.empty()) {
    return difference;
  }
  const std::size_t failing = choice[3] % 2;
  files[failing].failsAt = (size + 1) * choice[3] / 255;
  if (std::string difference = compare("a failed read", {}); !difference.empty()) {
    return difference;
  }
  files[failing].failsAt = test::kNever;

  // A mailbox that refuses every write that does not fit whole loses no whole line: where the
  // model writes a line whole, the run keeps the same bytes; it may keep the first pieces of a
  // line that it wrote in several writes (one longer than its buffer, or across its edge).
  limit.full = test::FullMailbox::kWholeOrRefused;
  const test::RunOutcome got = test::ExportRun(files, limit, buffers, form);
  const test::RunOutcome want = test::LineByLineRun(files, limit, form);
  if (got.mailbox.compare(0, want.mailbox.size(), want.mailbox) != 0) {
    return "whole writes: got " + test::Describe(got) + "\nwant " + test::Describe(want);
  }
  return {};
}

}  // namespace

std::string CheckReader(const std::uint8_t* data, std::size_t size) {
  std::uint8_t choice[4] = {0, 0, 0, 0};
  const std::size_t used = std::min<std::size_t>(size, 4);
  std::memcpy(choice, data, used);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + used, size - used);
  const std::size_t lineBufferSize = SizeFrom(choice[0]);
  const std::size_t copyBufferSize = SizeFrom(choice[1]);

  const MemoryMessage message{"a.msg", std::string(bytes)};
  const std::vector<std::string> lines = reference::Lines(bytes);
  const std::string text = reference::Text(lines);
  const MsgLineReader::CopyEnd end = reference::HasBoundary(lines)
                                         ? MsgLineReader::CopyEnd::kBoundary
                                         : MsgLineReader::CopyEnd::kEnd;

  {  // The line API.
    MsgLineReader reader(lineBufferSize);
    MemorySource source(message);
    reader.Open(source);
    std::size_t count = 0;
    while (!reader.AtEnd()) {
      if (count == lines.size()) return "ReadLine: more lines than " + std::to_string(count);
      const std::string line = reader.ReadLine();
      if (line != lines[count]) return Differs("line " + std::to_string(count), line, lines[count]);
      if (MsgLineReader::IsBoundaryLine(line) != reference::IsBoundary(line)) {
        return "IsBoundaryLine differs on line " + std::to_string(count);
      }
      ++count;
    }
    if (count != lines.size()) {
      return "ReadLine: " + std::to_string(count) + " lines, want " + std::to_string(lines.size());
    }
    if (!reader.AtEnd()) return "AtEnd turned false again";
    reader.Close();
  }

  {  // The copy, whole.
    MsgLineReader reader(copyBufferSize);
    MemorySource source(message);
    reader.Open(source);
    CollectingSink sink(text.size() + 1);
    const MsgLineReader::CopyEnd got = reader.CopyText(sink);
    if (sink.bytes != text) return Differs("CopyText", sink.bytes, text);
    if (got != end)
      return std::string("CopyText ended at ") + EndName(got) + ", want " + EndName(end);
    reader.Close();
  }

  {  // The copy, cut by a short write.
    const std::size_t room = text.size() * choice[2] / 255;
    MsgLineReader reader(copyBufferSize);
    MemorySource source(message);
    reader.Open(source);
    CollectingSink sink(room);
    const MsgLineReader::CopyEnd got = reader.CopyText(sink);
    const MsgLineReader::CopyEnd want =
        room < text.size() ? MsgLineReader::CopyEnd::kShortWrite : end;
    if (sink.bytes != text.substr(0, room)) {
      return Differs("CopyText cut at " + std::to_string(room), sink.bytes, text.substr(0, room));
    }
    if (got != want) {
      return std::string("CopyText cut ended at ") + EndName(got) + ", want " + EndName(want);
    }
    if (sink.calledAfterRefusal) return "CopyText went on after a short write";
    reader.Close();
  }

  {  // Some lines one by one, then the copy of the rest.
    const std::size_t first = choice[3] % (lines.size() + 1);
    MsgLineReader reader(lineBufferSize);
    MemorySource source(message);
    reader.Open(source);
    for (std::size_t i = 0; i < first; ++i) {
      if (reader.AtEnd()) return "AtEnd before line " + std::to_string(i);
      reader.ReadLine();
    }
    CollectingSink sink(std::string::npos);
    reader.CopyText(sink);
    const std::string rest = reference::Text(lines, first);
    if (sink.bytes != rest) {
      return Differs("CopyText after " + std::to_string(first) + " lines", sink.bytes, rest);
    }
    reader.Close();
  }

  // As the export runs, in both forms: two such files through its own loop, against the model
  // that reads whole lines and writes each on its own, whole, then with a mailbox that fills up
  // (a size limit) and with a read that fails, each at a place the input chooses.
  const RunBuffers buffers{copyBufferSize, SizeFrom(choice[2])};
  for (const MailboxForm form : {MailboxForm::kTexts, MailboxForm::kMboxrd}) {
    if (std::string difference = CheckRun(message, bytes.size(), buffers, choice, form);
        !difference.empty()) {
      return (form == MailboxForm::kMboxrd ? "mboxrd: " : "") + difference;
    }
  }
  return {};
}

}  // namespace msg2mbx::fuzz
