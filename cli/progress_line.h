#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace msg2mbx {

// The live progress line on a terminal: files done of the total, percent, rate, time left and
// the current file's name, rewritten in place at most a few times a second.
class ProgressLine {
 public:
  ProgressLine(std::FILE* terminal, std::int32_t total);

  // A file has been started; `done` files are finished before it.
  void Update(std::int32_t done, const std::string& name);
  // Removes the line, so that other output starts on a clean line.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  int Columns() const;

  std::FILE* m_terminal;
  std::int32_t m_total;
  Clock::time_point m_start;
  Clock::time_point m_lastDraw;
  bool m_drawn = false;
};

// Whether `stream` writes to a terminal (on Windows, a console), where a progress line is shown.
bool IsTerminal(std::FILE* stream);

}  // namespace msg2mbx
