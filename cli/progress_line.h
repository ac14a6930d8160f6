#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace msg2mbx {

// The live progress line on a terminal: files done of the total, percent, the bytes written so far
// and their rate, time left and the current file's name, rewritten in place at most a few times a
// second.
class ProgressLine {
 public:
  // `bytesWritten` tells, each time the line is drawn, how many bytes the run has written for the
  // files done; nothing when that cannot be known (the line then counts files).
  ProgressLine(std::FILE* terminal, std::int32_t total,
               std::function<std::optional<std::uint64_t>()> bytesWritten);

  // A file has been started; `done` files are finished before it.
  void Update(std::int32_t done, const std::string& name);
  // Removes the line, so that other output starts on a clean line.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  int Columns() const;
  // Writes `line` over the line shown, the rest of that line blanked.
  void Draw(const std::string& line);

  std::FILE* m_terminal;
  std::int32_t m_total;
  std::function<std::optional<std::uint64_t>()> m_bytesWritten;
  // Whether the terminal takes the escape sequence that clears the rest of a line; where it does
  // not (TERM=dumb, or no TERM), blanks clear it.
  bool m_clearsByEscape;
  Clock::time_point m_start;
  Clock::time_point m_lastDraw;
  bool m_drawn = false;
};

// Whether `stream` writes to a terminal (on Windows, a console), where a progress line is shown.
bool IsTerminal(std::FILE* stream);

// `bytes` in the binary units a person reads at a glance: "512 B", "12.3 KiB", "4.56 GiB".
std::string ByteSize(std::uint64_t bytes);

}  // namespace msg2mbx
