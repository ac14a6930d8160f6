#include "mailbox_check.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace msg2mbx {

namespace {

constexpr std::string_view kFromPrefix = "From ";

// Whether the profile needs an empty line before a separator, and which lines count as empty.
enum class EmptyLineRule { kNone, kEmptyOrCr, kOnlyLf, kOnlyLfInBody };

constexpr EmptyLineRule EmptyLineRuleOf(ReaderProfile profile) {
  switch (profile) {
    case ReaderProfile::kRfc4155:
      return EmptyLineRule::kEmptyOrCr;  // s-nail takes "\r\n" as an empty line
    case ReaderProfile::kFormail:
      return EmptyLineRule::kOnlyLf;  // measured: every CR LF mailbox is one message
    case ReaderProfile::kMailutils:
      // mailutils 3.15: an LF alone, not the one that ends a message's header lines (measured:
      // "From ...\n\nFrom ...\n" is one message, "From ...\n\n\nFrom ...\n" two).
      return EmptyLineRule::kOnlyLfInBody;
    default:
      return EmptyLineRule::kNone;  // measured: a separator right after a text's last line splits
  }
}

}  // namespace

MailboxCheck::Line& MailboxCheck::LineWindow::PushBack() {
  if (m_size == m_slots.size()) {
    // Twice the room, the lines in order from the start.
    std::vector<Line> slots(m_slots.size() * 2);
    for (std::size_t i = 0; i < m_size; ++i) slots[i] = (*this)[i];
    m_slots = std::move(slots);
    m_head = 0;
  }
  Line& line = (*this)[m_size++];
  line = Line{};
  return line;
}

void MailboxCheck::LineWindow::PopFront() {
  m_head = (m_head + 1) & (m_slots.size() - 1);
  --m_size;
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
    // A line that lies whole in this piece is looked at where it is.
    if (lineFeed != nullptr && m_lineLength == 0) {
      EndLine(std::string_view(data, std::min(pieceSize, kKeptLength)), pieceSize,
              pieceSize > 0 && pieceEnd[-1] == '\r');
      data = lineFeed + 1;
      continue;
    }
    if (m_line.size() < kKeptLength) {
      m_line.append(data, std::min(pieceSize, kKeptLength - m_line.size()));
    }
    if (pieceSize > 0) m_endsInCr = pieceEnd[-1] == '\r';
    m_lineLength += pieceSize;
    if (lineFeed == nullptr) break;
    EndHeldLine();
    data = lineFeed + 1;
  }
}

void MailboxCheck::EndHeldLine() {
  EndLine(m_line, m_lineLength, m_endsInCr);
  m_line.clear();
  m_lineLength = 0;
  m_endsInCr = false;
}

MailboxCheckResult MailboxCheck::Finish() {
  if (m_lineLength > 0) EndHeldLine();
  EndFile();
  while (!m_window.empty()) DecideFirst(true);
  MailboxCheckResult result;
  result.files = m_files;
  for (std::size_t p = 0; p < kProfileCount; ++p) {
    ProfileState& state = m_profiles[p];
    // Thunderbird 153 makes no message of a last one whose header lines no empty line ends: its
    // text stays with the message before (by that one's size), or is not shown when none is.
    if (Profiles()[p].profile == ReaderProfile::kThunderbird && state.started && state.inHeaders &&
        state.result.refusal == Refusal::kNone) {
      --state.result.messages;
      FileFinding lost = state.lastSeparator;
      lost.outcome = state.result.messages > 0 ? FileOutcome::kMerged : FileOutcome::kDropped;
      lost.why = LineProblem::kHeaderBlockUnended;
      const bool current = state.file.index == state.lastSeparatorFile;
      if (lost.line > 1) {
        // The split there does not happen.
        if (current && state.file.finding && state.file.finding->line == lost.line) {
          state.file.finding.reset();
        }
      } else if (current) {
        if (!state.file.finding) state.file.finding = lost;
      } else if (!state.lastSeparatorFileFound) {
        FindingList& list = state.result.byOutcome[static_cast<std::size_t>(lost.outcome)];
        ++list.count;
        if (list.listed.size() < kListed) list.listed.push_back(std::move(lost));
        ++state.result.filesNotOneMessage;
      }
    }
    CloseFile(state);
    // Dovecot 2.3.19.1 fails to open ("Internal error", "Couldn't get body size") a mailbox whose
    // last message has no header lines and an empty CR LF line right after its separator, unless
    // another empty line (CR LF or LF alone) comes after that one (measured: after "\n\n", or
    // with an empty line later in the body, it opens).
    if (Profiles()[p].profile == ReaderProfile::kDovecot &&
        state.result.refusal == Refusal::kNone && state.lastHeaderless &&
        state.emptiesInMessage == 1 && !m_lastLineEmpty) {
      state.result.refusal = Refusal::kWillNotOpen;
      state.result.refusalCause = state.lastSeparator;
      state.result.refusalCause.why = LineProblem::kHeaderlessLast;
    }
    // Nor one whose only message has lines after its separator but no empty one among them.
    if (Profiles()[p].profile == ReaderProfile::kDovecot &&
        state.result.refusal == Refusal::kNone && state.result.messages == 1 &&
        state.linesInMessage > 0 && state.emptiesInMessage == 0) {
      state.result.refusal = Refusal::kWillNotOpen;
      state.result.refusalCause = state.lastSeparator;
      state.result.refusalCause.why = LineProblem::kOnlyMessageUnended;
    }
    if (state.result.refusal != Refusal::kNone) {
      state.result.messages = 0;
      state.result.filesNotOneMessage = m_files;
    }
    result.profiles[p] = std::move(state.result);
  }
  return result;
}

void MailboxCheck::EndLine(std::string_view kept, std::uint64_t length, bool endsInCr) {
  // The CR of a CR LF belongs to the line end, not to the line.
  std::string_view text = kept;
  if (endsInCr && length <= kKeptLength) text.remove_suffix(1);
  Line& line = m_window.PushBack();
  line.file = m_files - 1;
  line.number = m_files > 0 ? ++m_lineNumber : 0;
  line.first = m_atMailboxStart;
  line.from = text.substr(0, kFromPrefix.size()) == kFromPrefix;
  line.empty = length == (endsInCr ? 1u : 0u);
  line.lfEmpty = length == 0;
  line.endsInCr = endsInCr;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* const colon = static_cast<const char*>(std::memchr(begin, ':', text.size()));
  line.colon = colon != nullptr;
  if (colon != nullptr) {
    const auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    line.highBytesAroundColon =
        std::any_of(begin, colon, high) && std::any_of(colon + 1, end, high);
  }
  // The field name's bytes; where they stop, whether a colon comes before any space or tab.
  const char* stop = begin;
  while (stop != end && *stop > ' ' && *stop < 127 && *stop != ':') ++stop;
  line.fieldName = stop != end && *stop == ':';
  while (stop != end && *stop != ':' && *stop != ' ' && *stop != '\t') ++stop;
  line.colonFirst = stop != end && *stop == ':';
  line.folded = !text.empty() && (text.front() == ' ' || text.front() == '\t');
  line.quotedFrom = text.substr(0, 6) == ">From ";
  line.blank = text.find_first_not_of('\r') == std::string_view::npos;
  // formail reads a line with its CR.
  line.formail = FormailLineKind(kept);
  line.quoteFirst = !text.empty() && text.front() == '>';
  if (line.from) {
    for (std::size_t p = 0; p < kProfileCount; ++p) {
      const ReaderProfile profile = Profiles()[p].profile;
      const bool shortReader = profile == ReaderProfile::kMutt ||
                               profile == ReaderProfile::kNeoMutt ||
                               profile == ReaderProfile::kDovecot;
      // formail and mailutils read the CR before the LF as part of the line.
      const bool withCr =
          profile == ReaderProfile::kFormail || profile == ReaderProfile::kMailutils;
      line.form[p] =
          IsSeparatorLine(profile, withCr        ? kept
                                   : shortReader ? text.substr(0, MailboxCheck::kShortReaderLength)
                                                 : text);
    }
    const std::size_t mailutils = static_cast<std::size_t>(ReaderProfile::kMailutils);
    line.crSpoilsForm =
        line.endsInCr && !line.form[mailutils] && IsSeparatorLine(ReaderProfile::kMailutils, text);
  }
  m_atMailboxStart = false;
  m_lastLineEmpty = line.empty;
  while (FirstDecidable()) DecideFirst(false);
}

namespace {

// Thunderbird 153 (MboxParser in its folder scan) takes a "From " line after the first message's
// header block as a separator when the next line has the form of a header field, and the next
// after it and any folded lines too; where the mailbox ends before that, it takes it all the same.
// Returns nullopt while the window holds too few lines to tell.
template <typename Window>
std::optional<bool> ThunderbirdHeadersAfter(const Window& window, bool atEnd) {
  std::size_t i = 1;
  for (int field = 0; field < 2; ++field) {
    if (i >= window.size()) {
      if (atEnd || window.size() >= MailboxCheck::kMaxWindow) return true;
      return std::nullopt;
    }
    if (!window[i].fieldName) return false;
    ++i;
    while (field == 0 && i < window.size() && window[i].folded) ++i;
  }
  return true;
}

// s-nail 14.9.24 starts a message at a separator only once a line holding a colon follows it,
// past lines that begin with a space or a tab; an empty line, another line or the mailbox's end
// before that makes the separator part of the message before (measured on random stores).
// Returns nullopt while the window holds too few lines to tell.
template <typename Window>
std::optional<bool> SnailHeaderAfter(const Window& window, bool atEnd) {
  for (std::size_t i = 1; i < window.size(); ++i) {
    if (window[i].empty || (!window[i].colon && !window[i].folded)) return false;
    if (window[i].colon) return true;
  }
  if (atEnd) return false;
  if (window.size() >= MailboxCheck::kMaxWindow) return true;
  return std::nullopt;
}

constexpr std::size_t kRfc4155 = static_cast<std::size_t>(ReaderProfile::kRfc4155);

// formail -s (procmail 3.22) takes the ">" lines after a "From " line as part of it, and splits
// there only when the next line is a field whose name it knows (not another "From " line).
template <typename Window>
std::optional<bool> FormailFieldAfter(const Window& window, bool atEnd) {
  std::size_t i = 1;
  while (i < window.size() && window[i].quoteFirst) ++i;
  if (i >= window.size()) {
    if (atEnd || window.size() >= MailboxCheck::kMaxWindow) return false;
    return std::nullopt;
  }
  return window[i].formail == FormailLine::kKnownField;
}

}  // namespace

bool MailboxCheck::FirstDecidable() const {
  if (m_window.size() < 3) return false;
  const Line& front = m_window.front();
  return !front.from || (ThunderbirdHeadersAfter(m_window, false).has_value() &&
                         FormailFieldAfter(m_window, false).has_value() &&
                         (!front.form[kRfc4155] || SnailHeaderAfter(m_window, false).has_value()));
}

void MailboxCheck::DecideFirst(bool atEnd) {
  if (m_window.front().from) {
    m_window.front().thunderbirdHeadersAfter = ThunderbirdHeadersAfter(m_window, atEnd).value();
    m_window.front().formailFieldAfter = FormailFieldAfter(m_window, atEnd).value();
    m_window.front().snailHeaderAfter =
        m_window.front().form[kRfc4155] && SnailHeaderAfter(m_window, atEnd).value();
  }
  const Line* next = m_window.size() > 1 ? &m_window[1] : nullptr;
  DecideForEach(m_window.front(), next, std::make_index_sequence<kProfileCount>());
  m_window.PopFront();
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

// Profiles() lists the profiles in the order of ReaderProfile, as Info() takes them.
template <std::size_t... kIndex>
void MailboxCheck::DecideForEach(const Line& line, const Line* next,
                                 std::index_sequence<kIndex...>) {
  (DecideFor<static_cast<ReaderProfile>(kIndex)>(m_profiles[kIndex], line, next), ...);
}

template <ReaderProfile kProfile>
void MailboxCheck::DecideFor(ProfileState& state, const Line& line, const Line* next) {
  constexpr ReaderProfile profile = kProfile;
  ProfileResult& result = state.result;
  if (line.file != state.file.index) {
    CloseFile(state);
    state.file = PerFile{};
    state.file.index = line.file;
  }
  // Mutt and NeoMutt skip CR and LF bytes at the mailbox's start before they look for "From ",
  // formail LF bytes.
  bool first = line.first;
  if (profile == ReaderProfile::kMutt || profile == ReaderProfile::kNeoMutt) {
    first = state.awaitingFirst && !line.blank;
    if (first) state.awaitingFirst = false;
  } else if (profile == ReaderProfile::kFormail) {
    first = state.awaitingFirst && !line.lfEmpty;
    if (first) state.awaitingFirst = false;
  }
  constexpr EmptyLineRule emptyRule = EmptyLineRuleOf(profile);
  const bool emptyBefore = first || emptyRule == EmptyLineRule::kNone || state.previousEmpty;
  const std::size_t p = static_cast<std::size_t>(profile);
  bool headersAfter = true;
  switch (profile) {
    case ReaderProfile::kThunderbird:
      // Thunderbird 153: the mailbox's first line needs only "From "; a later "From " line needs
      // header lines after it (ThunderbirdHeadersAfter) and must not come within a header block;
      // neither a date nor an empty line is needed.
      headersAfter = first || (!state.inHeaders && line.thunderbirdHeadersAfter);
      break;
    case ReaderProfile::kMutt:
    case ReaderProfile::kNeoMutt:
      // Mutt 2.2.12 and NeoMutt 20220429 read a message's header lines first, separators among
      // them (see the end of DecideFor); a separator comes only after them.
      headersAfter = !state.inHeaders;
      break;
    case ReaderProfile::kDovecot:
      // Dovecot 2.3.19.1 starts no message right after a separator line (measured).
      headersAfter = !state.headerStart;
      break;
    case ReaderProfile::kRfc4155:
      headersAfter = line.snailHeaderAfter;  // see SnailHeaderAfter
      break;
    default:
      break;
  }
  bool separator = line.form[p] && emptyBefore && headersAfter;
  LineProblem why = !line.from      ? LineProblem::kNoFromLine
                    : !line.form[p] ? LineProblem::kNotSeparatorForm
                    : !emptyBefore  ? LineProblem::kNoEmptyLineBefore
                    : profile == ReaderProfile::kDovecot && state.headerStart
                        ? LineProblem::kRightAfterSeparator
                    : state.inHeaders ? LineProblem::kInHeaderBlock
                                      : LineProblem::kNoHeadersAfter;
  if (profile == ReaderProfile::kFormail && !first) FormailSeparator(state, line, separator, why);

  if (first && !separator) {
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
        refusal = Refusal::kWillNotOpen;
        // A CR before the first line's LF spoils its date (CR LF mailboxes will not open, unless
        // the date is followed by " remote from ...").
        if (line.crSpoilsForm) cause = LineProblem::kCrAtFirstLineEnd;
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
  // formail shows the text before the first separator as a message of its own.
  const bool starts = separator || (first && profile == ReaderProfile::kFormail);

  if (starts) {
    ++result.messages;
    state.started = true;
    state.lastHeaderless = next != nullptr && next->empty && next->endsInCr;
    if (line.file >= 0)
      state.lastSeparator = {NameOf(line.file), line.number, FileOutcome::kSplit,
                             LineProblem::kSeparatorInside};
    state.lastSeparatorFile = line.file;
  }
  if (line.file >= 0 && !state.file.finding) {
    if (line.number == 1 && !starts) {
      state.file.finding = {NameOf(line.file), 1,
                            state.started ? FileOutcome::kMerged : FileOutcome::kDropped, why};
    } else if (line.number > 1 && starts) {
      state.file.finding = {NameOf(line.file), line.number, FileOutcome::kSplit,
                            LineProblem::kSeparatorInside};
    }
  }
  state.previousEmpty = emptyRule == EmptyLineRule::kOnlyLf ? line.lfEmpty
                        : emptyRule == EmptyLineRule::kOnlyLfInBody
                            ? line.lfEmpty && !state.inHeaders
                            : line.empty;
  if (starts && profile == ReaderProfile::kFormail) {
    // The message's first line; after a split, the field that follows goes on its header.
    state.formailInHeader = line.from || line.formail != FormailLine::kOther;
    state.formailHeaderFrom = line.from;
    state.formailAfterFrom = line.from;
    state.formailEmptyBefore = false;
  }
  if (starts) {
    state.inHeaders = true;
    state.headerStart = true;
    state.linesInMessage = 0;
    state.emptiesInMessage = 0;
    return;
  }
  ++state.linesInMessage;
  if (line.empty) ++state.emptiesInMessage;
  if (profile == ReaderProfile::kFormail) {
    FormailAfter(state, line);
    return;
  }
  // s-nail 14.9.24 in a UTF-8 locale may never end on such a header line (measured: it spins
  // after warning "Not a header line" on ";\xa9:\xef"; in the C locale it ends).
  if (profile == ReaderProfile::kRfc4155 && state.inHeaders && line.highBytesAroundColon &&
      !result.mayNotEnd && line.file >= 0) {
    result.mayNotEnd = FileFinding{NameOf(line.file), line.number, FileOutcome::kMerged,
                                   LineProblem::kNotAsciiAroundColon};
  }
  if (profile == ReaderProfile::kMutt || profile == ReaderProfile::kNeoMutt) {
    // The header lines go on while a line is a field (its first colon before any space or
    // tab), a folded line (not right after the separator), ">From ..." or another separator;
    // an empty line or any other ends them, and that other line is the body's first.
    const bool continues = !line.empty && ((line.folded && !state.headerStart) || line.colonFirst ||
                                           line.quotedFrom || line.form[p]);
    if (!continues) state.inHeaders = false;
  } else if (profile == ReaderProfile::kMailutils ? line.lfEmpty : line.empty) {
    // Every line up to the first empty one after a separator is a header line to Thunderbird;
    // to mailutils, up to the first LF alone.
    state.inHeaders = false;
  }
  state.headerStart = false;
}

// formail -s (procmail 3.22) reads a message's header first: its "From " line (with the ">" lines
// after it) and the fields (with their folded lines) that follow, up to the first other line; an
// LF alone that ends it is dropped. In the text after it, a "From " line right after an LF alone
// (or right after the header) is the next message's when it is a postmark and a field formail
// knows follows it (FormailFieldAfter). A "From " line that ends a header directly: where formail
// made the header's "From " line itself (a mailbox whose first line is not one), its postmark
// check reads that line, and passes; otherwise it reads memory the header's lines were freed from
// (seen with valgrind), and what it finds there cannot be told from the mailbox: the profile takes
// it as no separator, as formail mostly does.
void MailboxCheck::FormailSeparator(const ProfileState& state, const Line& line, bool& separator,
                                    LineProblem& why) {
  if (!line.from) {
    separator = false;
    why = LineProblem::kNoFromLine;
  } else if (state.formailInHeader) {
    separator = !state.formailHeaderFrom && line.formailFieldAfter;
    why = state.formailHeaderFrom ? LineProblem::kInHeaderBlock : LineProblem::kNoHeadersAfter;
  } else {
    const std::size_t p = static_cast<std::size_t>(ReaderProfile::kFormail);
    separator = line.form[p] && state.formailEmptyBefore && line.formailFieldAfter;
    why = !line.form[p]               ? LineProblem::kNotSeparatorForm
          : !state.formailEmptyBefore ? LineProblem::kNoEmptyLineBefore
                                      : LineProblem::kNoHeadersAfter;
  }
}

void MailboxCheck::FormailAfter(ProfileState& state, const Line& line) {
  if (state.formailInHeader && !line.from) {
    if (state.formailAfterFrom && line.quoteFirst) return;  // goes with the "From " line
    if (!state.formailAfterFrom && line.folded) return;     // goes with the field before
    if (line.formail != FormailLine::kOther) {
      state.formailAfterFrom = false;
      return;
    }
  }
  // The header has ended, or the line is in the text after it; an LF alone that ends the header
  // is dropped, so that the line after it comes right after the header.
  state.formailInHeader = false;
  state.formailEmptyBefore = line.lfEmpty;
}

void MailboxCheck::CloseFile(ProfileState& state) {
  if (state.file.index >= 0 && state.file.index == state.lastSeparatorFile) {
    state.lastSeparatorFileFound = state.file.finding.has_value();
  }
  if (state.file.index < 0 || !state.file.finding) return;
  FileFinding& finding = *state.file.finding;
  FindingList& list = state.result.byOutcome[static_cast<std::size_t>(finding.outcome)];
  ++list.count;
  if (list.listed.size() < kListed) list.listed.push_back(std::move(finding));
  ++state.result.filesNotOneMessage;
  state.file.finding.reset();
}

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

}  // namespace msg2mbx
