#include "separator_line.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "mail_text.h"
#include "mailbox_check.h"

namespace msg2mbx {

namespace {

constexpr std::string_view kFromPrefix = "From ";
// A sender longer than this is not used for the separator line.
constexpr std::size_t kLongestSender = 512;

using mail_text::EqualsNoCase;
using mail_text::IsAlpha;
using mail_text::IsDigit;
using mail_text::IsWsp;
using mail_text::kMonths;
using mail_text::kWeekdays;

// The times the asctime form can show with a four-digit year: 1000-01-01 to 9999-12-31.
constexpr std::int64_t kEarliestTime = -30610224000;
constexpr std::int64_t kLatestTime = 253402300799;

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The text with every comment (nested parentheses, backslash escapes) made one space; quoted
// strings are kept as they are. `out` holds the text made, when it has a comment.
std::string_view WithoutComments(std::string_view text, std::string& out) {
  if (text.find('(') == std::string_view::npos) return text;
  out.clear();
  out.reserve(text.size());
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && (quoted || depth > 0) && i + 1 < text.size()) {
      if (depth == 0) out.append(text.data() + i, 2);
      ++i;
    } else if (depth > 0) {
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) out += ' ';
    } else if (quoted) {
      out += c;
      if (c == '"') quoted = false;
    } else if (c == '(') {
      depth = 1;
    } else {
      out += c;
      if (c == '"') quoted = true;
    }
  }
  return out;
}

// The index in kMonths of a month's name (its first three letters, any letter case), or -1.
int MonthIndex(std::string_view token) {
  if (token.size() < 3 || !std::all_of(token.begin(), token.end(), IsAlpha)) return -1;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (EqualsNoCase(token.substr(0, 3), kMonths[i])) return static_cast<int>(i);
  }
  return -1;
}

bool IsWeekday(std::string_view token) {
  if (token.size() < 3 || !std::all_of(token.begin(), token.end(), IsAlpha)) return false;
  return std::any_of(kWeekdays.begin(), kWeekdays.end(),
                     [&](std::string_view day) { return EqualsNoCase(token.substr(0, 3), day); });
}

// A number of 1 to `maxDigits` digits and nothing else.
std::optional<int> Number(std::string_view token, std::size_t maxDigits) {
  if (token.empty() || token.size() > maxDigits ||
      !std::all_of(token.begin(), token.end(), IsDigit))
    return std::nullopt;
  int value = 0;
  for (const char c : token) value = value * 10 + (c - '0');
  return value;
}

// "hh:mm" or "hh:mm:ss" as seconds into the day.
std::optional<int> TimeOfDay(std::string_view token) {
  int parts[3] = {0, 0, 0};
  std::size_t count = 0;
  while (count < 3) {
    const std::size_t colon = token.find(':');
    const std::optional<int> part = Number(token.substr(0, colon), 2);
    if (!part) return std::nullopt;
    parts[count++] = *part;
    if (colon == std::string_view::npos) break;
    token.remove_prefix(colon + 1);
    if (count == 3) return std::nullopt;
  }
  if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 60) return std::nullopt;
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// A zone's offset east of UTC in seconds: "+hhmm", "-hhmm" ("+hh:mm" too), or a name; an
// unknown name counts as UTC, as RFC 5322 says of the obsolete military zones.
std::optional<int> ZoneOffset(std::string_view token) {
  if (token.empty()) return 0;
  if (token[0] == '+' || token[0] == '-') {
    std::string digits(token.substr(1));
    if (digits.size() == 5 && digits[2] == ':') digits.erase(2, 1);
    const std::optional<int> value = digits.size() == 4 ? Number(digits, 4) : std::nullopt;
    if (!value || *value % 100 > 59) return std::nullopt;
    const int seconds = (*value / 100) * 3600 + (*value % 100) * 60;
    return token[0] == '-' ? -seconds : seconds;
  }
  if (!std::all_of(token.begin(), token.end(), IsAlpha)) return std::nullopt;
  static const struct {
    std::string_view name;
    int hours;
  } kZones[] = {{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  for (const auto& zone : kZones) {
    if (EqualsNoCase(token, zone.name)) return zone.hours * 3600;
  }
  return 0;
}

// The first tokens of a date; more are not looked at.
struct DateTokens {
  static constexpr std::size_t kMost = 8;
  std::array<std::string_view, kMost> token;
  std::size_t count = 0;
};

DateTokens Tokens(std::string_view text) {
  DateTokens tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() &&
           (IsWsp(text[i]) || text[i] == ',' || text[i] == '\r' || text[i] == '\n')) {
      ++i;
    }
    const std::size_t start = i;
    while (i < text.size() && !IsWsp(text[i]) && text[i] != ',' && text[i] != '\r' &&
           text[i] != '\n') {
      ++i;
    }
    if (i > start && tokens.count < DateTokens::kMost) {
      tokens.token[tokens.count++] = text.substr(start, i - start);
    }
  }
  return tokens;
}

// Bytes a separator line's sender cannot hold (it ends at the first space) made '_'.
void MakeSenderWord(std::string& text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) c = '_';
  }
  if (text.size() > kLongestSender) text.clear();
}

// The asctime form of `seconds` (AsctimeUtc) into its kAsctimeSize bytes at `at`.
constexpr std::size_t kAsctimeSize = 24;
void PutAsctime(std::int64_t seconds, char* at);

// MailAddress into `address` (emptied first), which keeps its room from one text to the next.
void TakeMailAddress(std::string_view value, std::string& address);

}  // namespace

bool IsMboxSeparatorLine(std::string_view line) {
  if (line.substr(0, kFromPrefix.size()) != kFromPrefix) return false;
  line.remove_prefix(kFromPrefix.size());
  const std::size_t space = line.find(' ');
  if (space == 0 || space == std::string_view::npos) return false;
  std::string_view date = line.substr(space + 1);
  // "Www Mmm dd hh:mm:ss yyyy", the day padded with a space or one digit alone.
  const auto name = [&](const auto& names) {
    const bool ok =
        date.size() >= 3 && std::find(names.begin(), names.end(), date.substr(0, 3)) != names.end();
    if (ok) date.remove_prefix(3);
    return ok;
  };
  const auto character = [&](char c) {
    const bool ok = !date.empty() && date.front() == c;
    if (ok) date.remove_prefix(1);
    return ok;
  };
  const auto number = [&](std::size_t least, std::size_t most, int low, int high) {
    std::size_t n = 0;
    int value = 0;
    while (n < most && n < date.size() && IsDigit(date[n])) value = value * 10 + (date[n++] - '0');
    date.remove_prefix(n);
    return n >= least && value >= low && value <= high;
  };
  if (!name(kWeekdays) || !character(' ') || !name(kMonths) || !character(' ')) return false;
  if (!(date.substr(0, 1) == " " ? character(' ') && number(1, 1, 1, 9) : number(1, 2, 1, 31))) {
    return false;
  }
  if (!character(' ') || !number(2, 2, 0, 23) || !character(':') || !number(2, 2, 0, 59) ||
      !character(':') || !number(2, 2, 0, 60) || !character(' ') || !number(4, 4, 0, 9999)) {
    return false;
  }
  return date.empty() || date.front() == ' ';
}

std::string AsctimeUtc(std::int64_t seconds) {
  char text[kAsctimeSize];
  PutAsctime(seconds, text);
  return std::string(text, kAsctimeSize);
}

namespace {

void PutAsctime(std::int64_t seconds, char* text) {
  if (seconds < kEarliestTime || seconds > kLatestTime) seconds = 0;
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  // The civil date of `days` (H. Hinnant's algorithm).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  // "Www Mmm dd hh:mm:ss yyyy", the day padded with a space.
  std::memcpy(text, "Www Mmm dd hh:mm:ss yyyy", kAsctimeSize);
  std::memcpy(text, kWeekdays[static_cast<std::size_t>(weekday)].data(), 3);
  std::memcpy(text + 4, kMonths[static_cast<std::size_t>(month - 1)].data(), 3);
  const auto put = [&](std::size_t at, std::int64_t value, std::size_t digits) {
    for (std::size_t i = digits; i-- > 0; value /= 10)
      text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(8, day, 2);
  if (day < 10) text[8] = ' ';
  put(11, rest / 3600, 2);
  put(14, rest / 60 % 60, 2);
  put(17, rest % 60, 2);
  put(20, year, 4);
}

}  // namespace

namespace {

// The form nearly every Date: has, "Www, d Mmm yyyy hh:mm:ss +hhmm" (the day one or two digits,
// the names as RFC 5322 writes them, spaces or a line end only after it), read without taking it
// apart into tokens. Nothing for any other form, or a date out of range: ParseMailDate's general
// reading decides those.
std::optional<std::int64_t> CommonMailDate(std::string_view value) {
  std::size_t at = 0;
  while (at < value.size() && IsWsp(value[at])) ++at;
  std::string_view rest = value.substr(at);
  const auto digits = [&](std::size_t count) {
    int number = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (i >= rest.size() || !IsDigit(rest[i])) return -1;
      number = number * 10 + (rest[i] - '0');
    }
    rest.remove_prefix(count);
    return number;
  };
  const auto character = [&](char c) {
    const bool ok = !rest.empty() && rest.front() == c;
    if (ok) rest.remove_prefix(1);
    return ok;
  };
  if (rest.size() < 5 ||
      std::find(kWeekdays.begin(), kWeekdays.end(), rest.substr(0, 3)) == kWeekdays.end()) {
    return std::nullopt;
  }
  rest.remove_prefix(3);
  if (!character(',') || !character(' ')) return std::nullopt;
  const int day = rest.size() > 1 && IsDigit(rest[1]) ? digits(2) : digits(1);
  if (day < 1 || !character(' ') || rest.size() < 3) return std::nullopt;
  const auto month = std::find(kMonths.begin(), kMonths.end(), rest.substr(0, 3));
  if (month == kMonths.end()) return std::nullopt;
  rest.remove_prefix(3);
  if (!character(' ')) return std::nullopt;
  const int year = digits(4);
  if (year < 1000 || !character(' ')) return std::nullopt;
  const int hours = digits(2);
  if (hours < 0 || hours > 23 || !character(':')) return std::nullopt;
  const int minutes = digits(2);
  if (minutes < 0 || minutes > 59 || !character(':')) return std::nullopt;
  const int seconds = digits(2);
  if (seconds < 0 || seconds > 60 || !character(' ') || rest.empty()) return std::nullopt;
  const char sign = rest.front();
  rest.remove_prefix(1);
  const int zone = digits(4);
  if ((sign != '+' && sign != '-') || zone < 0 || zone % 100 > 59) return std::nullopt;
  if (!std::all_of(rest.begin(), rest.end(),
                   [](char c) { return IsWsp(c) || c == '\r' || c == '\n'; })) {
    return std::nullopt;
  }
  const int monthNumber = static_cast<int>(month - kMonths.begin()) + 1;
  if (day > DaysInMonth(year, monthNumber)) return std::nullopt;
  const int offset = (zone / 100) * 3600 + (zone % 100) * 60;
  const std::int64_t time = DaysFromCivil(year, monthNumber, day) * 86400 + hours * 3600 +
                            minutes * 60 + seconds - (sign == '-' ? -offset : offset);
  if (time < kEarliestTime || time > kLatestTime) return std::nullopt;
  return time;
}

}  // namespace

std::optional<std::int64_t> ParseMailDate(std::string_view value) {
  if (const std::optional<std::int64_t> common = CommonMailDate(value)) return common;
  std::string scratch;
  const DateTokens found = Tokens(WithoutComments(value, scratch));
  const auto& tokens = found.token;
  std::size_t i = 0;
  if (i < found.count && IsWeekday(tokens[i])) ++i;
  if (found.count - i < 4) return std::nullopt;
  std::optional<int> day;
  int month = -1;
  std::optional<int> year;
  std::optional<int> time;
  std::size_t yearDigits = 0;
  if (MonthIndex(tokens[i]) >= 0) {  // asctime: month day time year
    month = MonthIndex(tokens[i]);
    day = Number(tokens[i + 1], 2);
    time = TimeOfDay(tokens[i + 2]);
    year = Number(tokens[i + 3], 4);
    yearDigits = tokens[i + 3].size();
  } else {  // RFC 5322: day month year time
    day = Number(tokens[i], 2);
    month = MonthIndex(tokens[i + 1]);
    year = Number(tokens[i + 2], 4);
    yearDigits = tokens[i + 2].size();
    time = TimeOfDay(tokens[i + 3]);
  }
  i += 4;
  const std::optional<int> zone = ZoneOffset(i < found.count ? tokens[i] : std::string_view());
  if (!day || month < 0 || !year || !time || !zone) return std::nullopt;
  int fullYear = *year;
  if (yearDigits == 2) fullYear += *year < 50 ? 2000 : 1900;  // RFC 5322's obsolete years
  if (yearDigits == 3) fullYear += 1900;
  if (*day < 1 || *day > DaysInMonth(fullYear, month + 1)) return std::nullopt;
  const std::int64_t seconds = DaysFromCivil(fullYear, month + 1, *day) * 86400 + *time - *zone;
  if (seconds < kEarliestTime || seconds > kLatestTime) return std::nullopt;
  return seconds;
}

std::string MailAddress(std::string_view value) {
  std::string address;
  TakeMailAddress(value, address);
  return address;
}

namespace {

void TakeMailAddress(std::string_view value, std::string& address) {
  address.clear();
  // Mostly the bare address: then it is all there is but spaces.
  const bool bare = std::none_of(value.begin(), value.end(), [](char c) {
    return c == '"' || c == '(' || c == '<' || c == ':' || c == ',' || c == ';';
  });
  if (bare) {
    address.resize(value.size());
    std::size_t size = 0;
    for (const char c : value) {
      address[size] = c;
      size += IsWsp(c) || c == '\r' || c == '\n' ? 0 : 1;
    }
    address.resize(size);
    MakeSenderWord(address);
    return;
  }
  std::string scratch;
  const std::string_view text = WithoutComments(value, scratch);
  // Positions outside quoted strings of the first of `stops` from `from`, or npos.
  const auto find = [&](std::size_t from, std::string_view stops) {
    bool quoted = false;
    for (std::size_t i = from; i < text.size(); ++i) {
      if (text[i] == '\\' && quoted) {
        ++i;
      } else if (text[i] == '"') {
        quoted = !quoted;
      } else if (!quoted && std::any_of(stops.begin(), stops.end(),
                                        [&](char stop) { return text[i] == stop; })) {
        return i;  // (a loop, not find: that is a call of memchr for every byte)
      }
    }
    return std::string::npos;
  };
  std::size_t start = 0;
  std::size_t end = text.size();
  const std::size_t angle = find(0, "<");
  if (angle != std::string::npos) {
    start = angle + 1;
    end = std::min(find(start, ">"), text.size());
    // An obsolete route, "<@relay,@relay:user@host>", is not part of the address.
    const std::size_t colon = find(start, ":");
    if (start < end && text[start] == '@' && colon < end) start = colon + 1;
  } else {
    // A group, "name: address, ...;", starts with its name; the first address counts.
    const std::size_t colon = find(0, ":");
    if (colon != std::string::npos) start = colon + 1;
    end = std::min(find(start, ",;"), text.size());
  }
  bool quoted = false;
  for (std::size_t i = start; i < end; ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && (IsWsp(c) || c == '\r' || c == '\n')) continue;
    address += c;
  }
  MakeSenderWord(address);
}

}  // namespace

void SeparatorLine::Clear() {
  m_fromLine.clear();
  m_hasFromLine = false;
  m_returnPath.clear();
  m_from.clear();
  m_date.reset();
  m_dateSeen = false;
}

void SeparatorLine::FromLine(std::string_view line) {
  m_fromLine.assign(line);
  m_hasFromLine = true;
}

void SeparatorLine::HeaderField(std::string_view name, std::string_view value) {
  if (EqualsNoCase(name, "Return-Path")) {
    if (m_returnPath.empty()) TakeMailAddress(value, m_returnPath);
  } else if (EqualsNoCase(name, "From")) {
    if (m_from.empty()) TakeMailAddress(value, m_from);
  } else if (EqualsNoCase(name, "Date") && !m_dateSeen) {
    m_dateSeen = true;
    m_date = ParseMailDate(value);
  }
}

bool SeparatorLine::KeepsFromLine() const {
  if (!m_hasFromLine) return false;
  if (IsMboxSeparatorLine(m_fromLine)) return true;
  // Every program measured takes it as a separator line, the common envelope line with two
  // spaces before the date among them.
  const auto& profiles = Profiles();
  return std::all_of(profiles.begin(), profiles.end(), [&](const ProfileInfo& info) {
    return IsSeparatorLine(info.profile, m_fromLine);
  });
}

bool SeparatorLine::NeedsFallbackTime() const { return !KeepsFromLine() && !m_date; }

std::string SeparatorLine::Make(std::int64_t fallbackTime) const {
  if (KeepsFromLine()) return m_fromLine;
  std::string fromLineSender;
  if (m_hasFromLine) {
    const std::string_view rest = std::string_view(m_fromLine).substr(kFromPrefix.size());
    fromLineSender = rest.substr(0, rest.find(' '));
    MakeSenderWord(fromLineSender);
  }
  std::string_view sender = fromLineSender;
  if (sender.empty()) sender = m_returnPath;
  if (sender.empty()) sender = m_from;
  if (sender.empty()) sender = kNoSender;
  // Made at once, with room for the line end a caller adds.
  std::string line;
  line.reserve(kFromPrefix.size() + sender.size() + 1 + kAsctimeSize + 1);
  line += kFromPrefix;
  line += sender;
  line += ' ';
  line.resize(line.size() + kAsctimeSize);
  PutAsctime(m_date ? *m_date : fallbackTime, line.data() + line.size() - kAsctimeSize);
  return line;
}

}  // namespace msg2mbx
