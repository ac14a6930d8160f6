#pragma once

// The small rules of mail text that the mboxrd form and the mailbox check share: ASCII letters and
// digits, the asctime form's day and month names, and what makes a line a header field.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace msg2mbx::mail_text {

inline bool IsWsp(char c) { return c == ' ' || c == '\t'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view word) {
  return text.size() >= word.size() &&
         std::equal(word.begin(), word.end(), text.begin(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// In the order of the week from Sunday (as asctime counts), and of the year.
inline constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                              "Thu", "Fri", "Sat"};
inline constexpr std::array<std::string_view, 12> kMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct HeaderField {
  std::string_view name;
  std::string_view value;  // after the colon, as it stands
};

// The field a line (without its line end) begins, if it is one: a name of printable characters
// other than space and colon, white space allowed before the colon (RFC 5322's obsolete form),
// then the colon.
inline std::optional<HeaderField> ParseHeaderField(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && line[end] > ' ' && line[end] < 127 && line[end] != ':') ++end;
  std::size_t colon = end;
  while (colon < line.size() && IsWsp(line[colon])) ++colon;
  if (end == 0 || colon == line.size() || line[colon] != ':') return std::nullopt;
  return HeaderField{line.substr(0, end), line.substr(colon + 1)};
}

}  // namespace msg2mbx::mail_text
