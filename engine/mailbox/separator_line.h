#pragma once

// The separator lines of the mboxrd form, and the dates and addresses of mail they are made of.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace msg2mbx {

// The sender of separator lines made for a text that names none.
inline constexpr std::string_view kNoSender = "MAILER-DAEMON";

// Whether `line` (without its line end) is a separator line as the strictest mail programs take
// it: "From ", a sender (a word without spaces), one space and an asctime date ("Www Mmm dd
// hh:mm:ss yyyy", the day padded with a space or one digit alone), then the end of the line or a
// space and anything (a time zone, "remote from ...").
bool IsMboxSeparatorLine(std::string_view line);

// `seconds` since 1970 (UTC) in the asctime form, "Thu Jan  1 00:00:00 1970". A time outside the
// years 1000 to 9999 gives the start of 1970.
std::string AsctimeUtc(std::int64_t seconds);

// The time of a Date: header's value, in seconds since 1970 (UTC): the RFC 5322 form, with the
// obsolete parts mail still holds (comments, no weekday or seconds, two- and three-digit years,
// zone names such as "EST", no zone at all for UTC), and the asctime form. Nothing when the value
// is no such date.
std::optional<std::int64_t> ParseMailDate(std::string_view value);

// The address in an address header's value (From:, Return-Path:): the first one in angle brackets,
// else the first address outside comments and quoted display names, its spaces and control
// characters made '_'. Empty when there is none (also for "<>").
std::string MailAddress(std::string_view value);

// The separator line (without its line end) for a text: its first line when that is one already
// (IsMboxSeparatorLine, or a line every mail program of the check's profiles takes as one);
// otherwise "From <sender> <date>" with the sender of a first line that
// begins with "From ", else the address of Return-Path: or From:, else kNoSender, and the date of
// Date:, else `fallbackTime`, in UTC.
class SeparatorLine {
 public:
  // Forgets all it was told, for the next text.
  void Clear();
  // The text's first line, when it begins with "From ".
  void FromLine(std::string_view line);
  // A header field of the text's header block, unfolded (the value without the name and colon).
  void HeaderField(std::string_view name, std::string_view value);
  // Whether Make uses `fallbackTime`: the separator line is made, and no Date: was usable.
  bool NeedsFallbackTime() const;
  std::string Make(std::int64_t fallbackTime) const;

 private:
  bool KeepsFromLine() const;
  std::string m_fromLine;
  bool m_hasFromLine = false;
  std::string m_returnPath;
  std::string m_from;
  std::optional<std::int64_t> m_date;
  bool m_dateSeen = false;
};

}  // namespace msg2mbx
