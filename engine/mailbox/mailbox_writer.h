#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "byte_stream.h"
#include "msg_line_reader.h"

namespace msg2mbx {

// Collects the mailbox text of one message file and hands it to the mailbox in few large writes.
// The outcome (the bytes the mailbox keeps, short writes and refused writes) is the one that
// writing each line on its own would give, whatever the system does with a write that does not
// fit: a write that is cut inside a line is that line's short write; after one cut at a line end,
// or one refused with more than one line in it, the rest is written one line per write, so that
// the system gives each line its own verdict; a write of nothing but the rest of a line whose
// earlier piece was taken (a line longer than the buffer, or across its edge) that is refused
// counts as a short write of that line. So no line the system would take on its own is lost,
// even where it refuses any write that does not fit whole.
// After a short write the rest is dropped, and the caller skips the rest of that file.
// The mailbox must be empty when the writer starts and be written by it alone.
class MailboxWriter : public TextSink {
 public:
  static constexpr std::size_t kDefaultCapacity = 128 * 1024;
  explicit MailboxWriter(ByteSink& mailbox, std::size_t capacity = kDefaultCapacity);

  // Buffers the bytes, writing out the buffer when it is full. False after a short write.
  bool Put(const char* data, std::size_t size) override;
  // Put, then a write of the buffer: with nothing buffered, the bytes are written straight from
  // `data`, the one write that Put and Flush would have made, without copying them first.
  bool PutLast(const char* data, std::size_t size) override;
  // Writes out what is buffered; called at the end of every message file, so that no write holds
  // bytes of two files and the next file's first line is a write of its own. False after a short
  // write. Either way the buffer is empty afterwards, also when IoFailure is raised.
  bool Flush();
  // Ends the current file where reading it failed: writes out the buffered whole lines and drops
  // the beginning of the line after them, which will never be read to its end. Where an earlier
  // piece of that line was written already (a line longer than the buffer), the mailbox is cut
  // back to the line's start if it can be (ByteSink::CutBack); where it cannot (a pipe, a
  // device), that piece stays. False when a write of the whole lines was short: line by line,
  // that short write would have come before the failed read.
  bool FlushWholeLines();

 private:
  bool WriteBuffer();
  bool WriteOut(const char* data, std::size_t size);
  bool WriteByLine(const char* data, std::size_t size);
  void Taken(const char* data, std::size_t size);
  bool AtLineStart() const { return m_lineStart == m_written; }
  void StartFile();

  ByteSink& m_mailbox;
  std::size_t m_capacity;
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_size = 0;
  std::uint64_t m_written = 0;    // bytes the mailbox has taken
  std::uint64_t m_lineStart = 0;  // where the line they end in began; m_written after a line end
  bool m_lastCr = false;          // the last byte taken is a CR whose LF is still to come
};

}  // namespace msg2mbx
