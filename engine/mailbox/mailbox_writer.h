#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

#include "byte_stream.h"
#include "text_sink.h"

namespace msg2mbx {

// The line end of the mailbox's text, by which the writer tells its whole lines: CR LF (every CR
// in the text is followed by LF) or LF (the text holds no CR).
enum class MailboxLineEnd { kCrLf, kLf };

// Collects the mailbox text of the message files and hands it to the mailbox in few large writes.
// The outcome (the bytes the mailbox keeps, short writes and refused writes) is the one that
// writing each line on its own would give, whatever the system does with a write that does not
// fit: a write that is cut inside a line is that line's short write; after one cut at a line end,
// or one refused with more than one line in it, the rest is written one line per write, so that
// the system gives each line its own verdict; a write of nothing but the rest of a line whose
// earlier piece was taken (a line longer than the buffer, or across its edge) that is refused
// counts as a short write of that line. So no line the system would take on its own is lost,
// even where it refuses any write that does not fit whole.
// A write refused at a line start is kept (the run ends by it), one refused inside a line is that
// line's short write. After either the rest of the file is dropped: Put returns false, and the
// reader stops reading it.
// A file's bytes stay buffered past its end only where the mailbox has reserved room for them
// (ByteSink::Reserve), so that no later write of them can be short or refused: each file's
// outcome is still its own, told before the next file is taken. Without such room each file's
// bytes are written out when it ends.
// The mailbox must be empty when the writer starts and be written by it alone.
class MailboxWriter : public TextSink {
 public:
  static constexpr std::size_t kDefaultCapacity = 1024 * 1024;
  // The bytes of one file are written out once this many are buffered (or the capacity, if
  // smaller), and a piece this large is written as it comes: copying it would only lead to the
  // same write. Long lines come this way.
  static constexpr std::size_t kFilePiece = 128 * 1024;
  explicit MailboxWriter(ByteSink& mailbox, MailboxLineEnd lineEnd = MailboxLineEnd::kCrLf,
                         std::size_t capacity = kDefaultCapacity);

  // Buffers the bytes, writing out the buffer when it is full. False after a short or refused
  // write.
  bool Put(const char* data, std::size_t size) override;
  // Put; with CR LF line ends, bytes written straight from `data` are not searched for them.
  bool PutInLine(const char* data, std::size_t size) override;
  // Put of the text's last bytes.
  bool PutLast(const char* data, std::size_t size) override;
  // Where reading the file failed: writes out the buffered whole lines and drops the beginning of
  // the line after them, which will never be read to its end. Where an earlier piece of that line
  // was written already (a line longer than the buffer), the mailbox is cut back to the line's
  // start if it can be (ByteSink::CutBack); where it cannot (a pipe, a device), that piece stays.
  // False when a write of the whole lines was short or refused: line by line, that write would
  // have come before the failed read.
  bool Cut() override;
  // After Cut, where the run goes on past the failed read and the text is to end there as a
  // whole: puts `closing` (the mboxrd form's empty line after a message) when the file left any
  // byte in the mailbox, after first ending the line whose piece the mailbox could not take back.
  // False as for Put.
  bool CloseCut(std::string_view closing);

  // How the writes of a file went.
  enum class Outcome { kWhole, kShortWrite, kRefused };
  // Ends the current file and says how its writes went: writes out what is still buffered, unless
  // it is whole lines within room the mailbox has reserved (asked for here, the next
  // kDefaultCapacity bytes at a time), so that no write can fail for want of room for bytes of a
  // file ended before. The next Put is the next file's.
  Outcome EndFile();
  // After the last file: writes out what is still buffered and gives back the room reserved
  // beyond the bytes written. Says how that write went, as EndFile does.
  Outcome EndRun();
  // Where a run ends early (a failure, an interrupt): writes out the bytes of the files ended
  // before, drops those of the file under way that are still buffered (as a write of each file at
  // its end would have left them), and gives back the room reserved. Failures are ignored: the
  // run is ending by another.
  void EndRunEarly() noexcept;
  // Whether bytes of a file ended before are buffered, or may be from now on (room was reserved).
  bool HoldsAcrossFiles() const { return m_reservedEnd > 0; }
  // Raises the IoFailure of the write that was refused (EndFile said kRefused), as the mailbox
  // raised it.
  void RaiseRefusal() const;
  // The bytes of the mailbox so far, those still buffered counted: where the next file's text
  // begins.
  std::uint64_t Position() const { return m_written + m_size; }

 private:
  bool WriteBuffer();
  bool MayKeepBuffer();
  bool WriteOut(const char* data, std::size_t size);
  bool WriteByLine(const char* data, std::size_t size);
  void Taken(const char* data, std::size_t size);
  bool AtLineStart() const { return m_lineStart == m_written; }
  bool Stop(Outcome outcome);
  std::size_t WholeLinesEnd(const char* data, std::size_t size) const;
  std::size_t FirstLineSize(const char* data, std::size_t size) const;

  ByteSink& m_mailbox;
  bool m_lf;  // the line end is LF alone
  std::size_t m_capacity;
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_size = 0;
  std::uint64_t m_written = 0;      // bytes the mailbox has taken
  std::uint64_t m_lineStart = 0;    // where the line they end in began; m_written after a line end
  std::uint64_t m_fileStart = 0;    // where the current file's bytes begin
  bool m_lastCr = false;            // the last byte taken is a CR whose LF is still to come
  bool m_inLine = false;            // the bytes being written hold no line end
  std::uint64_t m_reservedEnd = 0;  // writes up to here cannot fail for want of room
  std::uint64_t m_nextAsk = 0;      // no room is asked for before this many bytes are written
  bool m_asked = false;             // room was asked for, and may have to be given back
  Outcome m_stop = Outcome::kWhole;
  std::exception_ptr m_refusal;
};

}  // namespace msg2mbx
