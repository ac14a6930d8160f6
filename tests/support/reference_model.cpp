/*
 * Implements the reference model in passes. Lines cuts the bytes at Ctrl-Z and splits them at CR.
 * IsBoundary and HasBoundary look for the marker. Text joins lines with CR LF up to the first
 * boundary line.
 */
#include "reference_model.h"

namespace msg2mbx::reference {

std::vector<std::string> Lines(std::string_view fileBytes) {
  const std::string_view bytes = fileBytes.substr(0, fileBytes.find('\x1a'));
  std::string joined;  // CR LF made one CR
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    joined += bytes[i];
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  std::vector<std::string> lines(1);
  for (const char c : joined) {
    if (c == '\r') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  // Only an empty last piece is dropped. For example, "a\r\nb\r" joins to "a\rb\r" and splits into
  // "a", "b" and "", so two lines remain. Empty bytes give no lines.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// A line shorter than 24 bytes comes back whole from substr, so it never equals the marker.
bool IsBoundary(std::string_view line) { return line.substr(0, 24) == "-------Calyxon-Boundary-"; }

bool HasBoundary(const std::vector<std::string>& lines, std::size_t from) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (IsBoundary(lines[i])) return true;
  }
  return false;
}

std::string Text(const std::vector<std::string>& lines, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < lines.size() && !IsBoundary(lines[i]); ++i) {
    text += lines[i] + "\r\n";
  }
  return text;
}

std::string MailboxText(std::string_view fileBytes) { return Text(Lines(fileBytes)); }

}  // namespace msg2mbx::reference
