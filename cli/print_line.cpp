#include "print_line.h"

#include <cerrno>
#include <csignal>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "wide_text.h"
#endif

#include "utf8.h"

namespace msg2mbx {

namespace {

int g_stdoutError = 0;

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

void AppendEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (byte) {
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
  }
}

// Appends the shown form of the character at the start of `text` to `unit`; returns how many
// bytes of `text` it stands for.
std::size_t NextUnit(std::string_view text, std::string& unit) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (IsControl(byte)) {
    AppendEscape(unit, byte);
    return 1;
  }
#ifndef _WIN32
  // On Windows the backslash is the separator, and no name holds a control byte it could be
  // mistaken for.
  if (byte == '\\') {
    // Doubled before whatever would make it the start of an escape.
    const bool ambiguous =
        text.size() > 1 &&
        (std::string_view("\\nrtx").find(text[1]) != std::string_view::npos ||
         static_cast<unsigned char>(text[1]) < 0x20 || static_cast<unsigned char>(text[1]) >= 0x7F);
    unit += ambiguous ? "\\\\" : "\\";
    return 1;
  }
#endif
  if (byte < 0x80) {
    unit += static_cast<char>(byte);
    return 1;
  }
  const std::size_t length = Utf8SequenceLength(text);
  if (length == 0) {
    // Not UTF-8: a byte from 0x80 to 0x9F is a control on an 8-bit terminal (0x9B is CSI).
    if (byte <= 0x9F) {
      AppendEscape(unit, byte);
    } else {
      unit += static_cast<char>(byte);
    }
    return 1;
  }
  // U+0080 to U+009F, the C1 controls, encoded in UTF-8.
  if (byte == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F) {
    AppendEscape(unit, byte);
    AppendEscape(unit, static_cast<unsigned char>(text[1]));
  } else {
    unit.append(text.substr(0, length));
  }
  return length;
}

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

std::string TerminalText(std::string_view text, std::size_t limit) {
  std::string shown;
  std::string unit;
  while (!text.empty()) {
    unit.clear();
    const std::size_t used = NextUnit(text, unit);
    if (unit.size() > limit - shown.size()) break;
    shown += unit;
    text.remove_prefix(used);
  }
  return shown;
}

#ifdef _WIN32
void WriteText(std::FILE* stream, const std::string& text) { WriteOut(stream, text); }

void PrintLine(std::FILE* stream, const std::string& text) {
  if (stream == nullptr) return;
  const int code = WriteOut(stream, TerminalText(text) + "\r\n");
  if (code != 0 && stream == stdout && g_stdoutError == 0) g_stdoutError = code;
}

int StdoutError() {
  _doserrno = 0;
  if (g_stdoutError == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    g_stdoutError = _doserrno != 0 ? static_cast<int>(_doserrno) : ERROR_WRITE_FAULT;
  }
  return g_stdoutError;
}

bool IsClosedPipe(int code) { return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE; }

int EndForClosedPipe() { return 1; }
#else
void WriteText(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

void PrintLine(std::FILE* stream, const std::string& text) {
  if (stream == nullptr) return;
  const std::string shown = TerminalText(text);
  errno = 0;
  const bool written = std::fwrite(shown.data(), 1, shown.size(), stream) == shown.size() &&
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

bool IsClosedPipe(int code) { return code == EPIPE; }

int EndForClosedPipe() {
  // The file layer ignores the signal, so that a mailbox's closed pipe is an error of the run.
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
  return 1;
}
#endif

}  // namespace msg2mbx
