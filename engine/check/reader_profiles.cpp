#include "reader_profiles.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "mail_text.h"

namespace msg2mbx {

namespace {

constexpr std::string_view kFromPrefix = "From ";

// tests/readers/ runs every program named here but Alpine, whose rule the project measured once
// (it reads as NeoMutt does).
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
using mail_text::IsAlpha;
using mail_text::IsDigit;
using mail_text::kMonths;
using mail_text::StartsWithNoCase;
constexpr const std::array<std::string_view, 7>& kDays = mail_text::kWeekdays;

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
// an optional return path (perhaps "me at example.org"), then a weekday and month name, any day
// number, a time "h:m" or "h:m:s", up to two time zone words and any year number; white space
// between them of any length, and nothing checked after the year. Measured: "From Mon Jan  6
// 09:14:02 2003" (no sender), day 32, hour 25 and year 03 are taken; no weekday, "Mon," (an RFC
// 2822 date) and no date are not.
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
    // A return path written "me at example.org", as mailing list archives do.
    if (StartsWithNoCase(s, " at ")) {
      const std::size_t space = s.find(' ', 4);
      if (space == std::string_view::npos) return false;
      s.remove_prefix(space);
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

// NeoMutt 20220429 takes a line that either of its two patterns matches; the looser one holds
// the other: "From ", a sender (bytes but white space, perhaps "x at y"; it may be left out),
// spaces or none, a weekday in any letter case, spaces, a month as written ("Jan"), spaces and
// the day (" 6" after two spaces or more, "06", "16"), spaces, a time "hh:mm" or "hh:mm:ss",
// spaces, letters and spaces (time zones), and a year of two digits or more; nothing checked
// after it. Measured: "From MAILER-DAEMON Dec 10 ..." is taken (the weekday is the sender's last
// three letters), and so are "mon Jan", "me at mutt.org" and "PST PDT MET"; "jan", "9:14:02",
// "Jan 6", a tab after the sender and "+0000" before the year are not.
bool IsNeoMuttDate(std::string_view s) {
  const auto spaces = [](std::string_view& text) {
    if (!Char(text, ' ')) return false;
    while (Char(text, ' ')) {
    }
    return true;
  };
  if (s.size() < 3 || !NameAt(s, kDays)) return false;
  s.remove_prefix(3);
  if (!spaces(s) || !NameAt(s, kMonths, true)) return false;
  s.remove_prefix(3);
  std::size_t run = 0;
  while (run < s.size() && s[run] == ' ') ++run;
  if (run == 0 || run >= s.size() || !IsDigit(s[run])) return false;
  s.remove_prefix(run);
  if (s.size() > 1 && IsDigit(s[1])) {
    s.remove_prefix(2);  // "06", "16"
  } else if (run >= 2) {
    s.remove_prefix(1);  // " 6"
  } else {
    return false;
  }
  if (!spaces(s) || !Digits(s, 2) || !Char(s, ':') || !Digits(s, 2)) return false;
  if (Char(s, ':') && !Digits(s, 2)) return false;
  if (!spaces(s)) return false;
  while (!s.empty() && (IsAlpha(s.front()) || s.front() == ' ')) s.remove_prefix(1);
  return Digits(s, 2);
}

bool IsNeoMuttSeparator(std::string_view line) {
  const std::string_view s = line.substr(kFromPrefix.size());
  // Where the weekday may begin: within the sender's word (its last three bytes), or after it
  // and the spaces that follow.
  const auto dateAfter = [](std::string_view text, std::size_t from, std::size_t wordEnd) {
    for (std::size_t i = from; i < wordEnd; ++i) {
      if (IsNeoMuttDate(text.substr(i))) return true;
    }
    std::size_t i = wordEnd;
    while (i < text.size() && text[i] == ' ') ++i;
    return IsNeoMuttDate(text.substr(i));
  };
  std::size_t wordEnd = 0;
  while (wordEnd < s.size() && !IsSpace(s[wordEnd])) ++wordEnd;
  if (dateAfter(s, 0, wordEnd)) return true;
  // A sender written "me at example.org", as mailing list archives do.
  if (wordEnd == 0 || s.substr(wordEnd, 4) != " at ") return false;
  std::size_t hostEnd = wordEnd + 4;
  while (hostEnd < s.size() && !IsSpace(s[hostEnd])) ++hostEnd;
  return hostEnd > wordEnd + 4 && dateAfter(s, wordEnd + 5, hostEnd);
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
  // One time zone before the year: a name ("EEST") or an offset ("+0300"); measured: two
  // ("PST PDT", "MET DST") are not taken.
  if (!s.empty() && (IsAlpha(s.front()) || s.front() == '+' || s.front() == '-')) {
    while (!s.empty() && s.front() != ' ') s.remove_prefix(1);
    Char(s, ' ');
  }
  return Digits(s, 4);
}

// s-nail 14.9.24 with mbox-rfc4155 (is_head() and its date templates): "From ", a sender word
// (quotes may hold white space in it; a word "tty..." after it is skipped; "x at y" is not taken),
// spaces or tabs, then the rest of the line, shorter than 64 bytes and read up to a NUL byte, is
// one of "Www Mmm dd hh:mm[:ss] [ZZZ] yyyy" or "Www Mmm dd hh:mm:ss yyyy +hhmm|ZZZ": the names in
// that letter case ("Mon", "Jan"), the day " 6", "6" or "06", two-digit time fields, a zone of
// three capitals, four digits of year and nothing after them. Measured on 900 random stores.
constexpr std::array<std::string_view, 6> kRfc4155Dates = {
    "Aaa Aaa O0 00:00:00 0000",  "Aaa Aaa O0 00:00:00 AAA 0000",   "Aaa Aaa O0 00:00 0000",
    "Aaa Aaa O0 00:00 AAA 0000", "Aaa Aaa O0 00:00:00 0000 +0000", "Aaa Aaa O0 00:00:00 0000 AAA",
};

// Whether `date` has the form of `pattern`: 'A' a capital, 'a' a small letter, '0' a digit, "O0"
// a digit or a space and then a digit or none, '+' a sign; other characters as they are.
bool MatchesDatePattern(std::string_view pattern, std::string_view date) {
  std::size_t d = 0;
  for (std::size_t t = 0; t < pattern.size(); ++t) {
    if (d >= date.size()) return false;
    const char c = date[d++];
    switch (pattern[t]) {
      case 'A':
        if (c < 'A' || c > 'Z') return false;
        break;
      case 'a':
        if (c < 'a' || c > 'z') return false;
        break;
      case '0':
        if (!IsDigit(c)) return false;
        break;
      case 'O':
        if (!IsDigit(c) && c != ' ') return false;
        ++t;  // the '0' after it
        if (d < date.size() && IsDigit(date[d])) ++d;
        break;
      case '+':
        if (c != '+' && c != '-') return false;
        break;
      default:
        if (c != pattern[t]) return false;
    }
  }
  return d == date.size();
}

// Past a word of a "From " line (a quoted part may hold white space) and the spaces and tabs
// after it; nullopt where the line ends first. The line is read up to a NUL byte.
std::optional<std::size_t> SkipFromLineWord(std::string_view line, std::size_t at) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (at < line.size() && line[at] != '\0' && !blank(line[at])) {
    if (line[at++] == '"') {
      while (at < line.size() && line[at] != '\0' && line[at] != '"') ++at;
      if (at < line.size() && line[at] == '"') ++at;
    }
  }
  while (at < line.size() && blank(line[at])) ++at;
  if (at >= line.size() || line[at] == '\0') return std::nullopt;
  return at;
}

bool IsRfc4155Separator(std::string_view line) {
  std::optional<std::size_t> at = SkipFromLineWord(line, 0);  // "From"
  if (at) at = SkipFromLineWord(line, *at);                   // the sender
  if (!at) return false;
  const std::string_view word = line.substr(*at);
  if (StartsWithNoCase(word, "tty")) {
    at = SkipFromLineWord(line, *at);
    if (!at) return false;
  } else if (StartsWithNoCase(word, "at ")) {
    return false;  // "me at example.org": taken only without mbox-rfc4155
  }
  std::string_view date = line.substr(*at);
  if (date.size() < 20 || date.size() >= 64) return false;
  date = date.substr(0, date.find('\0'));
  return std::any_of(kRfc4155Dates.begin(), kRfc4155Dates.end(),
                     [&](std::string_view pattern) { return MatchesDatePattern(pattern, date); });
}

// GNU mailutils 3.15 (c-client's VALID(), read backwards from the line's end, so that the sender
// may hold spaces): the line as read, a CR before its LF included, ends in a date "www mmm dd
// hh:mm[:ss]" then "yyyy", "zzz yyyy", "+zzzz yyyy", "yyyy zzz" or "yyyy +zzzz" (only the places
// of the spaces, colons and the sign are looked at), perhaps followed by " remote from x". A line
// holding a NUL byte is none. Measured on 900 random stores.
bool IsMailutilsSeparator(std::string_view line) {
  if (line.find('\0') != std::string_view::npos) return false;
  std::ptrdiff_t end = static_cast<std::ptrdiff_t>(line.size());
  // The byte `i` places before the end (i < 0); none before the line's start.
  const auto at = [&](std::ptrdiff_t i) { return end + i >= 0 ? line[end + i] : '\0'; };
  if (end >= 41) {
    const std::size_t space = line.rfind(' ');
    constexpr std::string_view kRemote = " remote from";
    if (space >= kRemote.size() && line.substr(space - kRemote.size(), kRemote.size()) == kRemote)
      end = static_cast<std::ptrdiff_t>(space - kRemote.size());
  }
  if (end < 27) return false;
  std::ptrdiff_t time = 0;  // where the space before the zone or the year is
  if (at(-5) == ' ') {
    if (at(-8) == ':') {
      time = -5;
    } else if (at(-9) == ' ') {
      time = -9;
    } else if (at(-11) == ' ' && (at(-10) == '+' || at(-10) == '-')) {
      time = -11;
    }
  } else if (at(-4) == ' ') {
    if (at(-9) == ' ') time = -9;
  } else if (at(-6) == ' ') {
    if (at(-11) == ' ' && (at(-5) == '+' || at(-5) == '-')) time = -11;
  }
  if (time == 0 || at(time - 3) != ':') return false;
  time -= at(time - 6) == ':' ? 9 : 6;
  return at(time) == ' ' && at(time - 3) == ' ' && at(time - 7) == ' ' && at(time - 11) == ' ';
}

// formail -s (procmail 3.22): a "From " line is a message's postmark when a word follows "From "
// and spaces and tabs, and something other than the line's end after that word and its spaces
// (a CR counts as something: "From a@b \r\n" is one, "From a@b\r\n" is not). No date is needed.
bool IsFormailPostmark(std::string_view line) {
  std::string_view s = line.substr(kFromPrefix.size());
  const auto skipBlanks = [&s] {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  };
  skipBlanks();
  std::size_t word = 0;
  while (word < s.size() && s[word] != ' ' && s[word] != '\t' && s[word] != '\0') ++word;
  if (word == 0) return false;
  s.remove_prefix(word);
  skipBlanks();
  return !s.empty();
}

// The fields formail 3.22 knows (its header.h), compared without regard to letter case.
constexpr std::array<std::string_view, 159> kFormailFields = {{
    "Return-Path",
    "Received",
    "Reply-To",
    "From",
    "Sender",
    "Resent-Reply-To",
    "Resent-From",
    "Resent-Sender",
    "Date",
    "Resent-Date",
    "To",
    "Resent-To",
    "Cc",
    "Resent-Cc",
    "Bcc",
    "Resent-Bcc",
    "Message-ID",
    "Resent-Message-ID",
    "In-Reply-To",
    "References",
    "Keywords",
    "Subject",
    "Comments",
    "Encrypted",
    "Notice-Requested-Upon-Delivery-To",
    "Final-Recipient",
    "Remote-MTA",
    "Diagnostic-Code",
    "Last-Attempt-Date",
    "Errors-To",
    "Return-Receipt-To",
    "Precedence",
    "Full-Name",
    "Posted-Date",
    "Received-Date",
    "Message",
    "Text",
    "Via",
    "Apparently-To",
    "Apparently-Resent-To",
    "Delivered-To",
    "Mailing-List",
    "Autoforwarded",
    "Content-Identifier",
    "Conversion",
    "Conversion-With-Loss",
    "Delivery-Date",
    "Discarded-X400-IPMS-Extensions",
    "Discarded-X400-MTS-Extensions",
    "DL-Expansion-History",
    "Deferred-Delivery",
    "Expiry-Date",
    "Importance",
    "Incomplete-Copy",
    "Language",
    "Latest-Delivery-Time",
    "Message-Type",
    "Obsoletes",
    "Supersedes",
    "Original-Encoded-Information-Types",
    "Originator-Return-Address",
    "Priority",
    "Reply-By",
    "Requested-Delivery-Method",
    "Sensitivity",
    "X400-Content-Type",
    "X400-MTS-Identifier",
    "X400-Originator",
    "X400-Received",
    "X400-Recipients",
    "X400-Trace",
    "Alternate-Recipient",
    "Prevent-Nondelivery-Report",
    "Generate-Delivery-Report",
    "Disclose-Recipients",
    "Content-Return",
    "Auto-Submitted",
    "PP-Warning",
    "Fcc",
    "Resent",
    "Forwarded",
    "Replied",
    "Article",
    "Path",
    "Summary",
    "Organisation",
    "Organization",
    "Newsgroups",
    "Followup-To",
    "Approved",
    "Lines",
    "Expires",
    "Control",
    "Distribution",
    "Xref",
    "Originator",
    "NNTP-Posting-Host",
    "Submitted-by",
    "Posted-To",
    "Mail-Copies-To",
    "Title",
    "Article-I.D.",
    "Posted",
    "Relay-Version",
    "Sent-By",
    "Content-Type",
    "Encoding",
    "Content-MD5",
    "MIME-Version",
    "Content-Transfer-Encoding",
    "Content-ID",
    "Content-Description",
    "Content-Disposition",
    "Accept",
    "Public",
    "Allow",
    "Last-Modified",
    "URI",
    "Version",
    "Derived-From",
    "Content-Language",
    "Cost",
    "Server",
    "WWW-Link",
    "Acknowledge-To",
    "Transport-Options",
    "Default-Options",
    "Content-Length",
    "Reference",
    "Auto-Forwarded-From",
    "Auto-Forward-Count",
    "End-of-Header",
    "Original-From",
    "Original-To",
    "Original-Cc",
    "Original-Auto-Forwarded-From",
    "Original-Date",
    "Not-Delivered-To",
    "Report-Version",
    "Original-Received",
    "Status",
    "Mail-from",
    "Return-Receipt-Requested",
    "MR-Received",
    "App-Message-ID",
    "Hop-count",
    "From-warning",
    "Request-Remailing-To",
    "Anon-Send-To",
    "Latent-Time",
    "Cutmarks",
    "Post-To",
    "Anon-Post-To",
    "Encrypt-Key",
    "Read-Receipt-To",
    "Fake-Sender",
    "Envelope-To",
    "User-Agent",
    "NNTP-Posting-Date",
}};

constexpr std::size_t kLongestFormailField = [] {
  std::size_t longest = 0;
  for (std::string_view field : kFormailFields) longest = std::max(longest, field.size());
  return longest;
}();

bool IsControl(char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }

}  // namespace

FormailLine FormailLineKind(std::string_view line) {
  // Where the field's name ends (formail's breakfield): at its colon, or at white space that
  // only more white space and the colon follow.
  std::size_t i = 0;
  while (i < line.size() && !IsControl(line[i]) && line[i] != ':' && line[i] != ' ' &&
         line[i] != '\t')
    ++i;
  if (i == line.size() || IsControl(line[i]) || i == 0) return FormailLine::kOther;
  std::size_t nameLength = i;  // with the white space before the colon, as formail compares it
  if (line[i] != ':') {
    std::size_t colon = i;
    while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
    if (colon < line.size() && line[colon] == ':') {
      nameLength = colon;
    } else {
      return line.substr(0, kFromPrefix.size()) == kFromPrefix ? FormailLine::kFrom
                                                               : FormailLine::kOther;
    }
  }
  const std::string_view name = line.substr(0, nameLength);
  // Only the names of its length are compared: most lines of a mailbox are looked at here.
  static const std::array<std::vector<std::string_view>, kLongestFormailField + 1> kByLength = [] {
    std::array<std::vector<std::string_view>, kLongestFormailField + 1> byLength;
    for (std::string_view field : kFormailFields) byLength[field.size()].push_back(field);
    return byLength;
  }();
  const bool known =
      (name.size() <= kLongestFormailField &&
       std::any_of(kByLength[name.size()].begin(), kByLength[name.size()].end(),
                   [name](std::string_view f) { return mail_text::EqualsNoCase(name, f); })) ||
      (name.size() > 2 && StartsWithNoCase(name, "X-")) ||
      (name.size() > 4 && StartsWithNoCase(name, "Old-"));
  return known ? FormailLine::kKnownField : FormailLine::kField;
}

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
      return IsNeoMuttSeparator(line);
    case ReaderProfile::kDovecot:
      return IsDovecotSeparator(line);
    case ReaderProfile::kRfc4155:
      return IsRfc4155Separator(line);
    case ReaderProfile::kFormail:
      return IsFormailPostmark(line);
    case ReaderProfile::kMailutils:
      return IsMailutilsSeparator(line);
  }
  return false;
}

bool IsHeaderLine(std::string_view line) { return mail_text::ParseHeaderField(line).has_value(); }

}  // namespace msg2mbx
