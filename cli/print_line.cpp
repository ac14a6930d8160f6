#include "print_line.h"

#include <cerrno>

namespace msg2mbx {

namespace {

int g_stdoutError = 0;

}  // namespace

void PrintLine(std::FILE* stream, const std::string& text) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
                       std::fputc('\n', stream) != EOF && std::fflush(stream) == 0;
  if (!written && stream == stdout && g_stdoutError == 0) g_stdoutError = errno != 0 ? errno : EIO;
}

std::string ShownName(const std::string& name) { return name; }

int StdoutError() {
  errno = 0;
  if (g_stdoutError == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    g_stdoutError = errno != 0 ? errno : EIO;
  }
  return g_stdoutError;
}

}  // namespace msg2mbx
