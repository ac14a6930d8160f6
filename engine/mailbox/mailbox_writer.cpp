#include "mailbox_writer.h"

#include <algorithm>
#include <cstring>

#include "io_failure.h"

namespace msg2mbx {

namespace {

// No single write is larger than this: some systems take less than asked of very large writes
// even when nothing is wrong, which would read as a short write.
constexpr std::size_t kLargestWrite = std::size_t{1} << 30;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

const char* LastCr(const char* data, std::size_t size) {
#ifdef __GLIBC__
  return static_cast<const char*>(::memrchr(data, '\r', size));
#else
  while (size > 0) {
    if (data[--size] == '\r') return data + size;
  }
  return nullptr;
#endif
}

// In mailbox text every CR is followed by LF and a line ends there. Where the last line end in
// `data` is (the index after its LF), kNone when there is none; `afterCr` tells that the byte
// before `data` was a CR.
std::size_t WholeLinesEnd(const char* data, std::size_t size, bool afterCr) {
  for (std::size_t bound = size; bound > 0;) {
    const char* cr = LastCr(data, bound);
    if (cr == nullptr) break;
    const auto at = static_cast<std::size_t>(cr - data);
    if (at + 1 < size) return at + 2;
    bound = at;  // its LF is still to come
  }
  return afterCr && size > 0 && data[0] == '\n' ? 1 : kNone;
}

// How many of the `size` bytes belong to the line they begin with (up to its line end); `afterCr`
// as above.
std::size_t FirstLineSize(const char* data, std::size_t size, bool afterCr) {
  if (afterCr && size > 0 && data[0] == '\n') return 1;
  const void* cr = std::memchr(data, '\r', size);
  if (cr == nullptr) return size;
  return std::min(size, static_cast<std::size_t>(static_cast<const char*>(cr) - data) + 2);
}

}  // namespace

MailboxWriter::MailboxWriter(ByteSink& mailbox, std::size_t capacity)
    : m_mailbox(mailbox),
      m_capacity(std::max<std::size_t>(capacity, 1)),
      m_buffer(std::make_unique<char[]>(m_capacity)) {}

bool MailboxWriter::Put(const char* data, std::size_t size) {
  // A piece as large as the buffer, with nothing buffered, is written as it is: copying it would
  // only lead to the same write. Long lines come this way, a reader's buffer at a time.
  if (m_size == 0 && size >= m_capacity) return WriteOut(data, size);
  if (size <= m_capacity - m_size) {
    std::memcpy(m_buffer.get() + m_size, data, size);
    m_size += size;
    return true;
  }
  if (!WriteBuffer()) return false;
  if (size >= m_capacity) return WriteOut(data, size);
  std::memcpy(m_buffer.get(), data, size);
  m_size = size;
  return true;
}

bool MailboxWriter::PutLast(const char* data, std::size_t size) {
  if (m_size == 0) return WriteOut(data, size);
  return Put(data, size) && WriteBuffer();
}

bool MailboxWriter::Flush() {
  const bool complete = WriteBuffer();
  StartFile();
  return complete;
}

bool MailboxWriter::FlushWholeLines() {
  const std::size_t whole = WholeLinesEnd(m_buffer.get(), m_size, m_lastCr);
  m_size = whole == kNone ? 0 : whole;
  const bool complete = WriteBuffer();
  if (complete && !AtLineStart() && m_mailbox.CutBack(m_lineStart)) m_written = m_lineStart;
  StartFile();
  return complete;
}

void MailboxWriter::StartFile() {
  m_lineStart = m_written;
  m_lastCr = false;
}

bool MailboxWriter::WriteBuffer() {
  const std::size_t size = m_size;
  m_size = 0;
  return size == 0 || WriteOut(m_buffer.get(), size);
}

// Accounts for `size` bytes the mailbox took from `data`.
void MailboxWriter::Taken(const char* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t whole = WholeLinesEnd(data, size, m_lastCr);
  if (whole != kNone) m_lineStart = m_written + whole;
  m_written += size;
  m_lastCr = data[size - 1] == '\r';
}

bool MailboxWriter::WriteOut(const char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t offered = std::min(size, kLargestWrite);
    std::size_t taken = 0;
    try {
      taken = m_mailbox.Write(data, offered);
    } catch (const IoFailure&) {
      // The same write again would only be refused again; with more than one line in it, the
      // system may still take the first line, or the rest of a line begun before, on its own.
      if (FirstLineSize(data, size, m_lastCr) < offered) return WriteByLine(data, size);
      if (!AtLineStart()) return false;
      throw;
    }
    Taken(data, taken);
    if (taken < offered) return AtLineStart() && WriteByLine(data + taken, size - taken);
    data += offered;
    size -= offered;
  }
  return true;
}

// The bytes one line per write (the first may be the rest of a line begun before). A refusal
// while continuing a line is its short write.
bool MailboxWriter::WriteByLine(const char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t line = FirstLineSize(data, size, m_lastCr);
    for (std::size_t done = 0; done < line;) {
      const std::size_t offered = std::min(line - done, kLargestWrite);
      std::size_t taken = 0;
      try {
        taken = m_mailbox.Write(data + done, offered);
      } catch (const IoFailure&) {
        if (!AtLineStart()) return false;
        throw;
      }
      Taken(data + done, taken);
      if (taken < offered) return false;
      done += offered;
    }
    data += line;
    size -= line;
  }
  return true;
}

}  // namespace msg2mbx
