#include "mailbox_check.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace msg2mbx {

namespace {

constexpr std::string_view kFromPrefix = "From ";

// tests/readers/ runs every program named here but Thunderbird and Alpine, which cannot be driven
// headless there; their rules are those the project measured on them once.
const std::array<ProfileInfo, kProfileCount> kProfiles = {{
    {ReaderProfile::kThunderbird, "thunderbird", "Thunderbird", "Thunderbird 153", true},
    {ReaderProfile::kMutt, "mutt", "Mutt", "Mutt 2.2.12", true},
    {ReaderProfile::kNeoMutt, "neomutt", "NeoMutt", "NeoMutt 20220429, Alpine 2.26", true},
    {ReaderProfile::kDovecot, "dovecot", "Dovecot",
     "Dovecot 2.3.19.1, and every IMAP client it serves", true},
    {ReaderProfile::kPython, "python", "Python", "Python 3.11 mailbox.mbox", true},
    {ReaderProfile::kRfc4155, "rfc4155", "s-nail", "s-nail 14.9.24 with mbox-rfc4155", false},
    {ReaderProfile::kFormail, "formail", "formail", "formail -s of procmail 3.22", false},
    {ReaderProfile::kMailutils, "mailutils", "mailutils", "GNU mailutils 3.15", false},
}};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[i]) != Lower(word[i])) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One of `names` (three letters each), in any letter case, at the start of `text`.
template <std::size_t N>
bool NameAt(std::string_view text, const std::array<std::string_view, N>& names,
            bool exactCase = false) {
  for (std::string_view name : names) {
    if (exactCase ? text.substr(0, 3) == name : StartsWithNoCase(text, name)) return true;
  }
  return false;
}

void SkipSpaces(std::string_view& text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
}

// Past the word at the start of `text` and the white space after it.
void NextWord(std::string_view& text) {
  while (!text.empty() && !IsSpace(text.front())) text.remove_prefix(1);
  SkipSpaces(text);
}

// What sscanf's "%d" takes: white space, a sign, one digit or more.
bool ScanInt(std::string_view& text) {
  SkipSpaces(text);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty() || !IsDigit(text.front())) return false;
  while (!text.empty() && IsDigit(text.front())) text.remove_prefix(1);
  return true;
}

// Exactly `n` digits.
bool Digits(std::string_view& text, std::size_t n) {
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!IsDigit(text[i])) return false;
  }
  text.remove_prefix(n);
  return true;
}

bool Char(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// Mutt 2.2.12 (and NeoMutt 20220429, which takes no numeric time zone before the year and the
// day only padded to two characters): "From ",
// an optional return path, then a weekday and month name, any day number, a time "h:m" or
// "h:m:s", up to two time zone words and any year number; white space between them of any
// length, and nothing checked after the year. Measured: "From Mon Jan  6 09:14:02 2003" (no
// sender), day 32, hour 25 and year 03 are taken; no weekday, "Mon," (an RFC 2822 date) and no
// date are not.
bool IsMuttSeparator(std::string_view line, bool neoMutt) {
  const bool zoneBeforeYear = !neoMutt;
  const auto isDayName = [](std::string_view text) {
    return text.size() > 3 && IsSpace(text[3]) && NameAt(text, kDays);
  };
  std::string_view s = line;
  NextWord(s);  // "From"
  if (s.empty()) return false;
  if (!isDayName(s)) {
    // The return path, which may hold white space inside quotes.
    bool quoted = false;
    while (!s.empty() && (quoted || !IsSpace(s.front()))) {
      if (s.front() == '\\' && s.size() > 1) {
        s.remove_prefix(1);
      } else if (s.front() == '"') {
        quoted = !quoted;
      }
      s.remove_prefix(1);
    }
    SkipSpaces(s);
    if (!isDayName(s)) return false;
  }
  NextWord(s);
  if (s.empty()) return false;
  if (isDayName(s)) {  // a sender named like a weekday
    NextWord(s);
    if (s.empty()) return false;
  }
  if (!NameAt(s, kMonths)) return false;
  if (!zoneBeforeYear) {
    // NeoMutt takes the day only as two characters: " 6" or "06" (measured: "Jan 6" is not taken).
    const std::string_view day = s.substr(3, 4);
    const bool padded = day.size() == 4 && day[0] == ' ' && day[3] == ' ' && IsDigit(day[2]) &&
                        (day[1] == ' ' || IsDigit(day[1]));
    if (!padded) return false;
  }
  NextWord(s);
  if (s.empty() || !ScanInt(s)) return false;
  NextWord(s);
  if (s.empty()) return false;
  std::string_view time = s;
  if (!ScanInt(time) || !Char(time, ':') || !ScanInt(time)) return false;
  NextWord(s);
  if (s.empty()) return false;
  if (IsAlpha(s.front()) || s.front() == '+' || s.front() == '-') {
    if (!zoneBeforeYear && !IsAlpha(s.front())) return false;
    NextWord(s);
    if (s.empty()) return false;
    if (IsAlpha(s.front())) {
      NextWord(s);
      if (s.empty()) return false;
    }
  }
  return ScanInt(s);
}

// Dovecot 2.3.19.1: "From ", a sender (no space in it, unless quoted), spaces, then four bytes
// taken as the weekday, and either "Mmm dd hh:mm[:ss] [zone] yyyy" (the day padded with a space
// or two digits) or "d Mmm yyyy hh:mm[:ss]" (an RFC 2822 date after "Www,"); nothing checked
// after that. Measured: no sender, no weekday and a year of two digits are not taken.
bool IsDovecotSeparator(std::string_view line) {
  std::string_view s = line.substr(kFromPrefix.size());
  if (!s.empty() && s.front() == '"') {
    const std::size_t quote = s.find('"', 1);
    if (quote == std::string_view::npos) return false;
    s.remove_prefix(quote + 1);
  }
  const std::size_t space = s.find(' ');
  if (space == std::string_view::npos) return false;
  s.remove_prefix(space);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (s.size() < 4) return false;
  s.remove_prefix(4);  // the weekday
  const bool asctime = NameAt(s, kMonths);
  if (asctime) {
    s.remove_prefix(3);
    if (!Char(s, ' ')) return false;
    if (Char(s, ' ')) {
      if (!Digits(s, 1)) return false;
    } else if (!Digits(s, 2) && !Digits(s, 1)) {
      return false;
    }
    if (!Char(s, ' ')) return false;
  } else {
    s.remove_prefix(std::min<std::size_t>(1, s.size()));
    if (!Digits(s, 2) && !Digits(s, 1)) return false;
    if (!Char(s, ' ') || !NameAt(s, kMonths)) return false;
    s.remove_prefix(3);
    if (!Char(s, ' ') || !Digits(s, 4) || !Char(s, ' ')) return false;
  }
  if (!Digits(s, 2) || !Char(s, ':') || !Digits(s, 2)) return false;
  if (Char(s, ':') && !Digits(s, 2)) return false;
  if (!asctime) return true;
  Char(s, ' ');
  // Time zones before the year: a name ("EEST") or an offset ("+0300").
  for (int zone = 0;
       zone < 2 && !s.empty() && (IsAlpha(s.front()) || s.front() == '+' || s.front() == '-');
       ++zone) {
    while (!s.empty() && s.front() != ' ') s.remove_prefix(1);
    Char(s, ' ');
  }
  return Digits(s, 4);
}

// s-nail 14.9.24 with mbox-rfc4155: "From ", a sender, spaces, "Www Mmm dd hh:mm[:ss] yyyy" with
// the names as written there and any digits, then nothing but an optional offset " +hhmm".
// Measured: "remote from ..." after the year, a zone before it, and no sender are not taken.
bool IsRfc4155Separator(std::string_view line) {
  std::string_view s = line.substr(kFromPrefix.size());
  const std::size_t space = s.find(' ');
  if (space == 0 || space == std::string_view::npos) return false;
  s.remove_prefix(space);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (!NameAt(s, kDays, true)) return false;
  s.remove_prefix(3);
  if (!Char(s, ' ') || !NameAt(s, kMonths, true)) return false;
  s.remove_prefix(3);
  if (!Char(s, ' ')) return false;
  Char(s, ' ');
  if (!Digits(s, 2) && !Digits(s, 1)) return false;
  if (!Char(s, ' ') || !Digits(s, 2) || !Char(s, ':') || !Digits(s, 2)) return false;
  if (Char(s, ':') && !Digits(s, 2)) return false;
  if (!Char(s, ' ') || !Digits(s, 4)) return false;
  if (s.empty()) return true;
  return Char(s, ' ') && (Char(s, '+') || Char(s, '-')) && Digits(s, 4) && s.empty();
}

// formail -s (procmail 3.22) and mailutils 3.15: a "From " line that holds a time ("09:14").
// Measured only in outline: every dated form was taken, "From a@b" and "From here on" were not.
bool IsFormailSeparator(std::string_view line) {
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    if (line[i] == ':' && IsDigit(line[i - 1]) && IsDigit(line[i + 1])) return true;
  }
  return false;
}

// Whether the profile needs an empty line before a separator, and which lines count as empty.
enum class EmptyLineRule { kNone, kEmptyOrCr, kOnlyLf };

EmptyLineRule EmptyLineRuleOf(ReaderProfile profile) {
  switch (profile) {
    case ReaderProfile::kRfc4155:
      return EmptyLineRule::kEmptyOrCr;  // s-nail takes "\r\n" as an empty line
    case ReaderProfile::kFormail:
    case ReaderProfile::kMailutils:
      return EmptyLineRule::kOnlyLf;  // measured: every CR LF mailbox is one message
    default:
      return EmptyLineRule::kNone;  // measured: a separator right after a text's last line splits
  }
}

}  // namespace

const std::array<ProfileInfo, kProfileCount>& Profiles() { return kProfiles; }

const ProfileInfo& Info(ReaderProfile profile) {
  return kProfiles[static_cast<std::size_t>(profile)];
}

std::optional<ReaderProfile> ProfileByKey(std::string_view key) {
  for (const ProfileInfo& info : kProfiles) {
    if (info.key == key) return info.profile;
  }
  return std::nullopt;
}

bool IsSeparatorLine(ReaderProfile profile, std::string_view line) {
  if (line.substr(0, kFromPrefix.size()) != kFromPrefix) return false;
  switch (profile) {
    case ReaderProfile::kThunderbird:  // what follows decides (see DecideFor)
    case ReaderProfile::kPython:       // Python 3.11.2: every line beginning with "From "
      return true;
    case ReaderProfile::kMutt:
      return IsMuttSeparator(line, false);
    case ReaderProfile::kNeoMutt:
      return IsMuttSeparator(line, true);
    case ReaderProfile::kDovecot:
      return IsDovecotSeparator(line);
    case ReaderProfile::kRfc4155:
      return IsRfc4155Separator(line);
    case ReaderProfile::kFormail:
    case ReaderProfile::kMailutils:
      return IsFormailSeparator(line);
  }
  return false;
}

bool IsHeaderLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] > ' ' && line[i] < 127 && line[i] != ':') ++i;
  return i > 0 && i < line.size() && line[i] == ':';
}

void MailboxCheck::BeginFile(std::string name) {
  EndFile();
  m_names.push_back(std::move(name));
  ++m_files;
  m_lineNumber = 0;
}

void MailboxCheck::EndFile() {
  if (m_files == 0 || m_lineNumber != 0) return;
  // No line of the mailbox belongs to it: no message in any program.
  for (ProfileState& state : m_profiles) {
    FindingList& list = state.result.byOutcome[static_cast<std::size_t>(FileOutcome::kNoText)];
    ++list.count;
    if (list.listed.size() < kListed) {
      list.listed.push_back({m_names.back(), 0, FileOutcome::kNoText, LineProblem::kNoText});
    }
    ++state.result.filesNotOneMessage;
  }
}

void MailboxCheck::Feed(const char* data, std::size_t size) {
  const char* const end = data + size;
  while (data != end) {
    const char* lineFeed = static_cast<const char*>(std::memchr(data, '\n', end - data));
    const char* pieceEnd = lineFeed != nullptr ? lineFeed : end;
    const std::size_t pieceSize = static_cast<std::size_t>(pieceEnd - data);
    if (m_line.size() < kKeptLength) {
      m_line.append(data, std::min(pieceSize, kKeptLength - m_line.size()));
    }
    if (pieceSize > 0) m_endsInCr = pieceEnd[-1] == '\r';
    m_lineLength += pieceSize;
    if (lineFeed == nullptr) break;
    EndLine();
    data = lineFeed + 1;
  }
}

MailboxCheckResult MailboxCheck::Finish() {
  if (m_lineLength > 0) EndLine();
  EndFile();
  while (!m_window.empty()) DecideFirst();
  MailboxCheckResult result;
  result.files = m_files;
  for (std::size_t p = 0; p < kProfileCount; ++p) {
    ProfileState& state = m_profiles[p];
    CloseFile(state);
    // Dovecot 2.3.19.1 fails to open ("Internal error", "Couldn't get body size") a mailbox whose
    // last message has no header lines, unless the mailbox ends with an empty line.
    if (kProfiles[p].profile == ReaderProfile::kDovecot && state.result.refusal == Refusal::kNone &&
        state.lastHeaderless && !m_lastLineEmpty) {
      state.result.refusal = Refusal::kWillNotOpen;
      state.result.refusalCause = state.lastSeparator;
      state.result.refusalCause.why = LineProblem::kHeaderlessLast;
    }
    if (state.result.refusal != Refusal::kNone) {
      state.result.messages = 0;
      state.result.filesNotOneMessage = m_files;
    }
    result.profiles[p] = std::move(state.result);
  }
  return result;
}

void MailboxCheck::EndLine() {
  // The CR of a CR LF belongs to the line end, not to the line.
  std::string_view text = m_line;
  if (m_endsInCr && m_lineLength <= kKeptLength) text.remove_suffix(1);
  Line line;
  line.file = m_files - 1;
  line.number = m_files > 0 ? ++m_lineNumber : 0;
  line.first = m_atMailboxStart;
  line.from = text.substr(0, kFromPrefix.size()) == kFromPrefix;
  line.empty = m_lineLength == (m_endsInCr ? 1u : 0u);
  line.lfEmpty = m_lineLength == 0;
  line.endsInCr = m_endsInCr;
  line.remoteFrom = text.find(" remote from ") != std::string_view::npos;
  line.header = IsHeaderLine(text);
  if (line.from) {
    for (std::size_t p = 0; p < kProfileCount; ++p) {
      const ReaderProfile profile = kProfiles[p].profile;
      const bool shortReader = profile == ReaderProfile::kMutt ||
                               profile == ReaderProfile::kNeoMutt ||
                               profile == ReaderProfile::kDovecot;
      line.form[p] = IsSeparatorLine(
          profile, shortReader ? text.substr(0, MailboxCheck::kShortReaderLength) : text);
    }
  }
  m_window.push_back(line);
  if (m_window.size() == 3) DecideFirst();

  m_atMailboxStart = false;
  m_lastLineEmpty = line.empty;
  m_line.clear();
  m_lineLength = 0;
  m_endsInCr = false;
}

void MailboxCheck::DecideFirst() {
  const Line line = m_window.front();
  m_window.pop_front();
  const Line* next = m_window.size() > 0 ? &m_window[0] : nullptr;
  const Line* afterNext = m_window.size() > 1 ? &m_window[1] : nullptr;
  for (std::size_t p = 0; p < kProfileCount; ++p) {
    DecideFor(m_profiles[p], kProfiles[p].profile, line, next, afterNext);
  }
  // Names no longer needed: files before the earliest line still to be decided.
  const std::int64_t keepFrom = m_window.empty() ? m_files - 1 : m_window.front().file;
  while (m_firstName < keepFrom && !m_names.empty()) {
    m_names.pop_front();
    ++m_firstName;
  }
}

const std::string& MailboxCheck::NameOf(std::int64_t file) const {
  return m_names[static_cast<std::size_t>(file - m_firstName)];
}

void MailboxCheck::DecideFor(ProfileState& state, ReaderProfile profile, const Line& line,
                             const Line* next, const Line* afterNext) {
  ProfileResult& result = state.result;
  if (line.file != state.file.index) {
    CloseFile(state);
    state.file = PerFile{};
    state.file.index = line.file;
  }
  const EmptyLineRule emptyRule = EmptyLineRuleOf(profile);
  const bool emptyBefore = line.first || emptyRule == EmptyLineRule::kNone || state.previousEmpty;
  const std::size_t p = static_cast<std::size_t>(profile);
  bool headersAfter = true;
  switch (profile) {
    case ReaderProfile::kThunderbird:
      // Thunderbird 153 (its folder parser, driven headless once): a "From " line starts a message
      // when the two lines after it are header lines; neither a date nor an empty line is needed.
      headersAfter = next != nullptr && next->header && afterNext != nullptr && afterNext->header;
      break;
    case ReaderProfile::kRfc4155:
      // s-nail 14.9.24 shows no message whose separator is followed by an empty line.
      headersAfter = next != nullptr && !next->empty;
      break;
    case ReaderProfile::kFormail:
    case ReaderProfile::kMailutils:
      headersAfter = next != nullptr && next->header;
      break;
    default:
      break;
  }
  const bool separator = line.form[p] && emptyBefore && headersAfter;
  const LineProblem why = !line.from      ? LineProblem::kNoFromLine
                          : !line.form[p] ? LineProblem::kNotSeparatorForm
                          : !emptyBefore  ? LineProblem::kNoEmptyLineBefore
                                          : LineProblem::kNoHeadersAfter;

  if (line.first && !separator) {
    // What each program does with a mailbox that does not begin with a separator.
    Refusal refusal = Refusal::kNone;
    LineProblem cause = why;
    switch (profile) {
      case ReaderProfile::kMutt:
      case ReaderProfile::kNeoMutt:
        // "... is not a mailbox"; with a "From " line first, the text up to the first separator
        // is dropped.
        if (!line.from) refusal = Refusal::kWillNotOpen;
        break;
      case ReaderProfile::kDovecot:  // "Mailbox isn't a valid mbox file"
        refusal = Refusal::kWillNotOpen;
        break;
      case ReaderProfile::kThunderbird:
        refusal = Refusal::kShowsNothing;
        break;
      case ReaderProfile::kMailutils:  // "could not create mailbox"
        if (!line.form[static_cast<std::size_t>(profile)]) refusal = Refusal::kWillNotOpen;
        break;
      default:
        break;
    }
    if (refusal != Refusal::kNone && result.refusal == Refusal::kNone) {
      result.refusal = refusal;
      result.refusalCause = {line.file >= 0 ? NameOf(line.file) : std::string(), line.number,
                             FileOutcome::kDropped, cause};
    }
  }
  // mailutils 3.15 refuses a mailbox whose first line ends in CR LF (the CR spoils the date),
  // unless the date is followed by " remote from ..." (measured).
  if (line.first && profile == ReaderProfile::kMailutils && line.from && line.endsInCr &&
      !line.remoteFrom && result.refusal == Refusal::kNone) {
    result.refusal = Refusal::kWillNotOpen;
    result.refusalCause = {line.file >= 0 ? NameOf(line.file) : std::string(), line.number,
                           FileOutcome::kDropped, LineProblem::kCrAtFirstLineEnd};
  }
  // formail shows the text before the first separator as a message of its own.
  const bool starts = separator || (line.first && profile == ReaderProfile::kFormail);

  if (starts) {
    ++result.messages;
    state.started = true;
    state.lastHeaderless = next != nullptr && next->empty;
    if (line.file >= 0)
      state.lastSeparator = {NameOf(line.file), line.number, FileOutcome::kSplit,
                             LineProblem::kSeparatorInside};
  }
  if (line.file >= 0 && !state.file.finding) {
    const std::string& name = NameOf(line.file);
    if (line.number == 1 && !starts) {
      state.file.finding = {name, 1, state.started ? FileOutcome::kMerged : FileOutcome::kDropped,
                            why};
    } else if (line.number > 1 && starts) {
      state.file.finding = {name, line.number, FileOutcome::kSplit, LineProblem::kSeparatorInside};
    }
  }
  state.previousEmpty = emptyRule == EmptyLineRule::kOnlyLf ? line.lfEmpty : line.empty;
}

void MailboxCheck::CloseFile(ProfileState& state) {
  if (state.file.index < 0 || !state.file.finding) return;
  FileFinding& finding = *state.file.finding;
  FindingList& list = state.result.byOutcome[static_cast<std::size_t>(finding.outcome)];
  ++list.count;
  if (list.listed.size() < kListed) list.listed.push_back(std::move(finding));
  ++state.result.filesNotOneMessage;
  state.file.finding.reset();
}

// The report.

namespace {

std::string ProblemText(LineProblem why) {
  switch (why) {
    case LineProblem::kNoFromLine:
      return "does not begin with \"From \"";
    case LineProblem::kNotSeparatorForm:
      return "begins with \"From \", but is no separator line here (sender and date)";
    case LineProblem::kNoEmptyLineBefore:
      return "is a separator line, but not after an empty line";
    case LineProblem::kNoHeadersAfter:
      return "begins with \"From \", but the lines after it are not header lines";
    case LineProblem::kSeparatorInside:
      return "is a separator line";
    case LineProblem::kHeaderlessLast:
      return "begins the last message, which has no header lines, and the mailbox does not end "
             "with an empty line";
    case LineProblem::kCrAtFirstLineEnd:
      return "ends in CR LF";
    case LineProblem::kNoText:
      break;
  }
  return {};
}

std::string OutcomeText(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::kDropped:
      return "MAIL LOST: texts before the first message, not shown at all";
    case FileOutcome::kMerged:
      return "merged into the message before";
    case FileOutcome::kSplit:
      return "split into more than one message";
    case FileOutcome::kNoText:
      return "no text in the mailbox, no message at all";
  }
  return {};
}

std::string WhatHappens(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::kDropped:
      return "dropped";
    case FileOutcome::kMerged:
      return "merged into the message before";
    case FileOutcome::kSplit:
      return "split here";
    case FileOutcome::kNoText:
      break;
  }
  return {};
}

std::string FindingText(const FileFinding& finding) {
  if (finding.outcome == FileOutcome::kNoText) return "  " + finding.name;
  return "  " + finding.name + ": line " + std::to_string(finding.line) + " " +
         ProblemText(finding.why) + " (" + WhatHappens(finding.outcome) + ")";
}

std::string Names(const std::vector<ReaderProfile>& profiles) {
  std::string text;
  for (const ReaderProfile profile : profiles) {
    if (!text.empty()) text += ", ";
    text += std::string(Info(profile).key) + " (" + std::string(Info(profile).programs) + ")";
  }
  return text;
}

std::string Plural(std::int64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void AddBlock(std::vector<std::string>& lines, const std::vector<ReaderProfile>& profiles,
              const ProfileResult& result, bool judged, std::int64_t files) {
  const std::string head = "check: " + Names(profiles) + (judged ? "" : " [not judged]") + ": ";
  if (result.refusal != Refusal::kNone) {
    const FileFinding& cause = result.refusalCause;
    const std::string where = cause.name.empty()
                                  ? "the mailbox's first line"
                                  : "line " + std::to_string(cause.line) + " of " + cause.name;
    lines.push_back(head + "MAIL LOST: " +
                    (result.refusal == Refusal::kWillNotOpen ? "the mailbox will not open"
                                                             : "the mailbox shows no message") +
                    ", not one of its " + Plural(files, "file", "files") + ": " + where + " " +
                    ProblemText(cause.why));
    return;
  }
  std::string summary = head + Plural(result.messages, "message", "messages");
  if (result.filesNotOneMessage == 0) {
    summary += ", one for each file";
  } else {
    summary += "; " + Plural(result.filesNotOneMessage, "file does", "files do") +
               " not come out as one message";
  }
  lines.push_back(summary);
  for (std::size_t o = 0; o < result.byOutcome.size(); ++o) {
    const FindingList& list = result.byOutcome[o];
    if (list.count == 0) continue;
    lines.push_back("check:   " + OutcomeText(static_cast<FileOutcome>(o)) + ": " +
                    Plural(list.count, "file", "files"));
    for (const FileFinding& finding : list.listed) lines.push_back(FindingText(finding));
    const std::int64_t rest = list.count - static_cast<std::int64_t>(list.listed.size());
    if (rest > 0) lines.push_back("  and " + std::to_string(rest) + " more");
  }
}

bool Contains(const std::vector<ReaderProfile>& profiles, ReaderProfile profile) {
  return std::find(profiles.begin(), profiles.end(), profile) != profiles.end();
}

}  // namespace

bool EveryFileOneMessage(const MailboxCheckResult& result,
                         const std::vector<ReaderProfile>& judged) {
  return std::all_of(judged.begin(), judged.end(),
                     [&](ReaderProfile profile) { return result.Of(profile).Clean(); });
}

std::vector<ReaderProfile> DefaultJudgedProfiles() {
  std::vector<ReaderProfile> judged;
  for (const ProfileInfo& info : Profiles()) {
    if (info.judgedByDefault) judged.push_back(info.profile);
  }
  return judged;
}

std::vector<std::string> CheckReportLines(const MailboxCheckResult& result,
                                          const std::vector<ReaderProfile>& judged) {
  std::vector<std::string> lines;
  lines.push_back("check: message files: " + std::to_string(result.files));

  // A line that says at once where mail is lost in the judged programs.
  std::vector<std::string> lost;
  const auto profilesWith = [&](auto&& predicate) {
    std::vector<ReaderProfile> found;
    for (const ProfileInfo& info : Profiles()) {
      if (Contains(judged, info.profile) && predicate(result.Of(info.profile))) {
        found.push_back(info.profile);
      }
    }
    return found;
  };
  const auto keys = [](const std::vector<ReaderProfile>& profiles) {
    std::string text;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      if (i > 0) text += i + 1 == profiles.size() ? " and " : ", ";
      text += Info(profiles[i]).name;
    }
    return text;
  };
  const auto notOpened =
      profilesWith([](const ProfileResult& r) { return r.refusal == Refusal::kWillNotOpen; });
  const auto showsNothing =
      profilesWith([](const ProfileResult& r) { return r.refusal == Refusal::kShowsNothing; });
  const auto drops = profilesWith([](const ProfileResult& r) {
    return r.refusal == Refusal::kNone && r.Of(FileOutcome::kDropped).count > 0;
  });
  if (!notOpened.empty()) lost.push_back("the mailbox will not open in " + keys(notOpened));
  if (!showsNothing.empty()) lost.push_back("it shows no message in " + keys(showsNothing));
  for (const ReaderProfile profile : drops) {
    lost.push_back(keys({profile}) + " drops the text of " +
                   Plural(result.Of(profile).Of(FileOutcome::kDropped).count, "file", "files"));
  }
  if (!lost.empty()) {
    std::string line = "check: MAIL WILL BE LOST: ";
    for (std::size_t i = 0; i < lost.size(); ++i) line += (i > 0 ? "; " : "") + lost[i];
    lines.push_back(line);
  }

  // One block for each set of profiles with the same results: judged ones first.
  for (const bool judgedPass : {true, false}) {
    std::array<bool, kProfileCount> done{};
    for (std::size_t p = 0; p < kProfileCount; ++p) {
      const ReaderProfile profile = Profiles()[p].profile;
      if (done[p] || Contains(judged, profile) != judgedPass) continue;
      std::vector<ReaderProfile> same;
      for (std::size_t q = p; q < kProfileCount; ++q) {
        const ReaderProfile other = Profiles()[q].profile;
        if (!done[q] && Contains(judged, other) == judgedPass &&
            result.profiles[q] == result.profiles[p]) {
          same.push_back(other);
          done[q] = true;
        }
      }
      AddBlock(lines, same, result.profiles[p], judgedPass, result.files);
    }
  }

  std::int64_t worst = 0;
  for (const ReaderProfile profile : judged) {
    worst = std::max(worst, result.Of(profile).filesNotOneMessage);
  }
  if (EveryFileOneMessage(result, judged)) {
    lines.push_back("check: every file is one message");
  } else {
    lines.push_back("check: " + Plural(worst, "file", "files") +
                    " will not come out as one message each");
  }
  return lines;
}

}  // namespace msg2mbx
