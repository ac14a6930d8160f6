#include "mboxrd_filter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "mail_text.h"
#include "message_bytes.h"

#if defined(MSG2MBX_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace msg2mbx {

namespace {

constexpr std::string_view kFromPrefix = "From ";
// Room before the message for its separator line (a sender made is at most 512 bytes long).
constexpr std::size_t kRoom = 1024;
// A kept header value longer than this is not used for the separator line.
constexpr std::size_t kKeptValue = 8 * 1024;
// The held header block, or the text before it is handed over, with room for what a call adds
// beyond that (see Emit) and the closing empty line.
constexpr std::size_t kCapacity =
    kRoom + MboxrdFilter::kHeldLimit + MboxrdFilter::kHandOverSize + 64;

#if defined(MSG2MBX_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MSG2MBX_AVX2_COPY 1
// The plain copy (MboxrdFilter::CopyPlain) 32 bytes at a time, on processors with AVX2: a shuffle
// drops the CRs of each half of 16 bytes. kDropLanes[i][j]: the shuffle that drops lanes i and j
// (i < j; 16 for none), the lanes above them moving down.
struct DropLanes {
  alignas(16) unsigned char order[17][17][16];
};
constexpr DropLanes MakeDropLanes() {
  DropLanes table{};
  for (int i = 0; i <= 16; ++i) {
    for (int j = 0; j <= 16; ++j) {
      int lane = 0;
      for (int from = 0; from < 16; ++from) {
        if (from != i && from != j) table.order[i][j][lane++] = static_cast<unsigned char>(from);
      }
      while (lane < 16) table.order[i][j][lane++] = 0x80;  // a zero byte
    }
  }
  return table;
}
constexpr DropLanes kDropLanes = MakeDropLanes();

// Copies from `at` to `out` (which has room for `room` + 32 bytes) while no half holds more than
// two CRs and no LF among the bytes is followed by '>' or 'F', up to 32 bytes before `end` and
// while fewer than `room` bytes are written; returns the bytes read, adds those written to
// `written`. Reads the byte after each 32.
__attribute__((target("avx2,popcnt,bmi"))) std::size_t CopyPlainAvx2(const char* at,
                                                                     const char* end, char* out,
                                                                     std::size_t room,
                                                                     std::size_t& written) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i quote = _mm256_set1_epi8('>');
  const __m256i from = _mm256_set1_epi8('F');
  const char* const start = at;
  std::size_t size = 0;
  while (end - at > 32 && size < room) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    const auto crs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, cr)));
    const auto decides = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(
        _mm256_cmpeq_epi8(bytes, lf),
        _mm256_or_si256(_mm256_cmpeq_epi8(next, quote), _mm256_cmpeq_epi8(next, from)))));
    const std::uint32_t low = crs & 0xFFFF;
    const std::uint32_t high = crs >> 16;
    const std::uint32_t lowRest = low & (low - 1);
    const std::uint32_t highRest = high & (high - 1);
    if ((decides | (lowRest & (lowRest - 1)) | (highRest & (highRest - 1))) != 0) break;
    const auto lane = [](std::uint32_t mask) { return __builtin_ctz(mask | 0x10000); };
    const __m128i lowOrder = _mm_load_si128(
        reinterpret_cast<const __m128i*>(kDropLanes.order[lane(low)][lane(lowRest)]));
    const __m128i highOrder = _mm_load_si128(
        reinterpret_cast<const __m128i*>(kDropLanes.order[lane(high)][lane(highRest)]));
    const __m256i kept = _mm256_shuffle_epi8(
        bytes, _mm256_inserti128_si256(_mm256_castsi128_si256(lowOrder), highOrder, 1));
    // Counted, not tested: a branch on the CRs would be mispredicted about every other time.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size), _mm256_castsi256_si128(kept));
    size += 16 - static_cast<std::size_t>(__builtin_popcount(low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size), _mm256_extracti128_si256(kept, 1));
    size += 16 - static_cast<std::size_t>(__builtin_popcount(high));
    at += 32;
  }
  written += size;
  return static_cast<std::size_t>(at - start);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                          __builtin_cpu_supports("bmi");
  return has;
}
#endif

}  // namespace

MboxrdFilter::MboxrdFilter(TextSink& mailbox, std::function<std::int64_t()> fallbackTime)
    : m_mailbox(mailbox),
      m_fallbackTime(std::move(fallbackTime)),
      // Not cleared: only the pages the messages reach are touched.
      m_out(new char[kCapacity]),
      m_outStart(kRoom),
      m_size(kRoom),
      m_lineBegin(kRoom) {}

bool MboxrdFilter::Reset(bool accepted) {
  m_size = kRoom;
  m_outStart = kRoom;
  m_atLineStart = true;
  m_fromMatched = 0;
  m_inHeader = true;
  m_lineNumber = 0;
  m_lineBegin = kRoom;
  m_fieldOpen = false;
  m_separator.Clear();
  return accepted;
}

bool MboxrdFilter::Put(const char* data, std::size_t size) {
  return Take(data, size) || Reset(false);
}

bool MboxrdFilter::PutLineEnds(std::size_t count) {
  // The first ends the current line, whatever it holds; in the header block, the next one (an
  // empty line) ends the block.
  for (; count > 0 && (m_inHeader || !m_atLineStart || m_fromMatched > 0); --count) {
    if (!Take("\r\n", 2)) return Reset(false);
  }
  while (count > 0) {
    if (m_size - m_outStart >= kHandOverSize && !HandOver()) return Reset(false);
    const std::size_t lines = std::min(count, kHandOverSize - (m_size - m_outStart));
    std::memset(m_out.get() + m_size, '\n', lines);
    m_size += lines;
    count -= lines;
  }
  return true;
}

bool MboxrdFilter::PutInLine(const char* data, std::size_t size) {
  return TakeInLine(data, size) || Reset(false);
}

bool MboxrdFilter::PutLast(const char* data, std::size_t size) {
  // The reader ends a text read to its end with a line end: the message's lines are whole.
  if (!Take(data, size) || (m_inHeader && !EndHeaderBlock())) return Reset(false);
  m_out[m_size++] = '\n';  // the empty line after the message
  const bool accepted = m_mailbox.PutLast(m_out.get() + m_outStart, m_size - m_outStart);
  return Reset(accepted);
}

bool MboxrdFilter::Cut() {
  // The separator line and the held lines go out; the mailbox drops the line the failure cut.
  if (m_inHeader && !EndHeaderBlock()) return Reset(false);
  return Reset(HandOver() && m_mailbox.Cut());
}

bool MboxrdFilter::HandOver() {
  const std::size_t size = m_size - m_outStart;
  const bool accepted = size == 0 || m_mailbox.Put(m_out.get() + m_outStart, size);
  m_size = kRoom;
  m_outStart = kRoom;
  return accepted;
}

void MboxrdFilter::Append(const char* data, std::size_t size) {
  std::memcpy(m_out.get() + m_size, data, size);
  m_size += size;
}

bool MboxrdFilter::Emit(const char* data, std::size_t size) {
  if (m_inHeader) {
    if (m_size - kRoom + size <= kHeldLimit) {
      Append(data, size);
      return true;
    }
    // Held no longer: the separator line is made of what was seen.
    if (!EndHeaderBlock() || !HandOver()) return false;
  }
  if (m_size - m_outStart + size > kHandOverSize) {
    if (!HandOver()) return false;
    // Handed over as they are, in pieces of a bounded size.
    for (; size >= kHandOverSize; data += kHandOverSize, size -= kHandOverSize) {
      if (!m_mailbox.Put(data, kHandOverSize)) return false;
    }
  }
  Append(data, size);
  return true;
}

const char* MboxrdFilter::LineStart(const char* at, const char* end, bool& accepted) {
  accepted = true;
  if (m_fromMatched == 0) {
    const char* quotes = at;
    while (at < end && *at == '>') ++at;
    if (at > quotes && !(accepted = Emit(quotes, static_cast<std::size_t>(at - quotes)))) {
      return end;
    }
  }
  while (at < end && m_fromMatched < kFromPrefix.size() && *at == kFromPrefix[m_fromMatched]) {
    ++m_fromMatched;
    ++at;
  }
  if (at == end && m_fromMatched < kFromPrefix.size()) return end;  // the next bytes decide
  // ">*From " gets one more '>', here put just before the "From ".
  if (m_fromMatched == kFromPrefix.size()) accepted = Emit(">", 1);
  if (accepted && m_fromMatched > 0) accepted = Emit(kFromPrefix.data(), m_fromMatched);
  m_fromMatched = 0;
  m_atLineStart = false;
  return accepted ? at : end;
}

bool MboxrdFilter::Take(const char* data, std::size_t size) {
  const char* at = data;
  const char* const end = data + size;
  while (at < end) {
    if (m_atLineStart) {
      bool accepted = true;
      at = LineStart(at, end, accepted);
      if (!accepted) return false;
      if (at == end) break;
    }
    if (!m_inHeader && (at = CopyPlain(at, end)) == end) break;
    const char* lf =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (lf == nullptr) {
      // The line goes on in the next call; a CR at the end is the first half of its line end.
      std::size_t length = static_cast<std::size_t>(end - at);
      if (end[-1] == '\r') --length;
      return length == 0 || Emit(at, length);
    }
    // The line up to its LF, the CR before it dropped.
    std::size_t length = static_cast<std::size_t>(lf - at);
    if (length > 0 && lf[-1] == '\r') --length;
    if (!m_inHeader && m_size - m_outStart + length < kHandOverSize) {  // the common case
      Append(at, length);
      m_out[m_size++] = '\n';
    } else if (!Emit(at, length) || !Emit("\n", 1)) {
      return false;
    }
    at = lf + 1;
    // Most lines start with neither '>' nor 'F': nothing to decide for them.
    m_atLineStart = at == end || *at == '>' || *at == 'F';
    if (m_inHeader && !HeaderLineEnded()) return false;
  }
  return true;
}

bool MboxrdFilter::TakeInLine(const char* data, std::size_t size) {
  if (m_atLineStart) {
    bool accepted = true;
    const char* const at = LineStart(data, data + size, accepted);
    if (!accepted) return false;
    size -= static_cast<std::size_t>(at - data);
    data = at;
  }
  return size == 0 || Emit(data, size);
}

const char* MboxrdFilter::CopyPlain(const char* at, const char* end) {
#ifdef MSG2MBX_AVX2_COPY
  // The collected bytes stay below kHandOverSize, as Take keeps them.
  const std::size_t collected = m_size - m_outStart;
  if (collected + 64 < kHandOverSize && HasAvx2()) {
    at += CopyPlainAvx2(at, end, m_out.get() + m_size, kHandOverSize - 64 - collected, m_size);
  }
#else
  static_cast<void>(end);
#endif
  return at;
}

void MboxrdFilter::EndField() {
  if (m_fieldOpen && !m_fieldName.empty()) m_separator.HeaderField(m_fieldName, m_fieldValue);
  m_fieldOpen = false;
}

bool MboxrdFilter::HeaderLineEnded() {
  ++m_lineNumber;
  const std::string_view line(m_out.get() + m_lineBegin, m_size - m_lineBegin - 1);
  // The line is quoted already: a first line "From ..." shows as ">From ...". It is not part of
  // the message.
  if (m_lineNumber == 1 && line.substr(0, kFromPrefix.size() + 1) == ">From ") {
    m_separator.FromLine(line.substr(1));
    m_size = m_lineBegin;
  } else if (line.empty()) {
    return EndHeaderBlock();
  } else if (mail_text::IsWsp(line[0])) {  // a folded field goes on
    if (m_fieldOpen && !m_fieldName.empty() && m_fieldValue.size() < kKeptValue) {
      m_fieldValue.append(line.substr(0, kKeptValue - m_fieldValue.size()));
    }
  } else {
    EndField();
    const std::optional<mail_text::HeaderField> field = mail_text::ParseHeaderField(line);
    if (!field) return EndHeaderBlock();  // the body starts without an empty line
    m_fieldOpen = true;
    m_fieldName = {};
    static constexpr std::string_view kUsedFields[] = {"Return-Path", "From", "Date"};
    for (const std::string_view used : kUsedFields) {
      if (mail_text::EqualsNoCase(field->name, used)) m_fieldName = used;
    }
    if (!m_fieldName.empty()) m_fieldValue.assign(field->value.substr(0, kKeptValue));
  }
  m_lineBegin = m_size;
  return true;
}

bool MboxrdFilter::EndHeaderBlock() {
  EndField();
  m_inHeader = false;
  const std::int64_t fallback = m_separator.NeedsFallbackTime() ? m_fallbackTime() : 0;
  std::string separator = m_separator.Make(fallback);
  separator += '\n';
  // In the room before the held lines, where it fits.
  if (separator.size() <= m_outStart) {
    m_outStart -= separator.size();
    std::memcpy(m_out.get() + m_outStart, separator.data(), separator.size());
    return true;
  }
  // Else on its own, before them.
  return m_mailbox.Put(separator.data(), separator.size());
}

}  // namespace msg2mbx
