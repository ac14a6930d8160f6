#include "msg_line_reader.h"

#include <algorithm>
#include <cstring>

namespace msg2mbx {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1a';
constexpr std::size_t kMarkerSize = BoundaryMarker.size();

// The first read of a file is small: message texts are mostly a few KiB, and what follows the
// boundary is never needed. Later reads double up to the buffer size.
constexpr std::size_t kFirstReadSize = 8 * 1024;

bool StartsWithMarker(const char* data, std::size_t size) {
  return size >= kMarkerSize && data[0] == BoundaryMarker[0] &&
         std::memcmp(data, BoundaryMarker.data(), kMarkerSize) == 0;
}

}  // namespace

MsgLineReader::MsgLineReader(std::size_t bufferSize)
    : m_readSize(std::max<std::size_t>(bufferSize, 1)),
      // Room beyond the read size, so that a line's first bytes always fit before a read.
      m_capacity(m_readSize + kMarkerSize + 8),
      m_buffer(std::make_unique<char[]>(m_capacity)) {}

void MsgLineReader::Open(const std::string& path) {
  m_file = File::OpenMessage(path);
  m_pos = 0;
  m_end = 0;
  m_nextRead = std::min(m_readSize, kFirstReadSize);
  m_ended = false;
}

void MsgLineReader::Close() {
  m_ended = true;
  m_pos = 0;
  m_end = 0;
  m_file.Close();
}

bool MsgLineReader::IsBoundaryLine(std::string_view line) {
  return StartsWithMarker(line.data(), line.size());
}

void MsgLineReader::Fill(std::size_t need) {
  char* buffer = m_buffer.get();
  if (m_pos > 0) {
    std::memmove(buffer, buffer + m_pos, Available());
    m_end -= m_pos;
    m_pos = 0;
  }
  while (Available() < need && !m_ended) {
    const std::size_t want = std::min(m_capacity - m_end, m_nextRead);
    const std::size_t got = m_file.Read(buffer + m_end, want);
    if (got == 0) {
      m_ended = true;
      break;
    }
    if (const void* ctrlZ = std::memchr(buffer + m_end, kCtrlZ, got)) {
      m_end = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - buffer);
      m_ended = true;
      break;
    }
    m_end += got;
    m_nextRead = std::min(m_nextRead * 2, m_readSize);
  }
}

bool MsgLineReader::AtEnd() {
  if (Available() == 0 && !m_ended) Fill(1);
  return Available() == 0;
}

std::string MsgLineReader::ReadLine() {
  std::string line;
  const char* buffer = m_buffer.get();
  for (;;) {
    if (Available() == 0) {
      if (m_ended) return line;
      Fill(1);
      if (Available() == 0) return line;
    }
    const char* start = buffer + m_pos;
    const void* cr = std::memchr(start, kCr, Available());
    if (cr == nullptr) {
      line.append(start, Available());
      m_pos = m_end;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(cr) - start);
    line.append(start, length);
    m_pos += length + 1;
    if (Available() == 0 && !m_ended) Fill(1);
    if (Available() > 0 && buffer[m_pos] == kLf) ++m_pos;
    return line;
  }
}

MsgLineReader::CopyEnd MsgLineReader::CopyText(TextSink& sink) {
  const char* buffer = m_buffer.get();
  // Bytes from `run` to m_pos are unchanged in the mailbox (lines ending in CR LF) and have not
  // been handed to the sink yet. They are handed over before every Fill, which moves the buffer.
  std::size_t run = m_pos;
  const auto handOver = [&]() {
    const bool accepted = m_pos == run || sink.Put(buffer + run, m_pos - run);
    run = m_pos;
    return accepted;
  };
  const auto refill = [&](std::size_t need) {
    Fill(need);
    run = m_pos;
  };

  for (;;) {
    // At the start of a line: its first bytes decide whether it is a boundary line.
    if (Available() < kMarkerSize && !m_ended) {
      if (!handOver()) return CopyEnd::kShortWrite;
      refill(kMarkerSize);
    }
    if (Available() == 0) return handOver() ? CopyEnd::kEnd : CopyEnd::kShortWrite;
    if (StartsWithMarker(buffer + m_pos, Available())) {
      return handOver() ? CopyEnd::kBoundary : CopyEnd::kShortWrite;
    }
    // To the end of the line.
    for (;;) {
      const void* found = std::memchr(buffer + m_pos, kCr, Available());
      if (found == nullptr) {
        m_pos = m_end;
        if (m_ended) {  // a last line without a line end gains CR LF
          if (!handOver() || !sink.Put("\r\n", 2)) return CopyEnd::kShortWrite;
          return CopyEnd::kEnd;
        }
        if (!handOver()) return CopyEnd::kShortWrite;
        refill(1);
        continue;
      }
      const std::size_t cr = static_cast<std::size_t>(static_cast<const char*>(found) - buffer);
      if (cr + 1 == m_end && !m_ended) {  // the byte after the CR decides: read it first
        m_pos = cr;
        if (!handOver()) return CopyEnd::kShortWrite;
        refill(2);
        continue;
      }
      if (cr + 1 < m_end && buffer[cr + 1] == kLf) {
        m_pos = cr + 2;
      } else {  // a CR alone ends the line too; the mailbox gets CR LF
        m_pos = cr + 1;
        if (!handOver() || !sink.Put("\n", 1)) return CopyEnd::kShortWrite;
      }
      break;
    }
  }
}

}  // namespace msg2mbx
