#pragma once

// The bytes the line rules of message files act on, how the reader reads a file, and where the
// compiler lets it look at 16 bytes at a time.

#include <cstddef>
#include <cstdint>
#include <string_view>

// Where the compiler offers SSE2 (every x86-64 target), the readers look at 16 bytes at a time;
// elsewhere they find each CR with memchr.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <emmintrin.h>
#define MSG2MBX_SSE2 1
#endif

namespace msg2mbx {

// The line that ends a message text in the mail reader's own files.
inline constexpr std::string_view kBoundaryMarker = "-------Calyxon-Boundary-";

}  // namespace msg2mbx

namespace msg2mbx::message_bytes {

inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';
inline constexpr char kCtrlZ = '\x1a';

// The first read of a file is small: message texts are mostly a few KiB, and what follows the
// boundary is never needed. Later reads double up to the buffer size.
inline constexpr std::size_t kFirstReadSize = 8 * 1024;

// The first CR or Ctrl-Z in data[0, size), or `size`: one pass over a read finds where the file
// ends and where its first line end is. Where the processor has AVX2 it looks at 128 bytes at a
// time; FindCrOrCtrlZPortable is the search elsewhere.
std::size_t FindCrOrCtrlZ(const char* data, std::size_t size);
std::size_t FindCrOrCtrlZPortable(const char* data, std::size_t size);

// Where a read's bytes need the reader: the first byte that may end a line there (for the
// reader's own line rule: its first CR or Ctrl-Z), and its first Ctrl-Z, where the file ends. Each
// is the read's size where there is none.
struct ReadStops {
  std::size_t lineEnd = 0;
  std::size_t ctrlZ = 0;
};
// The search over each read, by line rule: StopsOfCrRule finds both; StopsOfCtrlZ only the
// Ctrl-Z (lineEnd is then the same).
using SearchRead = ReadStops (*)(const char* data, std::size_t size);
ReadStops StopsOfCrRule(const char* data, std::size_t size);
ReadStops StopsOfCtrlZ(const char* data, std::size_t size);

// A read buffer starts on a page: the system copies a read into it, and a write out of it, a
// little faster than at an odd address.
inline constexpr std::size_t kBufferAlignment = 4096;

// The first address in `storage` that is on a page; `storage` must have kBufferAlignment - 1
// bytes of room for it.
inline char* AlignedStart(char* storage) {
  const auto address = reinterpret_cast<std::uintptr_t>(storage);
  return storage + (kBufferAlignment - address % kBufferAlignment) % kBufferAlignment;
}

}  // namespace msg2mbx::message_bytes
