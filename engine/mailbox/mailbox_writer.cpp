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

}  // namespace

// The index after the last line end in `data`, kNone when there is none. With CR LF line ends
// every CR is followed by LF and a line ends there; m_lastCr tells that the byte before `data` was
// a CR.
std::size_t MailboxWriter::WholeLinesEnd(const char* data, std::size_t size) const {
  if (m_lf) {
#ifdef __GLIBC__
    const void* lf = ::memrchr(data, '\n', size);
    return lf == nullptr ? kNone
                         : static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
#else
    while (size > 0) {
      if (data[--size] == '\n') return size + 1;
    }
    return kNone;
#endif
  }
  for (std::size_t bound = size; bound > 0;) {
    const char* cr = LastCr(data, bound);
    if (cr == nullptr) break;
    const auto at = static_cast<std::size_t>(cr - data);
    if (at + 1 < size) return at + 2;
    bound = at;  // its LF is still to come
  }
  return m_lastCr && size > 0 && data[0] == '\n' ? 1 : kNone;
}

// How many of the `size` bytes belong to the line they begin with (up to its line end).
std::size_t MailboxWriter::FirstLineSize(const char* data, std::size_t size) const {
  if (m_lf) {
    const void* lf = std::memchr(data, '\n', size);
    return lf == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
  }
  if (m_lastCr && size > 0 && data[0] == '\n') return 1;
  const void* cr = std::memchr(data, '\r', size);
  if (cr == nullptr) return size;
  return std::min(size, static_cast<std::size_t>(static_cast<const char*>(cr) - data) + 2);
}

MailboxWriter::MailboxWriter(ByteSink& mailbox, MailboxLineEnd lineEnd, std::size_t capacity)
    : m_mailbox(mailbox),
      m_lf(lineEnd == MailboxLineEnd::kLf),
      m_capacity(std::max<std::size_t>(capacity, 1)),
      m_buffer(new char[m_capacity]) {}  // not cleared: a page is touched once bytes reach it

bool MailboxWriter::Put(const char* data, std::size_t size) {
  if (m_stop != Outcome::kWhole) return false;
  // The current file's bytes are gathered as if the buffer held nothing else and were
  // kFilePiece large, so that each file's writes are the same whether files before it are kept
  // or not: a piece that large, with nothing of the file buffered, is written as it is.
  const std::size_t piece = std::min(m_capacity, kFilePiece);
  const std::size_t kept =
      m_fileStart > m_written ? static_cast<std::size_t>(m_fileStart - m_written) : 0;
  const std::size_t own = m_size - kept;
  if (own == 0 && size >= piece) return WriteBuffer() && WriteOut(data, size);
  if (size <= piece - own && size <= m_capacity - m_size) {
    std::memcpy(m_buffer.get() + m_size, data, size);
    m_size += size;
    return true;
  }
  if (!WriteBuffer()) return false;
  if (size >= piece) return WriteOut(data, size);
  std::memcpy(m_buffer.get(), data, size);
  m_size = size;
  return true;
}

bool MailboxWriter::PutInLine(const char* data, std::size_t size) {
  const std::size_t kept =
      m_fileStart > m_written ? static_cast<std::size_t>(m_fileStart - m_written) : 0;
  if (m_lf || m_size != kept || size < std::min(m_capacity, kFilePiece) ||
      m_stop != Outcome::kWhole) {
    return Put(data, size);
  }
  if (!WriteBuffer()) return false;
  m_inLine = true;
  const bool accepted = WriteOut(data, size);
  m_inLine = false;
  return accepted;
}

bool MailboxWriter::PutLast(const char* data, std::size_t size) { return Put(data, size); }

bool MailboxWriter::Cut() {
  if (m_stop != Outcome::kWhole) return false;
  const std::size_t whole = WholeLinesEnd(m_buffer.get(), m_size);
  m_size = whole == kNone ? 0 : whole;
  if (!WriteBuffer()) return false;
  if (!AtLineStart() && m_mailbox.CutBack(m_lineStart)) {
    m_written = m_lineStart;
    m_reservedEnd = std::min(m_reservedEnd, m_written);  // cut off with the end
  }
  return true;
}

bool MailboxWriter::CloseCut(std::string_view closing) {
  if (Position() == m_fileStart) return true;
  if (!AtLineStart() && !(m_lf ? Put("\n", 1) : Put("\r\n", 2))) return false;
  return Put(closing.data(), closing.size());
}

MailboxWriter::Outcome MailboxWriter::EndFile() {
  if (m_stop == Outcome::kWhole && !MayKeepBuffer()) WriteBuffer();
  const Outcome outcome = m_stop;
  m_stop = Outcome::kWhole;
  m_fileStart = Position();
  // Bytes kept end in a line end, and the state of the bytes taken stays theirs.
  if (m_size == 0) {
    m_lineStart = m_written;
    m_lastCr = false;
  }
  return outcome;
}

MailboxWriter::Outcome MailboxWriter::EndRun() {
  if (m_stop == Outcome::kWhole) WriteBuffer();
  const Outcome outcome = EndFile();
  if (m_asked) m_mailbox.ReleaseReserved(m_written);
  m_asked = false;
  m_reservedEnd = 0;
  return outcome;
}

void MailboxWriter::EndRunEarly() noexcept {
  try {
    if (m_stop == Outcome::kWhole && m_fileStart > m_written) {
      m_size = static_cast<std::size_t>(m_fileStart - m_written);
      WriteBuffer();
    }
    m_size = 0;
    if (m_asked) m_mailbox.ReleaseReserved(m_written);
  } catch (...) {
  }
  m_asked = false;
  m_reservedEnd = 0;
}

// Whether the buffer may stay as it is past the end of its file: it holds whole lines (a write
// of a line's rest can fail on its own) that fit in room reserved, asked for here if need be.
bool MailboxWriter::MayKeepBuffer() {
  if (m_size == 0) return true;
  if (WholeLinesEnd(m_buffer.get(), m_size) != m_size) return false;
  if (Position() <= m_reservedEnd) return true;
  // After a refusal the mailbox is asked again only once a buffer's worth more is written.
  if (m_written < m_nextAsk) return false;
  const std::uint64_t end = m_written + m_capacity;
  m_asked = true;
  if (!m_mailbox.Reserve(std::max(m_reservedEnd, m_written), end)) {
    m_nextAsk = end;
    return false;
  }
  m_reservedEnd = end;
  return true;
}

void MailboxWriter::RaiseRefusal() const {
  if (m_refusal) std::rethrow_exception(m_refusal);
}

bool MailboxWriter::Stop(Outcome outcome) {
  if (outcome == Outcome::kRefused) m_refusal = std::current_exception();
  m_stop = outcome;
  m_size = 0;
  return false;
}

bool MailboxWriter::WriteBuffer() {
  const std::size_t size = m_size;
  m_size = 0;
  return size == 0 || WriteOut(m_buffer.get(), size);
}

// Accounts for `size` bytes the mailbox took from `data`.
void MailboxWriter::Taken(const char* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t whole = m_inLine ? kNone : WholeLinesEnd(data, size);
  if (whole != kNone) m_lineStart = m_written + whole;
  m_written += size;
  m_lastCr = !m_lf && data[size - 1] == '\r';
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
      if (FirstLineSize(data, size) < offered) return WriteByLine(data, size);
      return Stop(AtLineStart() ? Outcome::kRefused : Outcome::kShortWrite);
    }
    Taken(data, taken);
    if (taken < offered) {
      return AtLineStart() ? WriteByLine(data + taken, size - taken) : Stop(Outcome::kShortWrite);
    }
    data += offered;
    size -= offered;
  }
  return true;
}

// The bytes one line per write (the first may be the rest of a line begun before). A refusal
// while continuing a line is its short write.
bool MailboxWriter::WriteByLine(const char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t line = FirstLineSize(data, size);
    for (std::size_t done = 0; done < line;) {
      const std::size_t offered = std::min(line - done, kLargestWrite);
      std::size_t taken = 0;
      try {
        taken = m_mailbox.Write(data + done, offered);
      } catch (const IoFailure&) {
        return Stop(AtLineStart() ? Outcome::kRefused : Outcome::kShortWrite);
      }
      Taken(data + done, taken);
      if (taken < offered) return Stop(Outcome::kShortWrite);
      done += offered;
    }
    data += line;
    size -= line;
  }
  return true;
}

}  // namespace msg2mbx
