#pragma once

// Reads a mailbox the way real mail programs do and tells, for each of them, how many messages it
// will show and which message files' texts will not come out as one message of their own.
//
// Every program splits the mailbox into lines at LF (a CR before the LF is part of the line end)
// and starts a message at a separator line, a line beginning with "From ". What else makes a
// separator, and what happens to text before the first one, differs between programs; each
// profile below holds the rules of one family, as measured on the programs and versions it names
// (tests/readers/ runs those programs on a table of mailboxes and compares). The export adds
// nothing between files, so a file's text is one message in a profile when its first line is a
// separator there and no later line is.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader_profiles.h"

namespace msg2mbx {

// Why a line is, or is not, a separator where it matters.
enum class LineProblem {
  kNoFromLine,           // it does not begin with "From "
  kNotSeparatorForm,     // it begins with "From ", but the rest is not a separator's form there
  kNoEmptyLineBefore,    // a separator's form, but the line before it is not empty
  kNoHeadersAfter,       // a separator's form, but the lines after it are not header lines
  kInHeaderBlock,        // it comes inside a message's header block, before the empty line
  kHeaderBlockUnended,   // it would begin the last message, but no empty line ends its headers
  kSeparatorInside,      // a later line of the text is a separator there
  kRightAfterSeparator,  // a separator's form, but right after another separator line
  kOnlyMessageUnended,   // it begins the only message, and no line after it is empty
  kHeaderlessLast,       // the last message has no header lines, nor the mailbox an empty last line
  kCrAtFirstLineEnd,     // the mailbox's first line ends in CR LF
  kNotAsciiAroundColon,  // a header line with bytes that are not ASCII before and after its colon
  kNoText,               // the file put no text into the mailbox
};

// What a profile's programs make of a file's text, worst first.
enum class FileOutcome {
  kDropped,  // it comes before the mailbox's first message and is not shown at all
  kMerged,   // it becomes part of the message before
  kSplit,    // it becomes two or more messages
  kNoText,   // it put no text into the mailbox: no message at all
};

struct FileFinding {
  std::string name;
  std::int64_t line = 0;  // the first offending line, from 1 within the file's text; 0: no text
  FileOutcome outcome = FileOutcome::kMerged;
  LineProblem why = LineProblem::kNoFromLine;
  bool operator==(const FileFinding& other) const {
    return name == other.name && line == other.line && outcome == other.outcome && why == other.why;
  }
};

// The files of one outcome: how many, and the first few of them.
struct FindingList {
  std::int64_t count = 0;
  std::vector<FileFinding> listed;  // at most MailboxCheck::kListed, in mailbox order
  bool operator==(const FindingList& other) const {
    return count == other.count && listed == other.listed;
  }
};

// When a profile's programs will not show the mailbox at all.
enum class Refusal {
  kNone,
  kWillNotOpen,   // the program refuses to open it
  kShowsNothing,  // it opens it and shows no message
};

struct ProfileResult {
  std::int64_t messages = 0;  // what the program shows; 0 when it refuses the mailbox
  Refusal refusal = Refusal::kNone;
  FileFinding refusalCause;              // the file and line that make it refuse, when it does
  std::array<FindingList, 4> byOutcome;  // indexed by FileOutcome
  std::int64_t filesNotOneMessage = 0;   // files with any finding, each counted once
  // A line on which the program may never end, depending on what the mailbox does not tell (the
  // locale it runs in); the count above holds where it does end.
  std::optional<FileFinding> mayNotEnd;
  bool operator==(const ProfileResult& other) const {
    return messages == other.messages && refusal == other.refusal &&
           refusalCause == other.refusalCause && byOutcome == other.byOutcome &&
           filesNotOneMessage == other.filesNotOneMessage && mayNotEnd == other.mayNotEnd;
  }
  const FindingList& Of(FileOutcome outcome) const {
    return byOutcome[static_cast<std::size_t>(outcome)];
  }
  // Whether every file comes out as one message of its own.
  bool Clean() const { return refusal == Refusal::kNone && filesNotOneMessage == 0; }
};

struct MailboxCheckResult {
  std::int64_t files = 0;
  std::array<ProfileResult, kProfileCount> profiles;
  const ProfileResult& Of(ReaderProfile profile) const {
    return profiles[static_cast<std::size_t>(profile)];
  }
};

// Takes the mailbox's bytes in order, in pieces of any size, and the places where each message
// file's text begins; memory stays bounded however long the mailbox or its lines are.
class MailboxCheck {
 public:
  static constexpr std::size_t kListed = 10;
  // How much of a line is looked at: s-nail 14.9.24 takes a separator whose sender is 9,000 bytes
  // long; Python needs only "From ".
  static constexpr std::size_t kKeptLength = 64 * 1024;
  // Mutt 2.2.12, NeoMutt 20220429 and Dovecot 2.3.19.1 take a separator whose sender is 4,100
  // bytes long and miss one of 9,000: they look at a line's first 8 KiB only.
  static constexpr std::size_t kShortReaderLength = 8191;
  // The most lines held undecided after a "From " line while its header lines are looked for.
  static constexpr std::size_t kMaxWindow = 256;

  // The text of the message file `name` begins with the next byte fed (normally at the start of
  // a line; if not, the line in progress counts as the file's first line).
  void BeginFile(std::string name);
  // The next bytes of the mailbox.
  void Feed(const char* data, std::size_t size);
  // Ends the check after the mailbox's last byte; an unfinished last line counts as a line.
  MailboxCheckResult Finish();

 private:
  // What the profiles need to know of one line.
  struct Line {
    std::int64_t file = -1;  // index of its file, -1 before the first file
    std::int64_t number = 0;
    bool first = false;  // the mailbox's first line
    bool from = false;
    bool empty = false;    // empty, or a lone CR
    bool lfEmpty = false;  // nothing at all between the LFs
    bool endsInCr = false;
    bool colon = false;                 // a colon anywhere in it
    bool highBytesAroundColon = false;  // bytes of 0x80 or more before and after its first colon
    bool fieldName = false;   // printable characters up to a colon, none at all counting too
    bool folded = false;      // it begins with a space or a tab
    bool colonFirst = false;  // a colon comes before any space or tab in it
    bool quotedFrom = false;  // it begins with ">From "
    bool blank = false;       // nothing but CR bytes in it, or nothing at all
    bool thunderbirdHeadersAfter = false;
    bool snailHeaderAfter = false;  // s-nail's: a line with a colon follows it (SnailHeaderAfter)
    bool crSpoilsForm = false;      // mailutils would take it without the CR before its LF
    FormailLine formail = FormailLine::kOther;
    bool quoteFirst = false;         // it begins with ">"
    bool formailFieldAfter = false;  // a known field follows it and the ">" lines after it
    std::array<bool, kProfileCount> form{};
  };
  // The lines held undecided, oldest first: a ring whose room is reused, as lines come and go
  // with every line of the mailbox.
  class LineWindow {
   public:
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    Line& operator[](std::size_t i) { return m_slots[(m_head + i) & (m_slots.size() - 1)]; }
    const Line& operator[](std::size_t i) const {
      return m_slots[(m_head + i) & (m_slots.size() - 1)];
    }
    Line& front() { return (*this)[0]; }
    const Line& front() const { return (*this)[0]; }
    // A line at the end, as Line{} makes it.
    Line& PushBack();
    void PopFront();

   private:
    std::vector<Line> m_slots = std::vector<Line>(16);  // a power of two
    std::size_t m_head = 0;
    std::size_t m_size = 0;
  };
  // The file whose lines a profile is deciding, and its first finding there.
  struct PerFile {
    std::int64_t index = -1;
    std::optional<FileFinding> finding;
  };
  struct ProfileState {
    ProfileResult result;
    bool previousEmpty = false;
    bool started = false;         // a message has begun
    bool lastHeaderless = false;  // the last message's separator is followed by an empty CR LF line
    bool inHeaders = false;       // within a message's header lines (Thunderbird, Mutt)
    bool headerStart = false;     // the line before was the message's separator
    bool awaitingFirst = true;    // only blank lines so far (Mutt, NeoMutt, formail)
    // formail: within a header (begun by a "From " line of the mailbox, or by a field), whose
    // last line was a "From " line or its ">" lines; whether the line before was empty up to its
    // LF, or the header's end.
    bool formailInHeader = false;
    bool formailHeaderFrom = false;
    bool formailAfterFrom = false;
    bool formailEmptyBefore = false;
    std::int64_t linesInMessage = 0;      // lines after the last message's separator
    std::int64_t emptiesInMessage = 0;    // empty ones among them
    std::int64_t lastSeparatorFile = -1;  // the file in which the last message began
    bool lastSeparatorFileFound = false;  // whether that file had a finding when it was closed
    FileFinding lastSeparator;
    PerFile file;
  };

  // A line has ended at an LF: `kept` is its first bytes (kKeptLength at most; a CR before the LF
  // among them), `length` its whole length.
  void EndLine(std::string_view kept, std::uint64_t length, bool endsInCr);
  // Ends the line in progress, held in m_line.
  void EndHeldLine();
  void EndFile();
  // Decides the window's first line in every profile, knowing the lines after it that it holds.
  void DecideFirst(bool atEnd);
  // Whether the window's first line can be decided with the lines after it that it holds.
  bool FirstDecidable() const;
  static void FormailSeparator(const ProfileState& state, const Line& line, bool& separator,
                               LineProblem& why);
  static void FormailAfter(ProfileState& state, const Line& line);
  // Decides `line` in the profile, which is a constant, so that each profile's rules compile to
  // code of their own.
  template <ReaderProfile kProfile>
  void DecideFor(ProfileState& state, const Line& line, const Line* next);
  template <std::size_t... kIndex>
  void DecideForEach(const Line& line, const Line* next, std::index_sequence<kIndex...>);
  void CloseFile(ProfileState& state);
  const std::string& NameOf(std::int64_t file) const;

  std::int64_t m_files = 0;
  // The names of the files that a line still to be decided may belong to, from m_firstName on.
  std::deque<std::string> m_names;
  std::int64_t m_firstName = 0;
  // Lines fed but not yet decided: three, or up to kMaxWindow while a "From " line's header
  // lines are looked for past folded ones.
  LineWindow m_window;
  bool m_atMailboxStart = true;
  bool m_lastLineEmpty = false;
  std::array<ProfileState, kProfileCount> m_profiles;
  // The line in progress where it began in an earlier piece: its first bytes, and its length.
  std::string m_line;
  std::uint64_t m_lineLength = 0;
  bool m_endsInCr = false;
  std::int64_t m_lineNumber = 0;
};

// The profiles that decide the verdict unless others are asked for.
std::vector<ReaderProfile> DefaultJudgedProfiles();

// Whether every file is one message in each of the `judged` profiles.
bool EveryFileOneMessage(const MailboxCheckResult& result,
                         const std::vector<ReaderProfile>& judged);

}  // namespace msg2mbx
