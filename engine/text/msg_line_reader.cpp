#include "msg_line_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "message_bytes.h"

#if defined(MSG2MBX_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define MSG2MBX_AVX2_AT_RUN_TIME 1
#endif

namespace msg2mbx {

namespace {

using message_bytes::AlignedStart;
using message_bytes::FindCrOrCtrlZ;
using message_bytes::kCr;
using message_bytes::kCtrlZ;
using message_bytes::kFirstReadSize;
using message_bytes::kLf;
constexpr std::size_t kMarkerSize = kBoundaryMarker.size();
// Room in front of a buffer's page start for the unread bytes moved there before a read lands at
// it: fewer than kMarkerSize are unread at any read.
constexpr std::size_t kLead = 64;
static_assert(kMarkerSize <= kLead);

#ifdef MSG2MBX_SSE2
inline __m128i Load16(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The copy passes the bytes of most lines through unchanged, and what it must act on shows at
// the CRs: a CR not followed by LF, and a line after CR LF that may be a boundary line. This
// tells whether a block holds neither, looking at every byte once, so that the lines in it need
// no work of their own.
constexpr std::size_t kPlainBlockSize = 64;
constexpr std::size_t kPlainBlockReach = kPlainBlockSize + 2;  // the bytes it reads
// Plain blocks passed before the next CR is searched with FindLineEnd: in a long line, memchr gets
// on faster than the block test, which looks for more than CRs.
constexpr int kPlainBlocksAtOnce = 32;

// Whether every CR in data[0, 64) is followed by LF, and by a byte other than the marker's first
// after that; with `kLfEndsLines`, whether every CR there is followed by LF and no LF there by the
// marker's first byte (the line after a CR LF is then looked at where its LF lies: in the block,
// or at the start of what follows it). Reads data[0, 66).
template <bool kLfEndsLines>
inline bool IsPlainBlock(const char* data) {
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i markerStart = _mm_set1_epi8(kBoundaryMarker[0]);
  __m128i acting = _mm_setzero_si128();
  for (std::size_t i = 0; i < kPlainBlockSize; i += 16) {
    const __m128i bytes = Load16(data + i);
    const __m128i next = Load16(data + i + 1);
    const __m128i isCr = _mm_cmpeq_epi8(bytes, cr);
    const __m128i lfNext = _mm_cmpeq_epi8(next, lf);
    if (kLfEndsLines) {
      const __m128i markerAfterLf =
          _mm_and_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(next, markerStart));
      acting = _mm_or_si128(acting, _mm_or_si128(_mm_andnot_si128(lfNext, isCr), markerAfterLf));
    } else {
      const __m128i markerAfterLf = _mm_cmpeq_epi8(Load16(data + i + 2), markerStart);
      // A CR is plain when LF follows it and the next line does not start like the marker.
      const __m128i plainEnd = _mm_andnot_si128(markerAfterLf, lfNext);
      acting = _mm_or_si128(acting, _mm_andnot_si128(plainEnd, isCr));
    }
  }
  return _mm_movemask_epi8(acting) == 0;
}
#endif

// The position of the first CR (with `kLfEndsLines`, CR or LF) in buffer[from, end), or `end`.
template <bool kLfEndsLines>
inline std::size_t FindLineEnd(const char* buffer, std::size_t from, std::size_t end) {
  if (kLfEndsLines) {
#ifdef MSG2MBX_SSE2
    for (; end - from >= 16; from += 16) {
      const __m128i bytes = Load16(buffer + from);
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCr)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kLf)))));
      if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    for (; from < end; ++from) {
      if (buffer[from] == kCr || buffer[from] == kLf) return from;
    }
    return end;
  }
#ifdef MSG2MBX_SSE2
  // The first bytes are looked at here: the CR is mostly near, and a call of memchr for each line
  // cost more than the search itself. Further on memchr is faster.
  const std::size_t inlineEnd = from + std::min<std::size_t>(end - from, kPlainBlockSize);
  for (; inlineEnd - from >= 16; from += 16) {
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(Load16(buffer + from), _mm_set1_epi8(kCr))));
    if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  const void* found = std::memchr(buffer + from, kCr, end - from);
  return found == nullptr ? end
                          : static_cast<std::size_t>(static_cast<const char*>(found) - buffer);
}

#ifdef MSG2MBX_AVX2_AT_RUN_TIME
// Where data[0, 32) holds CR or Ctrl-Z: 0xFF in those bytes.
__attribute__((target("avx2"), always_inline)) inline __m256i CrOrCtrlZ32(const char* data) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
  return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kCr)),
                         _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kCtrlZ)));
}

__attribute__((target("avx2,bmi"))) std::size_t FindCrOrCtrlZAvx2(const char* data,
                                                                  std::size_t size) {
  std::size_t at = 0;
  for (; size - at >= 128; at += 128) {
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(CrOrCtrlZ32(data + at), CrOrCtrlZ32(data + at + 32)),
                        _mm256_or_si256(CrOrCtrlZ32(data + at + 64), CrOrCtrlZ32(data + at + 96)));
    if (!_mm256_testz_si256(any, any)) break;
  }
  for (; size - at >= 32; at += 32) {
    const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(CrOrCtrlZ32(data + at)));
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  for (; at < size; ++at) {
    if (data[at] == kCr || data[at] == kCtrlZ) return at;
  }
  return size;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  return has;
}
#endif

bool StartsWithMarker(const char* data, std::size_t size) {
  return size >= kMarkerSize && data[0] == kBoundaryMarker[0] &&
         std::memcmp(data, kBoundaryMarker.data(), kMarkerSize) == 0;
}

}  // namespace

std::size_t message_bytes::FindCrOrCtrlZ(const char* data, std::size_t size) {
#ifdef MSG2MBX_AVX2_AT_RUN_TIME
  if (HasAvx2()) return FindCrOrCtrlZAvx2(data, size);
#endif
  return FindCrOrCtrlZPortable(data, size);
}

message_bytes::ReadStops message_bytes::StopsOfCrRule(const char* data, std::size_t size) {
  const std::size_t lineEnd = FindCrOrCtrlZ(data, size);
  if (lineEnd == size || data[lineEnd] == kCtrlZ) return {lineEnd, lineEnd};
  const void* ctrlZ = std::memchr(data + lineEnd + 1, kCtrlZ, size - lineEnd - 1);
  return {lineEnd, ctrlZ == nullptr
                       ? size
                       : static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - data)};
}

message_bytes::ReadStops message_bytes::StopsOfCtrlZ(const char* data, std::size_t size) {
  const void* ctrlZ = std::memchr(data, kCtrlZ, size);
  const std::size_t at =
      ctrlZ == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - data);
  return {at, at};
}

std::size_t message_bytes::FindCrOrCtrlZPortable(const char* data, std::size_t size) {
  const void* cr = std::memchr(data, kCr, size);
  const std::size_t crAt =
      cr == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(cr) - data);
  const void* ctrlZ = std::memchr(data, kCtrlZ, crAt);
  return ctrlZ == nullptr ? crAt : static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - data);
}

MsgLineReader::MsgLineReader(std::size_t bufferSize, LineEndRule rule)
    : m_rule(rule),
      m_readSize(std::max<std::size_t>(bufferSize, 1)),
      m_bulkReadSize(std::max(m_readSize, std::min(m_readSize * kBulkFactor, kBulkReadSize))),
      // Room beyond the read size, so that a line's first bytes always fit before a read.
      m_capacity(m_bulkReadSize + kMarkerSize + 8),
      m_search(rule == LineEndRule::kCr ? message_bytes::StopsOfCrRule
                                        : message_bytes::StopsOfCtrlZ),
      // Not cleared: most files are read in their first 8 KiB, and the pages never reached are
      // then never touched.
      m_storage(new char[kLead + m_capacity + message_bytes::kBufferAlignment - 1]),
      m_home(AlignedStart(m_storage.get() + kLead)),
      m_buffer(m_home) {}

void MsgLineReader::Open(const std::string& path) {
  m_ahead.Stop();  // a read ahead of the file before may be under way in m_file
  m_file = File::OpenMessage(path);
  Open(m_file);
}

void MsgLineReader::Open(ByteSource& source) {
  m_ahead.Stop();
  m_readAhead = false;
  m_aheadRefused = false;
  m_source = &source;
  m_buffer = m_home;
  m_failure = nullptr;
  m_pos = 0;
  m_end = 0;
  m_nextRead = std::min(m_readSize, kFirstReadSize);
  m_bulk = false;
  m_ended = false;
  m_crFreeFrom = 0;
  m_crFreeTo = 0;
}

void MsgLineReader::Close() {
  m_ahead.Stop();
  m_readAhead = false;
  m_ended = true;
  m_pos = 0;
  m_end = 0;
  m_source = nullptr;
  m_failure = nullptr;
  m_file.Close();
}

bool MsgLineReader::IsBoundaryLine(std::string_view line) {
  return StartsWithMarker(line.data(), line.size());
}

void MsgLineReader::MoveUnreadTo(char* to) {
  std::memmove(to, m_buffer + m_pos, Available());
  m_buffer = to;
  m_end -= m_pos;
  m_crFreeFrom -= std::min(m_crFreeFrom, m_pos);
  m_crFreeTo -= std::min(m_crFreeTo, m_pos);
  m_pos = 0;
}

void MsgLineReader::AskAhead() {
  if (!m_ahead.Started()) {
    ByteSource* const source = m_aheadRefused ? nullptr : m_source->ReadableAhead();
    if (source != nullptr && !m_spare) {
      m_spare.reset(
          new (std::nothrow) char[kLead + m_capacity + message_bytes::kBufferAlignment - 1]);
      if (m_spare) m_spareHome = AlignedStart(m_spare.get() + kLead);
    }
    if (source == nullptr || !m_spare || !m_ahead.Start(*source, m_search)) {
      m_aheadRefused = true;
      return;
    }
  }
  m_ahead.Ask(m_spareHome, m_bulkReadSize);
  m_readAhead = true;
}

void MsgLineReader::Fill(std::size_t need) {
  // A read made ahead lands in the other buffer: the unread bytes go in front of it there.
  if (m_pos > 0 && !m_readAhead) MoveUnreadTo(m_buffer);
  while (Available() < need && !m_ended) {
    std::size_t got = 0;
    message_bytes::ReadStops stops;
    try {
      if (m_readAhead) {
        m_readAhead = false;
        m_source->TakenAhead();
        BackgroundRead::Result ahead = m_ahead.Take();
        if (ahead.failure) std::rethrow_exception(ahead.failure);
        got = ahead.size;
        stops = ahead.stops;
        if (got > 0) {
          MoveUnreadTo(m_spareHome - Available());
          std::swap(m_storage, m_spare);
          std::swap(m_home, m_spareHome);
        }
      } else {
        const std::size_t want = std::min(m_capacity - m_end, m_bulk ? m_bulkReadSize : m_nextRead);
        got = m_source->Read(m_buffer + m_end, want);
        stops = m_search(m_buffer + m_end, got);
      }
    } catch (...) {
      m_failure = std::current_exception();
      m_ended = true;
      break;
    }
    if (got == 0) {
      m_ended = true;
      break;
    }
    if (m_rule == LineEndRule::kCr) {
      // The bytes up to the first CR, and the ones before them if they held none, need no
      // search for a line end in Copy.
      if (m_crFreeTo != m_end) m_crFreeFrom = m_end;
      m_crFreeTo = m_end + stops.lineEnd;
    }
    if (stops.ctrlZ < got) {
      m_end += stops.ctrlZ;
      m_ended = true;
      break;
    }
    m_end += got;
    m_nextRead = std::min(m_nextRead * 2, m_readSize);
    if (m_bulk) AskAhead();
  }
}

void MsgLineReader::ThrowFailure() const {
  if (m_failure) std::rethrow_exception(m_failure);
}

void MsgLineReader::RaiseFailure() const { ThrowFailure(); }

bool MsgLineReader::AtEnd() {
  if (Available() == 0 && !m_ended) Fill(1);
  if (Available() == 0) ThrowFailure();
  return Available() == 0;
}

std::string MsgLineReader::ReadLine() {
  std::string line;
  for (;;) {
    if (Available() == 0) {
      if (!m_ended) Fill(1);
      if (Available() == 0) {
        ThrowFailure();
        return line;
      }
    }
    const char* start = m_buffer + m_pos;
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
    if (Available() == 0) ThrowFailure();
    if (Available() > 0 && m_buffer[m_pos] == kLf) ++m_pos;
    return line;
  }
}

MsgLineReader::CopyEnd MsgLineReader::CopyText(TextSink& sink) {
  return m_rule == LineEndRule::kCrOrLf ? Copy<true>(sink) : Copy<false>(sink);
}

template <bool kLfEndsLines>
MsgLineReader::CopyEnd MsgLineReader::Copy(TextSink& sink) {
  const char* buffer = m_buffer;  // changes with each Fill
  // Bytes from `run` to m_pos are unchanged in the mailbox (lines ending in CR LF) and have not
  // been handed to the sink yet. They are handed over before every Fill, which moves the buffer,
  // and where the mailbox text differs from the file's bytes (a lone CR, a missing last line end).
  std::size_t run = m_pos;
  // The buffer's first bytes go on with the line the last one ended in; only SSE2 code reads it.
  [[maybe_unused]] bool midLine = false;
  // The copy went through a whole read of m_readSize inside one line or in a run of lone CRs:
  // the next read may be a large one.
  bool bulk = false;
  const auto handOver = [&]() {
    const bool accepted = m_pos == run || sink.Put(buffer + run, m_pos - run);
    run = m_pos;
    return accepted;
  };
  // Where the search for a line end went through all of the run and found none.
  const auto handOverInLine = [&]() {
    const bool accepted = m_pos == run || sink.PutInLine(buffer + run, m_pos - run);
    run = m_pos;
    return accepted;
  };
  // The run that ends the file's text (maybe empty): the sink may write it out at once.
  const auto handOverLast = [&]() { return sink.PutLast(buffer + run, m_pos - run); };
  const auto refill = [&](std::size_t need) {
    m_bulk = bulk;
    Fill(need);
    buffer = m_buffer;
    bulk = false;
    run = m_pos;
  };
  // The bytes ended before what is needed by a failed read: what came before it is handed over.
  const auto endByFailure = [&]() {
    return handOver() && sink.Cut() ? CopyEnd::kReadFailed : CopyEnd::kShortWrite;
  };

  for (;;) {
    // At the start of a line: its first bytes decide whether it is a boundary line.
    if (Available() < kMarkerSize && !m_ended) {
      if (!handOver()) return CopyEnd::kShortWrite;
      refill(kMarkerSize);
    }
    if (Available() == 0) {
      if (m_failure) return endByFailure();
      return handOverLast() ? CopyEnd::kEnd : CopyEnd::kShortWrite;
    }
    if (StartsWithMarker(buffer + m_pos, Available())) {
      return handOverLast() ? CopyEnd::kBoundary : CopyEnd::kShortWrite;
    }
    // To the end of the line, and on through the lines after it for as long as each next line's
    // first bytes are in the buffer.
    for (;;) {
      // Every line start before m_pos has been looked at; whole blocks that need nothing go by.
      // Not where a long line goes on: the search for its end tells that its bytes hold no CR.
#ifdef MSG2MBX_SSE2
      for (int blocks = 0;
           !midLine && blocks < kPlainBlocksAtOnce && Available() >= kPlainBlockReach &&
           IsPlainBlock<kLfEndsLines>(buffer + m_pos);
           ++blocks) {
        m_pos += kPlainBlockSize;
      }
#endif
      const std::size_t searched = m_pos;
      const bool crFree = !kLfEndsLines && m_pos >= m_crFreeFrom && m_pos < m_crFreeTo;
      const std::size_t cr = FindLineEnd<kLfEndsLines>(buffer, crFree ? m_crFreeTo : m_pos, m_end);
      if (cr == m_end) {
        m_pos = m_end;
        if (m_failure) return endByFailure();
        const bool noCr = searched == run;
        if (m_ended) {  // a last line without a line end gains CR LF
          if (!(noCr ? handOverInLine() : handOver()) || !sink.PutLast("\r\n", 2)) {
            return CopyEnd::kShortWrite;
          }
          return CopyEnd::kEnd;
        }
        if (!(noCr ? handOverInLine() : handOver())) return CopyEnd::kShortWrite;
        bulk = searched == 0 && noCr && m_end >= m_readSize;  // a whole read of one line
        midLine = true;
        refill(1);
        continue;
      }
      midLine = false;
      if (kLfEndsLines && buffer[cr] == kLf) {  // an LF alone, passed as it is
        m_pos = cr + 1;
      } else if (cr + 1 == m_end && (!m_ended || m_failure)) {  // the byte after the CR decides
        m_pos = cr;
        if (m_failure) return endByFailure();
        if (!handOver()) return CopyEnd::kShortWrite;
        refill(2);
        continue;
      } else if (cr + 1 < m_end && buffer[cr + 1] == kLf) {
        m_pos = cr + 2;
      } else {
        // A CR alone ends the line too; the mailbox gets CR LF. So do the lone CRs right after
        // it, each an empty line, none of them a boundary line: their line ends go to the sink
        // all at once. The last CR in the buffer is left to the loop, which reads the byte after
        // it first.
        std::size_t lone = cr + 1;
#ifdef MSG2MBX_SSE2
        // 16 CRs at a time, none of them followed by LF.
        while (lone + 17 <= m_end &&
               _mm_movemask_epi8(_mm_cmpeq_epi8(Load16(buffer + lone), _mm_set1_epi8(kCr))) ==
                   0xFFFF &&
               _mm_movemask_epi8(_mm_cmpeq_epi8(Load16(buffer + lone + 1), _mm_set1_epi8(kLf))) ==
                   0) {
          lone += 16;
        }
#endif
        while (lone + 1 < m_end && buffer[lone] == kCr && buffer[lone + 1] != kLf) ++lone;
        m_pos = cr;
        if (!handOver() || !sink.PutLineEnds(lone - cr)) return CopyEnd::kShortWrite;
        m_pos = lone;
        run = m_pos;
        // The run goes on into the next read, which may then be a large one.
        bulk = cr == 0 && lone + 1 == m_end && buffer[lone] == kCr && m_end >= m_readSize;
      }
      // The next line starts at m_pos. Whether it is a boundary line shows in its first bytes;
      // when they are not all in the buffer yet, the outer loop reads them.
      if (Available() < kMarkerSize) break;
      if (buffer[m_pos] != kBoundaryMarker[0]) continue;
      if (StartsWithMarker(buffer + m_pos, Available())) {
        return handOverLast() ? CopyEnd::kBoundary : CopyEnd::kShortWrite;
      }
    }
  }
}

}  // namespace msg2mbx
