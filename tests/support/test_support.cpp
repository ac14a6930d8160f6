// The helpers that are the same on every system; test_support_posix.cpp and
// test_support_win32.cpp hold the rest.

#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "file_layer.h"

namespace msg2mbx::test {

std::string TempDir::operator/(const std::string& name) const {
  return m_path + kSeparator + Native(name);
}

std::string Native(std::string path) {
  std::replace(path.begin(), path.end(), '/', kSeparator);
  return path;
}

CurrentDirectoryGuard::CurrentDirectoryGuard(const std::string& path)
    : m_saved(std::filesystem::current_path().string()) {
  std::filesystem::current_path(path);
}

CurrentDirectoryGuard::~CurrentDirectoryGuard() {
  std::error_code ignored;
  std::filesystem::current_path(m_saved, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReferenceMailboxText(const std::string& fileBytes) {
  const std::string bytes = fileBytes.substr(0, fileBytes.find('\x1a'));
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += bytes[i];
      open = true;
    }
  }
  if (open) lines.push_back(line);
  std::string text;
  for (const std::string& l : lines) {
    if (l.compare(0, 24, "-------Calyxon-Boundary-") == 0) break;
    text += l + "\r\n";
  }
  return text;
}

void RecordingReport::ShowStatus(const std::string& text) { calls.push_back("status:" + text); }

void RecordingReport::ShowMessage(MessageKind kind, const std::string& text) {
  calls.push_back((kind == MessageKind::kError ? "error:" : "info:") + text);
}

void RecordingReport::Beep() { calls.push_back("beep"); }

std::vector<std::string> RecordingReport::Exported() const {
  const std::string prefix = "status:Exporting ";
  std::vector<std::string> names;
  for (const std::string& call : calls) {
    if (call.compare(0, prefix.size(), prefix) == 0) names.push_back(call.substr(prefix.size()));
  }
  return names;
}

}  // namespace msg2mbx::test
