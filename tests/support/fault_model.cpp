/*
 * Builds the in-memory world that the export is tested in, and a second, independent way of
 * producing the same mailbox. MemorySource and MemoryFiles stand in for message files that can
 * fail an open, or a read at a chosen byte. MemoryMailbox takes writes up to a room limit, then
 * cuts them short or refuses them. ExportRun drives the real export loop over these and records
 * what it reports. LineByLineRun reads whole lines with LineReader and writes each on its own,
 * through MboxrdLines in the mboxrd form, so the two outcomes can be compared. EdgeStore, the
 * line-end lists and AroundEach supply the limits at which such runs are compared.
 */
#include "fault_model.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "export_msg_folder.h"
#include "io_failure.h"
#include "reference_model.h"
#include "separator_line.h"

namespace msg2mbx::test {

// Never delivers bytes past `failsAt`: with 10 bytes, failsAt 4 and reads of 8, the first read
// returns 4 and the second throws. A failsAt beyond the bytes never fails. readsElsewhere counts
// reads made from a thread other than m_thread, and readEnds keeps the position after each read
// that brought bytes.
std::size_t MemorySource::Read(char* buffer, std::size_t size) {
  const std::string& bytes = m_message.bytes;
  ++reads;
  if (std::this_thread::get_id() != m_thread) ++readsElsewhere;
  if (m_pos >= m_message.failsAt && m_message.failsAt <= bytes.size()) {
    throw IoFailure::FromCode(kReadFailureCode, IoOperation::kReadMessage, m_message.name);
  }
  const std::size_t end = std::min(bytes.size(), m_message.failsAt);
  const std::size_t n = std::min(size, end - m_pos);
  std::memcpy(buffer, bytes.data() + m_pos, n);
  m_pos += n;
  if (n > 0) readEnds.push_back(m_pos);
  return n;
}

// Offers itself for reading ahead only when the message is marked for it; otherwise the caller
// gets null.
ByteSource* MemorySource::ReadableAhead() { return m_message.readableAhead ? this : nullptr; }

// Free room is the limit less what is held, floored at 0. A write that does not fit is cut to the
// free room, unless no room is left or the limit wants whole writes; then it throws the model's
// write failure. Example: room 10 with 7 held, a 5-byte write takes 3; the next write finds 0 free
// and throws.
std::size_t MemoryMailbox::Write(const char* data, std::size_t size) {
  const std::uint64_t free = m_limit.room - std::min<std::uint64_t>(m_limit.room, bytes.size());
  std::size_t taken = size;
  if (size > free) {
    if (m_limit.full == FullMailbox::kWholeOrRefused || free == 0) {
      throw IoFailure::FromCode(kWriteFailureCode, IoOperation::kWriteMailbox, "mailbox");
    }
    taken = static_cast<std::size_t>(free);
  }
  bytes.append(data, taken);
  if (taken > 0) writeEnds.push_back(bytes.size());
  return taken;
}

// Cuts only when the limit allows it, never grows the bytes, and shrinks a reservation that now
// reaches past the end.
bool MemoryMailbox::CutBack(std::uint64_t size) {
  if (!m_limit.cuttable) return false;
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes.size())));
  reservedEnd = std::min<std::uint64_t>(reservedEnd, bytes.size());  // as a cut file frees it
  return true;
}

// Grants a reservation only when reserving is on, it ends within room, and it starts no later than
// what is already written or reserved, so reservations leave no gap.
bool MemoryMailbox::Reserve(std::uint64_t offset, std::uint64_t end) {
  if (!m_limit.reserves || end > m_limit.room ||
      offset > std::max<std::uint64_t>(reservedEnd, bytes.size())) {
    return false;
  }
  reservedEnd = std::max(reservedEnd, end);
  return true;
}

void MemoryMailbox::ReleaseReserved(std::uint64_t end) { reservedEnd = std::min(reservedEnd, end); }

// Hands out the names once each, in the order given.
bool MemoryFiles::Next(std::string& name) {
  if (m_next == m_files.size()) return false;
  name = m_files[m_next++].name;
  return true;
}

// Opens the file last named by Next, not one looked up by `name`, so Next must come first; a file
// marked not to open throws the model's open failure.
ByteSource* MemoryFiles::Open(const std::string& name) {
  if (!m_files[m_next - 1].opens) {
    throw IoFailure::FromCode(kOpenFailureCode, IoOperation::kOpenMessage, name);
  }
  sources.emplace_back(m_files[m_next - 1]);
  return &sources.back();
}

namespace {

// Uses the same format as RealRun in the Windows test, so real and model outcomes compare as plain
// strings.
std::string FailureCall(const IoFailure& failure) {
  return "failure:" + std::to_string(failure.Code()) + " " + failure.Text() + " (" +
         failure.Path() + ")";
}

// Goes on past the files the run cannot open or read, each recorded as "notread:...".
class KeepGoingReport : public RecordingReport {
 public:
  bool KeepsGoing() override { return true; }
  // Uses the same text as FailureCall, with "notread:" in place of "failure:".
  void FileNotRead(const IoFailure& failure) override {
    calls.push_back("notread:" + FailureCall(failure).substr(std::string("failure:").size()));
  }
};

// Reads a message file in memory byte by byte, as whole-line reads need its bytes. A line ends at
// CR or CR LF, and with `lfEndsLines` at LF too.
class LineReader {
 public:
  LineReader(const MemoryMessage& message, bool lfEndsLines)
      : m_message(message), m_lfEndsLines(lfEndsLines) {}
  // The byte at `at`; none at the end or at a Ctrl-Z. Raises the read failure at `failsAt`.
  std::optional<char> At(std::size_t at) const {
    // The failure is checked before the end, so a failsAt equal to the byte count fails at the end
    // too; a Ctrl-Z ends the text like its real end.
    if (at >= m_message.failsAt && m_message.failsAt <= m_message.bytes.size()) {
      throw IoFailure::FromCode(kReadFailureCode, IoOperation::kReadMessage, m_message.name);
    }
    if (at >= m_message.bytes.size() || m_message.bytes[at] == '\x1a') return std::nullopt;
    return m_message.bytes[at];
  }
  bool AtEnd() const { return !At(m_pos); }
  // The next line; a line that begins with the marker only as far as the marker.
  std::string ReadLine() {
    std::string line;
    // Stops before a CR, which the step below takes. With LF ends on, an LF is taken and left out
    // of the line. Returning as soon as the line so far is a boundary leaves the rest of it
    // unread; LineByLineRun stops there anyway.
    for (std::optional<char> c; (c = At(m_pos)) && *c != '\r';) {
      ++m_pos;
      if (m_lfEndsLines && *c == '\n') return line;
      line += *c;
      if (reference::IsBoundary(line)) return line;
    }
    // A lone CR ends the line; an LF right after it belongs to the same end.
    if (At(m_pos) == '\r') {
      ++m_pos;
      if (At(m_pos) == '\n') ++m_pos;
    }
    return line;
  }

 private:
  const MemoryMessage& m_message;
  const bool m_lfEndsLines;
  std::size_t m_pos = 0;
};

// Writes a text's lines as one mboxrd message, each line in a write of its own: the header block
// is held until it ends (an empty line, or a line that is no field), when the separator line is
// known; a first line "From " is the separator line's and no line of the message.
class MboxrdLines {
 public:
  explicit MboxrdLines(MemoryMailbox& mailbox) : m_mailbox(mailbox) {}
  // False after a short write.
  bool Line(const std::string& line) {
    ++m_number;
    if (!m_inHeader) return Write(Quoted(line));
    // m_number counts every line, so only the text's first line can be taken as the separator's
    // From line.
    if (m_number == 1 && line.compare(0, 5, "From ") == 0) {
      m_separator.FromLine(line);
      return true;
    }
    // A field name is the text before the colon with trailing blanks cut, all printable non-space
    // ASCII. A line with no colon has an empty name and is no field. Example: "Subject : hi" is
    // field Subject with value " hi".
    const bool folded = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    const std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon == std::string::npos ? 0 : colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    const bool field = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
    // Every header line is held, the one that ends the block included, so it can be written after
    // the separator.
    m_held.push_back(line);
    if (folded) {  // goes on with the field before, if any
      // A folded line joins the previous field's value, leading blank included; a folded line with
      // no field before it is only held.
      if (!m_fields.empty()) m_fields.back().second += line;
      return true;
    }
    if (field) {
      m_fields.emplace_back(name, line.substr(colon + 1));
      return true;
    }
    return EndHeader();
  }
  // The text was read to its end (true) or its read failed.
  bool End(bool complete) {
    // A text that ends inside its header still gets its separator and held lines. Only a text read
    // to its end gets the closing empty line.
    if (m_inHeader && !EndHeader()) return false;
    return !complete || Write("");
  }

 private:
  bool EndHeader() {
    m_inHeader = false;
    for (const auto& [name, value] : m_fields) m_separator.HeaderField(name, value);
    if (!Write(m_separator.Make(0))) return false;
    for (const std::string& line : m_held) {
      if (!Write(Quoted(line))) return false;
    }
    return true;
  }
  static std::string Quoted(const std::string& line) {
    // Adds one > when the run of leading > is followed by "From ", so ">From x" becomes ">>From
    // x"; a line of only > stays as it is.
    const std::size_t quotes = line.find_first_not_of('>');
    return quotes != std::string::npos && line.compare(quotes, 5, "From ") == 0 ? ">" + line : line;
  }
  bool Write(const std::string& line) {
    const std::string written = line + "\n";
    // True only for a whole write; a short write gives false, and a refused one throws from the
    // mailbox.
    return m_mailbox.Write(written.data(), written.size()) == written.size();
  }

  MemoryMailbox& m_mailbox;
  std::int64_t m_number = 0;
  bool m_inHeader = true;
  std::vector<std::string> m_held;
  std::vector<std::pair<std::string, std::string>> m_fields;
  SeparatorLine m_separator;
};

}  // namespace

// Takes what fits and returns false on a short put; any put after that sets calledAfterRefusal.
// largestPut keeps the largest size asked for, whether taken or not.
bool CollectingSink::Put(const char* data, std::size_t size) {
  if (shortWritten) calledAfterRefusal = true;
  const std::size_t taken = std::min(size, m_room - bytes.size());
  bytes.append(data, taken);
  largestPut = std::max(largestPut, size);
  shortWritten = taken < size;
  return !shortWritten;
}

void RecordingReport::ShowStatus(const std::string& text) { calls.push_back("status:" + text); }

void RecordingReport::ShowMessage(MessageKind kind, const std::string& text) {
  calls.push_back((kind == MessageKind::kError ? "error:" : "info:") + text);
}

void RecordingReport::Beep() { calls.push_back("beep"); }

std::vector<std::string> RecordingReport::Exported() const {
  const std::string prefix = "status:" + std::string(kStatusPrefix);
  std::vector<std::string> names;
  for (const std::string& call : calls) {
    if (call.compare(0, prefix.size(), prefix) == 0) names.push_back(call.substr(prefix.size()));
  }
  return names;
}

// Counts the bytes after the last CR LF, so a cut inside a line shows: "ab", CR LF, "cd" reads "6
// bytes (2 after the last line end)".
std::string Describe(const RunOutcome& outcome) {
  std::string text = std::to_string(outcome.mailbox.size()) + " bytes";
  const std::size_t lineEnd = outcome.mailbox.rfind("\r\n");
  const std::size_t tail = lineEnd == std::string::npos ? 0 : lineEnd + 2;
  if (tail < outcome.mailbox.size()) {
    text += " (" + std::to_string(outcome.mailbox.size() - tail) + " after the last line end)";
  }
  for (const std::string& call : outcome.calls) text += "\n  " + call;
  return text;
}

RunOutcome ExportRun(const std::vector<MemoryMessage>& files, const MailboxLimit& limit,
                     const RunBuffers& buffers, MailboxForm form, bool keepGoing) {
  RunOutcome outcome;
  RecordingReport recording;
  KeepGoingReport goingOn;
  // With keepGoing, the report tells the export to go past files it cannot open or read.
  RecordingReport& report = keepGoing ? goingOn : recording;
  MemoryFiles messages(files);
  MemoryMailbox mailbox(limit);
  try {
    // Only a finished run records a count; a failure that escapes is recorded in its place, and
    // the mailbox keeps what was written before it.
    const std::int32_t count = ExportMessageFiles(messages, mailbox, report, buffers, form);
    report.calls.push_back("count:" + std::to_string(count));
  } catch (const IoFailure& failure) {
    report.calls.push_back(FailureCall(failure));
  }
  outcome.calls = report.calls;
  outcome.mailbox = mailbox.bytes;
  outcome.writeEnds = mailbox.writeEnds;
  outcome.reservedEnd = mailbox.reservedEnd;
  for (const MemorySource& source : messages.sources) {
    outcome.readEnds.push_back(source.readEnds);
    outcome.readsElsewhere += source.readsElsewhere;
  }
  return outcome;
}

RunOutcome LineByLineRun(const std::vector<MemoryMessage>& files, const MailboxLimit& limit,
                         MailboxForm form) {
  // LF ends lines only in the mboxrd form; the texts form writes each line back with CR LF.
  const bool mboxrd = form == MailboxForm::kMboxrd;
  RunOutcome outcome;
  MemoryMailbox mailbox(limit);
  try {
    for (const MemoryMessage& file : files) {
      outcome.calls.push_back("status:" + std::string(kStatusPrefix) + file.name);
      // The model ends the run on an open failure, as it has no keep-going mode.
      if (!file.opens) {
        throw IoFailure::FromCode(kOpenFailureCode, IoOperation::kOpenMessage, file.name);
      }
      LineReader reader(file, mboxrd);
      MboxrdLines message(mailbox);
      bool whole = true;
      bool complete = false;
      try {
        // Stops at the text's end, at a boundary line, which is not written, or after a short
        // write.
        while (whole && !(complete = reader.AtEnd())) {
          const std::string line = reader.ReadLine();
          if (reference::IsBoundary(line)) {
            complete = true;
            break;
          }
          const std::string written = line + "\r\n";
          whole = mboxrd ? message.Line(line)
                         : mailbox.Write(written.data(), written.size()) == written.size();
        }
        if (whole && mboxrd) whole = message.End(true);
      } catch (const IoFailure& failure) {
        // Line by line, the mboxrd form's separator line and held lines are written when a read
        // fails; a short write among them comes first.
        if (!mboxrd || failure.Operation() != IoOperation::kReadMessage || message.End(false)) {
          throw;
        }
        whole = false;
      }
      // The next file still runs; if no room is left, its first write throws.
      if (!whole) outcome.calls.push_back("error:" + std::string(kWriteErrorText));
    }
    // The count is the number of files, however their writes went.
    outcome.calls.push_back("count:" + std::to_string(files.size()));
  } catch (const IoFailure& failure) {
    outcome.calls.push_back(FailureCall(failure));
  }
  outcome.mailbox = mailbox.bytes;
  return outcome;
}

// The edge test with whole writes drops the file that carries this line.
const std::string kEdgeLongLine(300000, 'B');

// a.msg has a 1022-byte line, a lone CR and a last line with no end; d.msg is one short line.
std::vector<MemoryMessage> EdgeStore() {
  return {
      {"a.msg", "AAAA\r\n" + std::string(1022, 'x') + "\r\nsecond line\r\nlone cr\rlast, no end"},
      {"long.msg", "AAAA\r\n" + kEdgeLongLine + "\r\nafter\r\n"},
      {"c.msg", "c first\r\nc second\r\n-------Calyxon-Boundary-xyz\r\njunk\r\n"},
      {"d.msg", "d\r\n"},
  };
}

// Starts with 0 and ends with the size: "a", CR LF, "b", CR, "c" gives 0, 3, 5, 6. A text that
// ends in a line end lists its size twice.
std::vector<std::uint64_t> LineEnds(const std::string& text) {
  std::vector<std::uint64_t> ends = {0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') ends.push_back(text.compare(i + 1, 1, "\n") == 0 ? i + 2 : i + 1);
  }
  ends.push_back(text.size());
  return ends;
}

// In the mboxrd form only LF ends a line.
std::vector<std::uint64_t> MailboxLineEnds(const std::string& mailbox, MailboxForm form) {
  if (form == MailboxForm::kTexts) return LineEnds(mailbox);
  std::vector<std::uint64_t> ends = {0};
  for (std::size_t i = 0; i < mailbox.size(); ++i) {
    if (mailbox[i] == '\n') ends.push_back(i + 1);
  }
  ends.push_back(mailbox.size());
  return ends;
}

// Each offset with its neighbours, sorted and without duplicates; 0 has none below. Example: 0 and
// 5 give 0, 1, 4, 5, 6.
std::set<std::uint64_t> AroundEach(const std::vector<std::uint64_t>& offsets) {
  std::set<std::uint64_t> around;
  for (const std::uint64_t at : offsets) {
    around.insert(at);
    around.insert(at + 1);
    if (at > 0) around.insert(at - 1);
  }
  return around;
}

}  // namespace msg2mbx::test
