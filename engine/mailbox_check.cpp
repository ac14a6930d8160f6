/*
 * Checks a mailbox line by line as it is written, and counts how strict and loose readers would
 * split it into messages. A line ends at LF, and a CR just before the LF is dropped. Any line
 * starting "From " begins a message for a loose reader. A strict reader also needs the separator
 * form, at the mailbox start or after an empty line. BeginFile marks where each message file's
 * bytes begin, Feed takes bytes in chunks of any size, Finish ends the last line and file and
 * hands over the result, and CheckReportLines turns that result into text.
 */
#include "mailbox_check.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace msg2mbx {

namespace {

constexpr std::string_view kFromPrefix = "From ";

// Reads the fields of a date one by one; every step fails once one has failed.
class DateCursor {
 public:
  explicit DateCursor(std::string_view text) : m_text(text) {}

  bool Ok() const { return m_ok; }
  bool AtEnd() const { return m_text.empty(); }

  void Char(char c) {
    m_ok = m_ok && !m_text.empty() && m_text.front() == c;
    if (m_ok) m_text.remove_prefix(1);
  }

  // One of `names`, each three letters long.
  void Name(std::initializer_list<std::string_view> names) {
    m_ok = m_ok && m_text.size() >= 3 &&
           std::find(names.begin(), names.end(), m_text.substr(0, 3)) != names.end();
    if (m_ok) m_text.remove_prefix(3);
  }

  // Exactly `digits` digits, or between 1 and `digits` when `shorter` is set, with a value in
  // [low, high].
  void Number(std::size_t digits, int low, int high, bool shorter = false) {
    std::size_t n = 0;
    int value = 0;
    while (m_ok && n < digits && n < m_text.size() && m_text[n] >= '0' && m_text[n] <= '9') {
      value = value * 10 + (m_text[n] - '0');
      ++n;
    }
    m_ok = m_ok && (n == digits || (shorter && n > 0)) && value >= low && value <= high;
    if (m_ok) m_text.remove_prefix(n);
  }

  bool StartsWith(char c) const { return !m_text.empty() && m_text.front() == c; }

 private:
  std::string_view m_text;
  bool m_ok = true;
};

// "Www Mmm dd hh:mm:ss yyyy" (the day padded with a space, or one digit alone), then the end or a
// space and anything.
bool IsAsctimeDate(std::string_view text) {
  DateCursor date(text);
  date.Name({"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"});
  date.Char(' ');
  date.Name({"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"});
  date.Char(' ');
  // After "Mmm ", a second space means a space-padded one-digit day ("Jan  1"); otherwise one or
  // two digits are taken, as in "Jan 1" or "Jan 01".
  if (date.StartsWith(' ')) {
    date.Char(' ');
    date.Number(1, 1, 9);
  } else {
    date.Number(2, 1, 31, true);
  }
  date.Char(' ');
  date.Number(2, 0, 23);
  date.Char(':');
  date.Number(2, 0, 59);
  date.Char(':');
  date.Number(2, 0, 60);
  date.Char(' ');
  date.Number(4, 0, 9999);
  if (!date.Ok()) return false;
  // Anything may follow one space, such as a zone or "remote from ...".
  if (date.AtEnd()) return true;
  date.Char(' ');
  return date.Ok();
}

}  // namespace

bool IsSeparatorLine(std::string_view line) {
  if (line.substr(0, kFromPrefix.size()) != kFromPrefix) return false;
  line.remove_prefix(kFromPrefix.size());
  const std::size_t space = line.find(' ');
  // The sender is the word after "From " up to the first space. An empty sender ("From  Thu ...")
  // or no space at all rejects the line, while "From a@b Thu Jan  1 00:00:00 1970" passes.
  if (space == 0 || space == std::string_view::npos) return false;
  return IsAsctimeDate(line.substr(space + 1));
}

void MailboxCheck::BeginFile(std::string name) {
  // Ending the previous file first records its findings before the per-file counters are reset.
  EndFile();
  m_inFile = true;
  m_name = std::move(name);
  m_lineNumber = 0;
  m_merges = false;
  m_firstEveryReaderSplit = 0;
  m_firstLooseSplit = 0;
  ++m_result.files;
}

void MailboxCheck::Feed(const char* data, std::size_t size) {
  const char* const end = data + size;
  // Bytes are split only at LF, and a line may span calls, so its length and CR state build up in
  // members until its LF arrives.
  while (data != end) {
    const char* lineFeed = static_cast<const char*>(std::memchr(data, '\n', end - data));
    const char* pieceEnd = lineFeed != nullptr ? lineFeed : end;
    const std::size_t pieceSize = static_cast<std::size_t>(pieceEnd - data);
    // Only the first kKeptLength bytes are kept, which bounds memory, while m_lineLength still
    // counts every byte.
    if (m_line.size() < kKeptLength) {
      m_line.append(data, std::min(pieceSize, kKeptLength - m_line.size()));
    }
    // An empty piece keeps the earlier value, so a CR at the end of one chunk followed by an LF at
    // the start of the next still counts as CR LF.
    if (pieceSize > 0) m_endsInCr = pieceEnd[-1] == '\r';
    m_lineLength += pieceSize;
    if (lineFeed == nullptr) break;
    EndLine();
    data = lineFeed + 1;
  }
}

MailboxCheckResult MailboxCheck::Finish() {
  // A last line without an LF still counts, but only when it has bytes.
  if (m_lineLength > 0) EndLine();
  EndFile();
  return std::move(m_result);
}

void MailboxCheck::EndLine() {
  // The CR of a CR LF belongs to the line end, not to the line.
  std::string_view text = m_line;
  // When the line is longer than kKeptLength its CR was never kept, so nothing is removed.
  if (m_endsInCr && m_lineLength <= kKeptLength) text.remove_suffix(1);
  // Empty means no bytes at all, or only the CR of a CR LF.
  const bool empty = m_lineLength == (m_endsInCr ? 1u : 0u);
  const bool from = text.substr(0, kFromPrefix.size()) == kFromPrefix;
  const bool separatorForm = from && IsSeparatorLine(text);
  // m_atMailboxStart and m_previousLineEmpty carry across files, so a file's first line counts as
  // a separator when the previous file's text ended with an empty line.
  const bool separator = separatorForm && (m_atMailboxStart || m_previousLineEmpty);
  if (from) ++m_result.looseMessages;
  if (separator) ++m_result.strictMessages;

  if (m_inFile) {
    ++m_lineNumber;
    // A file's first line must be a separator, or the file merges into the message before it. The
    // finding gives the first reason that applies: no "From ", no separator form, or no empty line
    // before.
    if (m_lineNumber == 1) {
      if (!separator) {
        m_merges = true;
        const CheckFinding what = !from            ? CheckFinding::kNoFromLine
                                  : !separatorForm ? CheckFinding::kNoSeparatorForm
                                                   : CheckFinding::kNoEmptyLineBefore;
        Add(m_result.merges, {m_name, 1, what});
      }
    } else if (separator) {
      if (m_firstEveryReaderSplit == 0) m_firstEveryReaderSplit = m_lineNumber;
    } else if (from) {
      if (m_firstLooseSplit == 0) m_firstLooseSplit = m_lineNumber;
    }
  }

  m_atMailboxStart = false;
  m_previousLineEmpty = empty;
  m_line.clear();
  m_lineLength = 0;
  m_endsInCr = false;
}

void MailboxCheck::EndFile() {
  if (!m_inFile) return;
  m_inFile = false;
  bool oneMessage = !m_merges;
  // At most one of these findings is added per file, in this order: no lines, a split for every
  // reader, a split for loose readers.
  if (m_lineNumber == 0) {
    Add(m_result.noText, {m_name, 0, CheckFinding::kNoText});
    oneMessage = false;
  } else if (m_firstEveryReaderSplit != 0) {
    Add(m_result.splits, {m_name, m_firstEveryReaderSplit, CheckFinding::kSplitsEveryReader});
    oneMessage = false;
  } else if (m_firstLooseSplit != 0) {
    Add(m_result.splits, {m_name, m_firstLooseSplit, CheckFinding::kSplitsLooseReaders});
    oneMessage = false;
  }
  if (!oneMessage) ++m_result.filesNotOneMessage;
}

void MailboxCheck::Add(FindingList& list, FileFinding finding) {
  ++list.count;
  // count counts every finding, but only the first kListed are stored.
  if (list.listed.size() < kListed) list.listed.push_back(std::move(finding));
}

namespace {

std::string FindingText(const FileFinding& finding) {
  const std::string line = "line " + std::to_string(finding.line);
  switch (finding.what) {
    case CheckFinding::kNoFromLine:
      return line + " does not begin with \"From \" (every reader merges it)";
    case CheckFinding::kNoSeparatorForm:
      return line + " begins with \"From \" but has no sender and date (strict readers merge it)";
    case CheckFinding::kNoEmptyLineBefore:
      return line + " is a separator line, but not after an empty line (strict readers merge it)";
    case CheckFinding::kSplitsEveryReader:
      return line + " is a separator line after an empty line (every reader splits here)";
    case CheckFinding::kSplitsLooseReaders:
      return line + " begins with \"From \" (loose readers split here)";
    // A kNoText finding has no line to describe, so AddList prints the file name alone.
    case CheckFinding::kNoText:
      break;
  }
  return {};
}

void AddList(std::vector<std::string>& lines, const std::string& title, const FindingList& list) {
  if (list.count == 0) return;
  lines.push_back("check: " + title + ": " + std::to_string(list.count));
  for (const FileFinding& finding : list.listed) {
    const std::string text = FindingText(finding);
    lines.push_back("  " + finding.name + (text.empty() ? "" : ": " + text));
  }
  // For example, a count of 12 with 10 listed adds "and 2 more".
  const std::int64_t rest = list.count - static_cast<std::int64_t>(list.listed.size());
  if (rest > 0) lines.push_back("  and " + std::to_string(rest) + " more");
}

}  // namespace

std::vector<std::string> CheckReportLines(const MailboxCheckResult& result) {
  std::vector<std::string> lines;
  lines.push_back("check: message files: " + std::to_string(result.files) +
                  "; messages seen by a strict reader: " + std::to_string(result.strictMessages) +
                  ", by a loose reader: " + std::to_string(result.looseMessages));
  AddList(lines, "files that do not begin a message of their own (they merge into the one before)",
          result.merges);
  AddList(lines, "files with later lines that begin with \"From \" (they may split)",
          result.splits);
  AddList(lines, "files that put no text into the mailbox (no message at all)", result.noText);
  if (result.filesNotOneMessage == 0) {
    lines.push_back("check: every file is one message");
  } else {
    lines.push_back("check: " + std::to_string(result.filesNotOneMessage) +
                    " files will not come out as one message each");
  }
  return lines;
}

}  // namespace msg2mbx
