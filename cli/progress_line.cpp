#include "progress_line.h"

#include "print_line.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace msg2mbx {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string Duration(double seconds) {
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

#ifdef _WIN32
HANDLE ConsoleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}
#endif

}  // namespace

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  // Not _isatty: it holds every character device for a terminal, the NUL device too.
  DWORD mode;
  return ::GetConsoleMode(ConsoleOf(stream), &mode) != 0;
#else
  return ::isatty(::fileno(stream)) != 0;
#endif
}

ProgressLine::ProgressLine(std::FILE* terminal, std::int32_t total)
    : m_terminal(terminal), m_total(total), m_start(Clock::now()) {}

int ProgressLine::Columns() const {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(ConsoleOf(m_terminal), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
#else
  winsize size{};
  if (::ioctl(::fileno(m_terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
#endif
  return 80;
}

void ProgressLine::Update(std::int32_t done, const std::string& name) {
  const Clock::time_point now = Clock::now();
  if (m_drawn && now - m_lastDraw < kRedrawInterval) return;
  m_lastDraw = now;

  const double elapsed = std::chrono::duration<double>(now - m_start).count();
  const std::int32_t total = done < m_total ? m_total : done + 1;
  const int percent = static_cast<int>(100.0 * done / total);
  char head[128];
  if (done > 0 && elapsed > 0.0) {
    const double rate = done / elapsed;
    std::snprintf(head, sizeof head, "%d/%d %3d%%  %.0f files/s  %s left  ", done, total, percent,
                  rate, Duration((total - done) / rate).c_str());
  } else {
    std::snprintf(head, sizeof head, "%d/%d %3d%%  ", done, total, percent);
  }
  std::string line = head;
  // One column is kept free, so that the terminal never wraps the line.
  const std::size_t width = static_cast<std::size_t>(Columns() - 1);
  line = TerminalText(line + name, width);
#ifdef _WIN32
  // Consoles before Windows 10 print escape sequences as text: blanks clear the rest instead.
  line.resize(width, ' ');
  WriteText(m_terminal, "\r" + line);
#else
  std::fprintf(m_terminal, "\r%s\x1b[K", line.c_str());
#endif
  std::fflush(m_terminal);
  m_drawn = true;
}

void ProgressLine::Clear() {
  if (!m_drawn) return;
#ifdef _WIN32
  WriteText(m_terminal, "\r" + std::string(static_cast<std::size_t>(Columns() - 1), ' ') + "\r");
#else
  std::fputs("\r\x1b[K", m_terminal);
#endif
  std::fflush(m_terminal);
  m_drawn = false;
}

}  // namespace msg2mbx
