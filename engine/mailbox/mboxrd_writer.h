#pragma once

// The mboxrd form of the mailbox: every message file's text becomes exactly one message, which
// every mail program reads back as it was.
//
// A line of the text is what a mail program sees: it ends at CR LF, CR or LF, and is written with
// LF. A message is a separator line "From <sender> <asctime date>", the text's lines, and one empty
// line. Every line of the text that matches ">*From " (any number of '>', then "From ") gets one
// more '>' in front, so that a reader that removes one '>' from such lines gets the text back. The
// text is the one the plain export takes: the bytes before the first Ctrl-Z, up to the first line
// that starts with BoundaryMarker, a line there ending at CR or CR LF only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "msg_line_reader.h"

namespace msg2mbx {

// How the export writes each text into the mailbox.
enum class MailboxForm {
  kTexts,   // the texts as they are, lines ending in CR LF, joined with nothing in between
  kMboxrd,  // one mboxrd message for each text
};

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
// (IsMboxSeparatorLine); otherwise "From <sender> <date>" with the sender of a first line that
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
  std::string m_fromLine;
  bool m_hasFromLine = false;
  std::string m_returnPath;
  std::string m_from;
  std::optional<std::int64_t> m_date;
  bool m_dateSeen = false;
};

// Writes message texts as mboxrd messages, one text at a time. Memory stays bounded whatever the
// size of a text or of its lines: only the header block is held (at most kHeldLimit bytes of it;
// fields beyond that are not seen for the separator line) until the separator line is known.
class MboxrdWriter {
 public:
  // Where a message file's bytes come from.
  class Source {
   public:
    virtual ~Source() = default;
    // Up to `size` bytes; 0 means the end of the bytes. May raise IoFailure.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
    // The time for a separator line when the text has no usable Date: (the file's modification
    // time, in seconds since 1970). Asked at most once per text.
    virtual std::int64_t FallbackTime() = 0;
  };

  static constexpr std::size_t kDefaultBufferSize = 128 * 1024;
  static constexpr std::size_t kHeldLimit = 256 * 1024;
  // `bufferSize` bounds each read (tests use tiny ones to hit buffer edges).
  explicit MboxrdWriter(std::size_t bufferSize = kDefaultBufferSize);

  // Reads one message file from `source` and puts its text to `sink` as one mboxrd message.
  // Says how the text ended: its end (or a Ctrl-Z), a boundary line, or a short write, after
  // which nothing more of the file is put.
  MsgLineReader::CopyEnd CopyMessage(Source& source, TextSink& sink);

 private:
  class Copy;
  std::size_t m_readSize;
  std::size_t m_capacity;
  std::unique_ptr<char[]> m_storage;
  char* m_buffer;  // in m_storage, at the start of a memory page
  // Kept from text to text, so that their memory is reused.
  std::string m_held;
  std::string m_fieldValue;
  SeparatorLine m_separator;
};

}  // namespace msg2mbx
