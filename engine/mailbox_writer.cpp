#include "mailbox_writer.h"

#include <algorithm>
#include <cstring>

namespace msg2mbx {

namespace {

// No single write is larger than this: some systems take less than asked of very large writes
// even when nothing is wrong, which would read as a short write.
constexpr std::size_t kLargestWrite = std::size_t{1} << 30;

}  // namespace

MailboxWriter::MailboxWriter(File& mailbox, std::size_t capacity)
    : m_mailbox(mailbox),
      m_capacity(std::max<std::size_t>(capacity, 1)),
      m_buffer(std::make_unique<char[]>(m_capacity)) {}

bool MailboxWriter::Put(const char* data, std::size_t size) {
  // A piece as large as the buffer, with nothing buffered, is written as it is: copying it would
  // only lead to the same write. Long lines come this way, a reader's buffer at a time.
  if (m_size == 0 && size >= m_capacity) return WriteThrough(data, size);
  if (size <= m_capacity - m_size) {
    std::memcpy(m_buffer.get() + m_size, data, size);
    m_size += size;
    return true;
  }
  if (!Flush()) return false;
  if (size >= m_capacity) return WriteThrough(data, size);
  std::memcpy(m_buffer.get(), data, size);
  m_size = size;
  return true;
}

bool MailboxWriter::PutLast(const char* data, std::size_t size) {
  if (m_size == 0) return WriteThrough(data, size);
  return Put(data, size) && Flush();
}

bool MailboxWriter::Flush() {
  const std::size_t size = m_size;
  m_size = 0;
  return size == 0 || WriteThrough(m_buffer.get(), size);
}

bool MailboxWriter::WriteThrough(const char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t offered = std::min(size, kLargestWrite);
    if (m_mailbox.Write(data, offered) != offered) return false;
    data += offered;
    size -= offered;
  }
  return true;
}

}  // namespace msg2mbx
