#pragma once

// The mboxrd form of the mailbox: every message file's text becomes exactly one message, which
// every mail program reads back as it was.
//
// A line of the text is what a mail program sees: it ends at CR LF, CR or LF, and is written with
// LF. A message is a separator line "From <sender> <asctime date>", the text's lines, and one empty
// line. Every line of the text that matches ">*From " (any number of '>', then "From ") gets one
// more '>' in front, so that a reader that removes one '>' from such lines gets the text back. The
// text is the one the reader copies with LineEndRule::kCrOrLf: the bytes before the first Ctrl-Z,
// up to the first line that starts with kBoundaryMarker.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "separator_line.h"
#include "text_sink.h"

namespace msg2mbx {

// Stands between the reader (MsgLineReader::CopyText, whose text has CR LF or LF line ends) and
// the mailbox writer, and writes each text as one mboxrd message: the lines with LF, quoted, the
// separator line before them and the empty line after them. Memory stays bounded whatever the
// size of a text or of its lines: only the header block is held (at most kHeldLimit bytes of it;
// fields beyond that are not seen for the separator line) until the separator line is known.
// A text whose read failed (Cut) gets its separator line and the whole lines read, as writing it
// line by line would leave it, and no closing empty line.
class MboxrdFilter : public TextSink {
 public:
  static constexpr std::size_t kHeldLimit = 256 * 1024;
  // Bytes collected before they are handed to `mailbox`, where the text is longer.
  static constexpr std::size_t kHandOverSize = 128 * 1024;
  // `fallbackTime`: the time for a separator line when the text has no usable Date: (the file's
  // modification time, in seconds since 1970); asked at most once per text.
  MboxrdFilter(TextSink& mailbox, std::function<std::int64_t()> fallbackTime);

  bool Put(const char* data, std::size_t size) override;
  // Bytes without a line end: only the start of a line is looked at.
  bool PutInLine(const char* data, std::size_t size) override;
  // The empty lines after the first line end go out as LFs, with nothing to look at in them.
  bool PutLineEnds(std::size_t count) override;
  bool PutLast(const char* data, std::size_t size) override;
  bool Cut() override;

 private:
  bool Take(const char* data, std::size_t size);
  bool TakeInLine(const char* data, std::size_t size);
  // Copies the bytes from `at` on for as long as they need nothing but the CR of each CR LF
  // dropped, in blocks, where the processor has the instructions that make that faster than line
  // by line; returns where it stopped (before a line start to look at, or near `end`; maybe at
  // `at`, and always there without those instructions).
  const char* CopyPlain(const char* at, const char* end);
  // Decides the quoting at a line start; returns where the line's bytes go on.
  const char* LineStart(const char* at, const char* end, bool& accepted);
  // Puts the next bytes of the message: held, collected, or handed over as they are.
  bool Emit(const char* data, std::size_t size);
  void Append(const char* data, std::size_t size);
  bool HandOver();
  bool HeaderLineEnded();
  void EndField();
  // Makes the separator line, and passes everything on from now on.
  bool EndHeaderBlock();
  // Ready for the next text; returns `accepted`.
  bool Reset(bool accepted);

  TextSink& m_mailbox;
  std::function<std::int64_t()> m_fallbackTime;
  // The message made so far, m_out[m_outStart, m_size); the room before kRoom takes the
  // separator line.
  std::unique_ptr<char[]> m_out;
  std::size_t m_outStart;
  std::size_t m_size = 0;
  bool m_atLineStart = true;
  std::size_t m_fromMatched = 0;  // bytes of "From " matched at the line's start, not emitted yet

  // The header block, held in m_out until the separator line is known.
  bool m_inHeader = true;
  std::int64_t m_lineNumber = 0;
  std::size_t m_lineBegin;  // where the current line starts in m_out
  bool m_fieldOpen = false;
  std::string_view m_fieldName;  // of the open field, when it is one the separator line uses
  std::string m_fieldValue;
  SeparatorLine m_separator;
};

}  // namespace msg2mbx
