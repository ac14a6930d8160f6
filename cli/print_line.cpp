#include "print_line.h"

#include <cerrno>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "wide_text.h"
#endif

namespace msg2mbx {

namespace {

int g_stdoutError = 0;

#ifdef _WIN32
HANDLE HandleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

// Writes `text` itself to the stream's handle, after what the C library holds for it: to a
// console as UTF-16 (the console shows every character so, whatever its code page), elsewhere as
// the UTF-8 bytes. Gives the system's error code, 0 when all was written.
int WriteOut(std::FILE* stream, const std::string& text) {
  if (std::fflush(stream) != 0) return _doserrno != 0 ? static_cast<int>(_doserrno) : EIO;
  const HANDLE handle = HandleOf(stream);
  DWORD mode;
  if (::GetConsoleMode(handle, &mode)) {
    std::wstring wide;
    if (!Utf8ToWide(text, wide)) {  // never the case for the program's own texts: shown as bytes
      wide.clear();
      for (const char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    for (std::size_t done = 0; done < wide.size();) {
      DWORD put = 0;
      if (!::WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(wide.size() - done), &put,
                           nullptr)) {
        return static_cast<int>(::GetLastError());
      }
      done += put;
    }
    return 0;
  }
  for (std::size_t done = 0; done < text.size();) {
    DWORD put = 0;
    if (!::WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &put,
                     nullptr)) {
      return static_cast<int>(::GetLastError());
    }
    if (put == 0) return ERROR_WRITE_FAULT;
    done += put;
  }
  return 0;
}
#endif

}  // namespace

#ifdef _WIN32
void WriteText(std::FILE* stream, const std::string& text) { WriteOut(stream, text); }

void PrintLine(std::FILE* stream, const std::string& text) {
  const int code = WriteOut(stream, text + "\r\n");
  if (code != 0 && stream == stdout && g_stdoutError == 0) g_stdoutError = code;
}

int StdoutError() {
  _doserrno = 0;
  if (g_stdoutError == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    g_stdoutError = _doserrno != 0 ? static_cast<int>(_doserrno) : ERROR_WRITE_FAULT;
  }
  return g_stdoutError;
}
#else
void WriteText(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

void PrintLine(std::FILE* stream, const std::string& text) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
                       std::fputc('\n', stream) != EOF && std::fflush(stream) == 0;
  if (!written && stream == stdout && g_stdoutError == 0) g_stdoutError = errno != 0 ? errno : EIO;
}

int StdoutError() {
  errno = 0;
  if (g_stdoutError == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    g_stdoutError = errno != 0 ? errno : EIO;
  }
  return g_stdoutError;
}
#endif

}  // namespace msg2mbx
