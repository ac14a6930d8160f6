// Loaded into a program under test with LD_PRELOAD: message files that fail as on an old disk.
//   MSG2MBX_FAILING_READS=b.msg:0,d.msg:20000  a read of b.msg fails (EIO) from byte 0 on, of d.msg
//                                             from byte 20000 on; reads before bring the bytes
//                                             before it, as a bad sector there would
//   MSG2MBX_FAILING_OPENS=c.msg                opening c.msg is refused (EACCES)
// A file is known by the last part of its path. Only pread and the open calls are replaced.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The number after `name` in a list "a.msg:0,b.msg:100" (0 for an entry without one), or -1.
long long Listed(const char* variable, const char* name) {
  const char* list = std::getenv(variable);
  const std::size_t length = std::strlen(name);
  for (const char* entry = list; entry != nullptr && *entry != '\0';) {
    const char* end = std::strchr(entry, ',');
    const std::size_t size =
        end != nullptr ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
    if (size >= length && std::strncmp(entry, name, length) == 0 &&
        (size == length || entry[length] == ':')) {
      return size == length ? 0 : std::atoll(entry + length + 1);
    }
    entry = end != nullptr ? end + 1 : nullptr;
  }
  return -1;
}

long long FailingAt(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return -1;
  path[n] = '\0';
  return Listed("MSG2MBX_FAILING_READS", BaseName(path));
}

using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);

ssize_t Pread(const char* symbol, int fd, void* buffer, size_t size, off_t offset) {
  const auto real = reinterpret_cast<PreadFunction>(::dlsym(RTLD_NEXT, symbol));
  const long long at = FailingAt(fd);
  if (at >= 0) {
    if (offset >= at) {
      errno = EIO;
      return -1;
    }
    if (offset + static_cast<off_t>(size) > at) size = static_cast<size_t>(at - offset);
  }
  return real(fd, buffer, size, offset);
}

bool OpenRefused(const char* path) {
  if (path == nullptr || Listed("MSG2MBX_FAILING_OPENS", BaseName(path)) < 0) return false;
  errno = EACCES;
  return true;
}

mode_t ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  return Pread("pread", fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  return Pread("pread64", fd, buffer, size, offset);
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (OpenRefused(path)) return -1;
  using Function = int (*)(const char*, int, ...);
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "open"))(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (OpenRefused(path)) return -1;
  using Function = int (*)(int, const char*, int, ...);
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "openat"))(folder, path, flags, mode);
}

}  // extern "C"
