#include "print_line.h"

#include <cerrno>

namespace msg2mbx {

namespace {

int g_stdoutError = 0;
int g_stderrError = 0;

int* ErrorOf(std::FILE* stream) {
  if (stream == stdout) return &g_stdoutError;
  if (stream == stderr) return &g_stderrError;
  return nullptr;
}

}  // namespace

void PrintLine(std::FILE* stream, const std::string& text) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
                       std::fputc('\n', stream) != EOF && std::fflush(stream) == 0;
  int* error = ErrorOf(stream);
  if (!written && error != nullptr && *error == 0) *error = errno != 0 ? errno : EIO;
}

int StreamError(std::FILE* stream) {
  int* error = ErrorOf(stream);
  if (error == nullptr) return 0;
  errno = 0;
  if (*error == 0 && (std::fflush(stream) != 0 || std::ferror(stream))) {
    *error = errno != 0 ? errno : EIO;
  }
  return *error;
}

}  // namespace msg2mbx
