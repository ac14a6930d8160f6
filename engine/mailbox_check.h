#pragma once

// Reads a mailbox the way mail programs do and tells, for each message file whose text it holds,
// whether that text comes out as one message of its own.
//
// A mail program splits the mailbox into lines at LF (a CR before the LF is part of the line end)
// and starts a message at a separator line. Two kinds of reader are told apart:
//   - a strict reader takes as a separator only a line "From <sender> <date>" (the sender a word
//     without spaces, the date in the asctime form, e.g. "Mon Jan  6 09:14:02 2003") that is the
//     mailbox's first line or follows an empty line;
//   - a loose reader takes every line that begins with "From ".
// The export adds nothing between files, so a file's text is one message only when its first line
// is a separator to the strict reader, and no later line of it begins with "From ".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace msg2mbx {

// Whether `line` (without its line end) has the form of a separator line: "From ", a sender, one
// space and an asctime date ("Www Mmm dd hh:mm:ss yyyy"; the day may also be one digit without
// padding), then the end of the line or a space and anything (a time zone, "remote from ...").
bool IsSeparatorLine(std::string_view line);

enum class CheckFinding {
  // The first line is not a separator to the strict reader, so the text merges into the message
  // before it (the text of the mailbox's first file then comes before any message).
  kNoFromLine,         // it does not begin with "From ": every reader merges it
  kNoSeparatorForm,    // it begins with "From " but lacks the sender or the date
  kNoEmptyLineBefore,  // a separator, but the line before it (the text before) is not empty

  // A later line begins with "From ", so the text may split there.
  kSplitsEveryReader,   // a separator after an empty line
  kSplitsLooseReaders,  // any other line beginning with "From "

  // The file put no text into the mailbox: it is no message at all.
  kNoText,
};

struct FileFinding {
  std::string name;
  std::int64_t line =
      0;  // the offending line, counted from 1 within the file's text; 0 for kNoText
  CheckFinding what = CheckFinding::kNoFromLine;
  bool operator==(const FileFinding& other) const {
    return name == other.name && line == other.line && what == other.what;
  }
};

// The files of one kind of finding: how many, and the first few of them.
struct FindingList {
  std::int64_t count = 0;
  std::vector<FileFinding> listed;  // at most MailboxCheck::kListed, in mailbox order
};

struct MailboxCheckResult {
  std::int64_t files = 0;
  std::int64_t strictMessages = 0;      // separator lines a strict reader finds
  std::int64_t looseMessages = 0;       // lines beginning with "From "
  FindingList merges;                   // kNoFromLine, kNoSeparatorForm, kNoEmptyLineBefore
  FindingList splits;                   // kSplitsEveryReader, kSplitsLooseReaders
  FindingList noText;                   // kNoText
  std::int64_t filesNotOneMessage = 0;  // files with any finding, each counted once
};

// Takes the mailbox's bytes in order, in pieces of any size, and the places where each message
// file's text begins; memory stays bounded however long the mailbox or its lines are.
class MailboxCheck {
 public:
  static constexpr std::size_t kListed = 10;

  // The text of the message file `name` begins with the next byte fed (normally at the start of
  // a line; if not, the line in progress counts as the file's first line).
  void BeginFile(std::string name);
  // The next bytes of the mailbox.
  void Feed(const char* data, std::size_t size);
  // Ends the check after the mailbox's last byte; an unfinished last line counts as a line.
  MailboxCheckResult Finish();

 private:
  // Long enough for any separator line with a sane sender; the rest of a longer line is not kept.
  static constexpr std::size_t kKeptLength = 1024;

  void EndLine();
  void EndFile();
  void Add(FindingList& list, FileFinding finding);

  MailboxCheckResult m_result;
  // The line in progress: its first bytes, and its length.
  std::string m_line;
  std::uint64_t m_lineLength = 0;
  bool m_endsInCr = false;
  bool m_atMailboxStart = true;
  bool m_previousLineEmpty = false;
  // The file in progress.
  bool m_inFile = false;
  std::string m_name;
  std::int64_t m_lineNumber = 0;
  bool m_merges = false;
  std::int64_t m_firstEveryReaderSplit = 0;
  std::int64_t m_firstLooseSplit = 0;
};

// The report, one line per element: the message counts, the lists (each only when not empty, at
// most kListed names and the rest counted) and the verdict, "check: every file is one message" or
// "check: N files will not come out as one message each".
std::vector<std::string> CheckReportLines(const MailboxCheckResult& result);

}  // namespace msg2mbx
