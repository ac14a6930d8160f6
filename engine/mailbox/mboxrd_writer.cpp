#include "mboxrd_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "message_bytes.h"

namespace msg2mbx {

namespace {

using message_bytes::AlignedStart;
using message_bytes::kBufferAlignment;
using message_bytes::kCr;
using message_bytes::kCtrlZ;
using message_bytes::kFirstReadSize;
using message_bytes::kLf;
constexpr std::string_view kFromPrefix = "From ";
constexpr std::size_t kMarkerSize = BoundaryMarker.size();
// Room before the buffer for a separator line made (a sender is at most kLongestSender long).
constexpr std::size_t kSeparatorRoom = 1024;
// A kept header value, and a sender, longer than this is not used for the separator line.
constexpr std::size_t kKeptValue = 8 * 1024;
constexpr std::size_t kLongestSender = 512;

// The times the asctime form can show with a four-digit year: 1000-01-01 to 9999-12-31.
constexpr std::int64_t kEarliestTime = -30610224000;
constexpr std::int64_t kLatestTime = 253402300799;

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

bool IsWsp(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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
std::string SenderWord(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) c = '_';
  }
  return text.size() <= kLongestSender ? text : std::string();
}

// Finds the CRs and LFs of a buffer a block of 64 bytes at a time, keeping where those of the
// last block looked at are: most lines are shorter than a block, so that finding the next line
// end mostly takes no look at the bytes again. The buffer must be readable up to the end of the
// block that holds `end` (such bytes are looked at, never taken), and must not change at or after
// the positions asked for once their block was looked at, until Forget.
class LineEndFinder {
 public:
  static constexpr std::size_t kBlock = 64;

  // The position of the first CR or LF in buffer[from, end), or `end`.
  std::size_t Next(const char* buffer, std::size_t from, std::size_t end) {
#ifdef MSG2MBX_SSE2
    while (from < end) {
      const std::size_t base = from & ~(kBlock - 1);
      if (base != m_base) {
        m_mask = Mask(buffer + base);
        m_base = base;
      }
      const std::uint64_t ends = m_mask & (~std::uint64_t{0} << (from - base));
      if (ends != 0) {
        return std::min(end, base + static_cast<std::size_t>(__builtin_ctzll(ends)));
      }
      from = base + kBlock;
    }
    return end;
#else
    for (; from < end; ++from) {
      if (buffer[from] == kCr || buffer[from] == kLf) return from;
    }
    return end;
#endif
  }

  // The buffer's bytes have moved or grown.
  void Forget() { m_base = SIZE_MAX; }

 private:
#ifdef MSG2MBX_SSE2
  static std::uint64_t Mask(const char* block) {
    const __m128i cr = _mm_set1_epi8(kCr);
    const __m128i lf = _mm_set1_epi8(kLf);
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kBlock; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
      const auto ends = static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
      mask |= std::uint64_t{ends} << i;
    }
    return mask;
  }
#endif

  std::size_t m_base = SIZE_MAX;
  std::uint64_t m_mask = 0;
};

// Moves buffer[from, from + size) down to buffer[to, ...), to < from: a line at a time, so that
// the short moves of most lines cost no call.
inline void MoveDown(char* buffer, std::size_t to, std::size_t from, std::size_t size) {
#ifdef MSG2MBX_SSE2
  if (size >= 16) {
    // Each load comes before any store could reach its bytes: the stores stay below the loads,
    // and the last 16 bytes are loaded first.
    const __m128i last =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + from + size - 16));
    for (std::size_t i = 0; i + 16 <= size; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + to + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + from + i)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + to + size - 16), last);
    return;
  }
#endif
  for (std::size_t i = 0; i < size; ++i) buffer[to + i] = buffer[from + i];
}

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
  std::string text = "Www Mmm dd hh:mm:ss yyyy";
  text.replace(0, 3, kWeekdays[static_cast<std::size_t>(weekday)]);
  text.replace(4, 3, kMonths[static_cast<std::size_t>(month - 1)]);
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
  return text;
}

std::optional<std::int64_t> ParseMailDate(std::string_view value) {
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
      } else if (!quoted && stops.find(text[i]) != std::string_view::npos) {
        return i;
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
  std::string address;
  bool quoted = false;
  for (std::size_t i = start; i < end; ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && (IsWsp(c) || c == '\r' || c == '\n')) continue;
    address += c;
  }
  return SenderWord(std::move(address));
}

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
    if (m_returnPath.empty()) m_returnPath = MailAddress(value);
  } else if (EqualsNoCase(name, "From")) {
    if (m_from.empty()) m_from = MailAddress(value);
  } else if (EqualsNoCase(name, "Date") && !m_dateSeen) {
    m_dateSeen = true;
    m_date = ParseMailDate(value);
  }
}

bool SeparatorLine::NeedsFallbackTime() const {
  return !(m_hasFromLine && IsMboxSeparatorLine(m_fromLine)) && !m_date;
}

std::string SeparatorLine::Make(std::int64_t fallbackTime) const {
  if (m_hasFromLine && IsMboxSeparatorLine(m_fromLine)) return m_fromLine;
  std::string sender;
  if (m_hasFromLine) {
    const std::string_view rest = std::string_view(m_fromLine).substr(kFromPrefix.size());
    sender = SenderWord(std::string(rest.substr(0, rest.find(' '))));
  }
  if (sender.empty()) sender = m_returnPath;
  if (sender.empty()) sender = m_from;
  if (sender.empty()) sender = kNoSender;
  return std::string(kFromPrefix) + sender + ' ' + AsctimeUtc(m_date ? *m_date : fallbackTime);
}

// One text's copy: reads the source into the writer's buffer and puts the message to the sink.
//
// The message is made in the buffer where it can be: the CRs of CR LF are taken out in place, a
// lone CR becomes LF, a quoting '>' goes where a CR was taken out, and the separator line goes
// before the text, into the room kept before the buffer. A text read with one read mostly goes
// out in one piece, as the plain export's does. What cannot be made so (a header block across
// reads, a '>' with no room for it) is held in `m_held` or put to the sink as it comes.
class MboxrdWriter::Copy {
 public:
  Copy(MboxrdWriter& writer, Source& source, TextSink& sink)
      : m_source(source),
        m_sink(sink),
        m_held(writer.m_held),
        m_fieldValue(writer.m_fieldValue),
        m_separator(writer.m_separator),
        m_buffer(writer.m_buffer),
        m_room(static_cast<std::size_t>(writer.m_buffer - writer.m_storage.get())),
        m_capacity(writer.m_capacity),
        m_readSize(writer.m_readSize),
        m_nextRead(std::min(writer.m_readSize, kFirstReadSize)) {
    m_held.clear();
    m_separator.Clear();
  }

  MsgLineReader::CopyEnd Run();

 private:
  std::size_t Available() const { return m_end - m_pos; }
  // Reads until at least `need` bytes are unread or the bytes have ended, after handing over
  // what is pending (the buffer moves). False after a short write.
  bool Refill(std::size_t need);
  // The next bytes of the message: held while the separator line is not known yet.
  bool Emit(const char* data, std::size_t size, bool last = false);
  // Emits what is pending: the separator line before m_outBegin (m_prefix bytes), the text made
  // in buffer[m_outBegin, m_out), then the unchanged run buffer[m_run, m_pos).
  bool HandOver(bool last = false);
  // Moves the run down to m_out, so that all that is pending is buffer[m_outBegin, m_out).
  void Fold();
  // Drops the CR at `cr`, the end of the run; the next run starts after it.
  void DropCr(std::size_t cr);
  // Puts `c` into the text made in place where there is room for it (a CR was taken out before).
  bool PutInPlace(char c);
  // A line of the header block has ended (its LF is pending).
  bool HeaderLineEnded();
  // Looks at one line of the header block: a field, a folded field's next line, or its end.
  bool TakeHeaderLine(std::string_view line, bool held);
  void EndField();
  // Puts the separator line and what was held, and passes everything on from now on.
  bool EndHeaderBlock();
  MsgLineReader::CopyEnd Finish(MsgLineReader::CopyEnd end);

  Source& m_source;
  TextSink& m_sink;
  std::string& m_held;
  std::string& m_fieldValue;
  SeparatorLine& m_separator;
  char* const m_buffer;
  const std::size_t m_room;  // bytes kept before the buffer
  const std::size_t m_capacity;
  const std::size_t m_readSize;
  std::size_t m_nextRead;
  std::size_t m_pos = 0;
  std::size_t m_end = 0;
  std::size_t m_prefix = 0;
  std::size_t m_outBegin = 0;
  std::size_t m_out = 0;
  std::size_t m_run = 0;
  bool m_ended = false;         // no byte will come from the source any more (its end, or a Ctrl-Z)
  bool m_partLineStart = true;  // at a line start of the plain export's rules (after CR, CR LF)
  LineEndFinder m_lineEnds;

  // The header block, until the separator line is known.
  bool m_inHeader = true;
  bool m_spilled = false;  // its bytes so far are in m_held, not in the buffer
  std::int64_t m_lineNumber = 0;
  std::size_t m_lineStart = 0;  // where the current line starts, in m_held or in the buffer
  bool m_fieldOpen = false;
  std::string_view m_fieldName;  // of the open field, when it is one the separator line uses
};

bool MboxrdWriter::Copy::Refill(std::size_t need) {
  if (!HandOver()) return false;
  if (m_pos > 0) {
    std::memmove(m_buffer, m_buffer + m_pos, Available());
    m_end -= m_pos;
    m_pos = 0;
  }
  while (Available() < need && !m_ended) {
    const std::size_t want = std::min(m_capacity - m_end, m_nextRead);
    const std::size_t got = m_source.Read(m_buffer + m_end, want);
    if (got == 0) {
      m_ended = true;
      break;
    }
    if (const void* ctrlZ = std::memchr(m_buffer + m_end, kCtrlZ, got)) {
      m_end = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - m_buffer);
      m_ended = true;
      break;
    }
    m_end += got;
    m_nextRead = std::min(m_nextRead * 2, m_readSize);
  }
  m_outBegin = m_out = m_run = m_pos;
  m_lineEnds.Forget();
  return true;
}

bool MboxrdWriter::Copy::Emit(const char* data, std::size_t size, bool last) {
  if (!m_inHeader) return last ? m_sink.PutLast(data, size) : m_sink.Put(data, size);
  if (m_held.size() + size > kHeldLimit && !EndHeaderBlock()) return false;
  if (!m_inHeader) return last ? m_sink.PutLast(data, size) : m_sink.Put(data, size);
  m_held.append(data, size);
  return true;
}

void MboxrdWriter::Copy::Fold() {
  if (m_out != m_run) MoveDown(m_buffer, m_out, m_run, m_pos - m_run);
  m_out += m_pos - m_run;
  m_run = m_pos;
}

bool MboxrdWriter::Copy::HandOver(bool last) {
  Fold();
  if (m_inHeader && !m_spilled) {  // the header block goes on in m_held
    m_spilled = true;
    m_lineStart = m_held.size() + (m_lineStart - m_outBegin);
  }
  const std::size_t size = m_prefix + (m_out - m_outBegin);
  const bool accepted = size == 0 || Emit(m_buffer + m_outBegin - m_prefix, size, last);
  m_prefix = 0;
  m_outBegin = m_out = m_run = m_pos;
  return accepted;
}

void MboxrdWriter::Copy::DropCr(std::size_t cr) {
  if (m_out != m_run) MoveDown(m_buffer, m_out, m_run, cr - m_run);
  m_out += cr - m_run;
  m_run = cr + 1;
}

bool MboxrdWriter::Copy::PutInPlace(char c) {
  Fold();
  if (m_out < m_pos) {
    m_buffer[m_out++] = c;
    return true;
  }
  return HandOver() && Emit(&c, 1);
}

bool MboxrdWriter::Copy::HeaderLineEnded() {
  ++m_lineNumber;
  if (m_spilled) {
    if (!HandOver()) return false;
    if (!m_inHeader) return true;  // the held bytes overflowed within the line
    const std::string_view held(m_held);
    return TakeHeaderLine(held.substr(m_lineStart, held.size() - m_lineStart - 1), true);
  }
  Fold();
  return TakeHeaderLine(std::string_view(m_buffer + m_lineStart, m_out - m_lineStart - 1), false);
}

void MboxrdWriter::Copy::EndField() {
  if (m_fieldOpen && !m_fieldName.empty()) m_separator.HeaderField(m_fieldName, m_fieldValue);
  m_fieldOpen = false;
}

bool MboxrdWriter::Copy::TakeHeaderLine(std::string_view line, bool held) {
  // The line is quoted already: a first line "From ..." shows as ">From ...". It is not part of
  // the message.
  if (m_lineNumber == 1 && line.substr(0, kFromPrefix.size() + 1) == ">From ") {
    m_separator.FromLine(line.substr(1));
    if (held) {
      m_held.clear();
    } else {
      m_outBegin = m_out;
    }
  } else if (line.empty()) {
    return EndHeaderBlock();
  } else if (IsWsp(line[0])) {  // a folded field goes on
    if (m_fieldOpen && !m_fieldName.empty() && m_fieldValue.size() < kKeptValue) {
      m_fieldValue.append(line.substr(0, kKeptValue - m_fieldValue.size()));
    }
  } else {
    EndField();
    const std::size_t colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && IsWsp(name.back())) name.remove_suffix(1);
    const bool isField =
        colon != std::string_view::npos && !name.empty() &&
        std::all_of(name.begin(), name.end(), [](char c) {
          return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
        });
    if (!isField) return EndHeaderBlock();  // the body starts without an empty line
    m_fieldOpen = true;
    m_fieldName = {};
    static constexpr std::string_view kUsedFields[] = {"Return-Path", "From", "Date"};
    for (const std::string_view used : kUsedFields) {
      if (EqualsNoCase(name, used)) m_fieldName = used;
    }
    if (!m_fieldName.empty()) m_fieldValue.assign(line.substr(colon + 1, kKeptValue));
  }
  m_lineStart = held ? m_held.size() : m_out;
  return true;
}

bool MboxrdWriter::Copy::EndHeaderBlock() {
  EndField();
  m_inHeader = false;
  const std::int64_t fallback = m_separator.NeedsFallbackTime() ? m_source.FallbackTime() : 0;
  std::string separator = m_separator.Make(fallback);
  separator += kLf;
  // Before the text made in place, where it fits: the room before the buffer, and what the
  // text's own first line took.
  if (!m_spilled && m_prefix == 0 && separator.size() <= m_room + m_outBegin) {
    std::memcpy(m_buffer + m_outBegin - separator.size(), separator.data(), separator.size());
    m_prefix = separator.size();
    return true;
  }
  if (!m_sink.Put(separator.data(), separator.size())) return false;
  return m_held.empty() || m_sink.Put(m_held.data(), m_held.size());
}

MsgLineReader::CopyEnd MboxrdWriter::Copy::Finish(MsgLineReader::CopyEnd end) {
  using CopyEnd = MsgLineReader::CopyEnd;
  if (m_inHeader) {
    if (m_spilled && !HandOver()) return CopyEnd::kShortWrite;
    Fold();
    if (!EndHeaderBlock()) return CopyEnd::kShortWrite;
  }
  // The empty line after the message. The buffer has room after its end.
  Fold();
  m_buffer[m_out++] = kLf;
  m_run = m_pos = std::max(m_pos, m_out);
  return HandOver(true) ? end : CopyEnd::kShortWrite;
}

MsgLineReader::CopyEnd MboxrdWriter::Copy::Run() {
  using CopyEnd = MsgLineReader::CopyEnd;
  char* const buffer = m_buffer;
  for (;;) {
    // At the start of a line. Where the plain export starts one too, a boundary line ends the
    // text there.
    if (Available() < kMarkerSize && !m_ended && !Refill(kMarkerSize)) return CopyEnd::kShortWrite;
    if (Available() == 0) return Finish(CopyEnd::kEnd);
    if (m_partLineStart && Available() >= kMarkerSize && buffer[m_pos] == BoundaryMarker[0] &&
        std::memcmp(buffer + m_pos, BoundaryMarker.data(), kMarkerSize) == 0) {
      return Finish(CopyEnd::kBoundary);
    }
    // ">*From " gets one more '>', here put just before the "From ".
    for (;;) {
      while (m_pos < m_end && buffer[m_pos] == '>') ++m_pos;
      if (m_pos < m_end || m_ended) break;
      if (!Refill(1)) return CopyEnd::kShortWrite;
    }
    if (Available() < kFromPrefix.size() && !m_ended && !Refill(kFromPrefix.size())) {
      return CopyEnd::kShortWrite;
    }
    if (Available() >= kFromPrefix.size() && buffer[m_pos] == 'F' &&
        std::memcmp(buffer + m_pos, kFromPrefix.data(), kFromPrefix.size()) == 0 &&
        !PutInPlace('>')) {
      return CopyEnd::kShortWrite;
    }
    // On to the line's end.
    for (;;) {
      const std::size_t lineEnd = m_lineEnds.Next(buffer, m_pos, m_end);
      if (lineEnd == m_end) {
        m_pos = m_end;
        if (m_ended) {  // a last line without a line end gains LF (the buffer has room for it)
          Fold();
          buffer[m_out++] = kLf;
          m_run = m_pos = std::max(m_pos, m_out);
          if (m_inHeader && !HeaderLineEnded()) return CopyEnd::kShortWrite;
          return Finish(CopyEnd::kEnd);
        }
        if (!Refill(1)) return CopyEnd::kShortWrite;
        continue;
      }
      if (buffer[lineEnd] == kLf) {  // passes unchanged
        m_pos = lineEnd + 1;
        m_partLineStart = false;
        break;
      }
      if (lineEnd + 1 == m_end && !m_ended) {  // whether LF follows the CR decides: read it
        m_pos = lineEnd;
        if (!Refill(2)) return CopyEnd::kShortWrite;
        continue;
      }
      if (lineEnd + 1 < m_end && buffer[lineEnd + 1] == kLf) {
        DropCr(lineEnd);
        m_pos = lineEnd + 2;
      } else {
        buffer[lineEnd] = kLf;  // a lone CR
        m_pos = lineEnd + 1;
      }
      m_partLineStart = true;
      break;
    }
    if (m_inHeader && !HeaderLineEnded()) return CopyEnd::kShortWrite;
  }
}

MboxrdWriter::MboxrdWriter(std::size_t bufferSize)
    : m_readSize(std::max<std::size_t>(bufferSize, 1)),
      // Room beyond the read size, so that a line's first bytes always fit before a read.
      m_capacity(m_readSize + kMarkerSize + 8),
      // Room before it for a separator line; after it, the line-end search reads on to the end
      // of a block and the message's last LFs may go.
      m_storage(std::make_unique<char[]>(kSeparatorRoom + kBufferAlignment + m_capacity +
                                         LineEndFinder::kBlock)) {
  m_buffer = AlignedStart(m_storage.get() + kSeparatorRoom);
}

MsgLineReader::CopyEnd MboxrdWriter::CopyMessage(Source& source, TextSink& sink) {
  return Copy(*this, source, sink).Run();
}

}  // namespace msg2mbx
