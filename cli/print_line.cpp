#include "print_line.h"

#include <cerrno>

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

#ifndef _WIN32
// The length of the valid UTF-8 sequence at the start of `text`, 0 when there is none.
std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  unsigned char low = 0x80;   // the second byte's range, which rules out overlong forms,
  unsigned char high = 0xBF;  // surrogates and code points beyond U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}
#endif

// Appends the shown form of the character at the start of `text` to `unit`; returns how many
// bytes of `text` it stands for.
std::size_t NextUnit(std::string_view text, std::string& unit) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (IsControl(byte)) {
    AppendEscape(unit, byte);
    return 1;
  }
#ifdef _WIN32
  // Names are in the system's ANSI code page, where bytes from 0x80 are characters; a backslash
  // is the separator, and no name holds a control byte it could be mistaken for.
  unit += static_cast<char>(byte);
  return 1;
#else
  if (byte == '\\') {
    // Doubled before whatever would make it the start of an escape.
    const bool ambiguous =
        text.size() > 1 &&
        (std::string_view("\\nrtx").find(text[1]) != std::string_view::npos ||
         static_cast<unsigned char>(text[1]) < 0x20 || static_cast<unsigned char>(text[1]) >= 0x7F);
    unit += ambiguous ? "\\\\" : "\\";
    return 1;
  }
  if (byte < 0x80) {
    unit += static_cast<char>(byte);
    return 1;
  }
  const std::size_t length = Utf8Length(text);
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
#endif
}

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

}  // namespace msg2mbx
