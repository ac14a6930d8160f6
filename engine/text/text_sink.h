#pragma once

// Where a message file's text goes as the reader copies it (MsgLineReader::CopyText), in the order
// of its bytes: the mailbox writer, or a filter in front of it that writes another form.

#include <cstddef>

namespace msg2mbx {

// How the copy of a text ended.
enum class CopyEnd {
  kEnd,         // the file's end or a Ctrl-Z
  kBoundary,    // a boundary line
  kShortWrite,  // the sink took no more (a short or refused write); the rest was not read
  kReadFailed,  // a read failed; what was read before it has been put
};

// The calls for one text come in this order: any number of Put, PutInLine and PutLineEnds, then
// one PutLast when the text was read to its end (kEnd, kBoundary), or one Cut when a read failed;
// none after a call that returned false. Every CR put is followed by LF, in the same call or the
// next.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // Takes the next `size` bytes. False when the mailbox took fewer bytes than it was offered, or
  // refused them; the copy of the current file then stops.
  virtual bool Put(const char* data, std::size_t size) = 0;
  // Put of bytes that go on the current line and do not end it: they hold no CR (nor LF, in the
  // kCrOrLf rule), and come after a byte other than CR. A sink may spare itself the search for line
  // ends in them.
  virtual bool PutInLine(const char* data, std::size_t size) { return Put(data, size); }
  // Put of `count` (> 0) line ends, CR LF each: the first ends the current line (maybe empty),
  // the others are empty lines. Runs of lone CRs come so, without bytes of their own to hand over.
  virtual bool PutLineEnds(std::size_t count);
  // Takes the last bytes of the text (maybe none), as Put does; nothing more of it follows, so the
  // sink may write them out at once instead of collecting them.
  virtual bool PutLast(const char* data, std::size_t size) { return Put(data, size); }
  // Reading the text failed: the bytes put after its last line end are the beginning of a line
  // that will never be read to its end. False as for Put.
  virtual bool Cut() { return true; }
};

}  // namespace msg2mbx
