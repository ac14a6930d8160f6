#pragma once

#include <cstddef>
#include <memory>

#include "file_layer.h"
#include "msg_line_reader.h"

namespace msg2mbx {

// Collects the mailbox text of one message file and hands it to the mailbox in few large writes.
// The bytes the mailbox ends up with are those that writing each line on its own would give: a
// short write keeps what the system took and drops the rest, and the caller skips the rest of
// that file, as it would after a short write of a line.
class MailboxWriter : public TextSink {
 public:
  static constexpr std::size_t kDefaultCapacity = 128 * 1024;
  explicit MailboxWriter(File& mailbox, std::size_t capacity = kDefaultCapacity);

  // Buffers the bytes, writing out the buffer when it is full. False after a short write.
  bool Put(const char* data, std::size_t size) override;
  // Put, then Flush: with nothing buffered, the bytes are written straight from `data`, the one
  // write that Put and Flush would have made, without copying them first.
  bool PutLast(const char* data, std::size_t size) override;
  // Writes out what is buffered; called at the end of every message file, so that no write holds
  // bytes of two files. False after a short write. Either way the buffer is empty afterwards,
  // also when the write is refused and IoFailure is raised.
  bool Flush();
  // Drops what is buffered, unwritten.
  void Discard() { m_size = 0; }

 private:
  bool WriteThrough(const char* data, std::size_t size);

  File& m_mailbox;
  std::size_t m_capacity;
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_size = 0;
};

}  // namespace msg2mbx
