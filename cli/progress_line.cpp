/*
 * Keeps one status line on a terminal up to date while files are exported. Update redraws it at
 * most every 100 ms with files done of total, the percentage, the bytes written and their rate (or
 * files per second when no byte count is given) and the time left, then the current name, cut to
 * fit the terminal's width. Draw rewrites the line from its start, erasing the rest either by
 * escape sequence or by padding with spaces. Clear blanks it, so that the next Update draws at
 * once.
 */
#include "progress_line.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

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
  // Rounded to the nearest second: 59.6 s gives 60 and is shown "1:00"; 3725 s is shown "1:02:05".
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

// Consoles before Windows 10 print escape sequences as text.
bool ClearsByEscape() { return false; }
#else
// A terminal that says it is "dumb", or says nothing, may not know the sequence.
bool ClearsByEscape() {
  const char* const term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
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

std::string ByteSize(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%u B", static_cast<unsigned>(bytes));
    return text;
  }
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Three figures: 1.23, 12.3, 123, and on to the next unit at 1024.
  while (value >= 1023.5 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  // The limits stop rounding from adding a figure: 9.996 would print "10.00" with two decimals, so
  // it takes one and shows "10.0".
  const char* format = value < 9.995 ? "%.2f %s" : value < 99.95 ? "%.1f %s" : "%.0f %s";
  std::snprintf(text, sizeof text, format, value, kUnits[unit]);
  return text;
}

ProgressLine::ProgressLine(std::FILE* terminal, std::int32_t total,
                           std::function<std::optional<std::uint64_t>()> bytesWritten)
    : m_terminal(terminal),
      m_total(total),
      m_bytesWritten(std::move(bytesWritten)),
      m_clearsByEscape(ClearsByEscape()),
      m_start(Clock::now()) {}

int ProgressLine::Columns() const {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(ConsoleOf(m_terminal), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
#else
  winsize size{};
  // Without a width from the system, or with a width of zero, 80 columns are assumed.
  if (::ioctl(::fileno(m_terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
#endif
  return 80;
}

void ProgressLine::Update(std::int32_t done, const std::string& name) {
  const Clock::time_point now = Clock::now();
  // The first draw, and the first after a Clear, is never skipped.
  if (m_drawn && now - m_lastDraw < kRedrawInterval) return;
  m_lastDraw = now;

  const double elapsed = std::chrono::duration<double>(now - m_start).count();
  // When more files turn up than were counted, the total is kept one above `done`, so the line
  // never shows 100% or nothing left while a file is still in progress: with 5 counted and 5 done
  // it shows 5/6 at 83%.
  const std::int32_t total = done < m_total ? m_total : done + 1;
  const int percent = static_cast<int>(100.0 * done / total);
  char head[160];
  if (done > 0 && elapsed > 0.0) {
    const double rate = done / elapsed;
    // From the average rate so far: 20 files in 10 s is 2 per second, so 30 more files leave
    // "0:15".
    const std::string left = Duration((total - done) / rate);
    const std::optional<std::uint64_t> bytes = m_bytesWritten ? m_bytesWritten() : std::nullopt;
    if (bytes) {
      std::snprintf(head, sizeof head, "%d/%d %3d%%  %s  %s/s  %s left  ", done, total, percent,
                    ByteSize(*bytes).c_str(),
                    ByteSize(static_cast<std::uint64_t>(*bytes / elapsed)).c_str(), left.c_str());
    } else {
      std::snprintf(head, sizeof head, "%d/%d %3d%%  %.0f files/s  %s left  ", done, total, percent,
                    rate, left.c_str());
    }
  } else {
    std::snprintf(head, sizeof head, "%d/%d %3d%%  ", done, total, percent);
  }
  std::string line = head;
  // One column is kept free, so that the terminal never wraps the line.
  const std::size_t width = static_cast<std::size_t>(Columns() - 1);
  Draw(TerminalText(line + name, width));
  m_drawn = true;
}

void ProgressLine::Clear() {
  if (!m_drawn) return;
  Draw({});
  // Padding leaves the cursor at the end of the blanks; the carriage return brings it back so the
  // next line starts at column one.
  if (!m_clearsByEscape) WriteText(m_terminal, "\r");
  std::fflush(m_terminal);
  m_drawn = false;
}

void ProgressLine::Draw(const std::string& line) {
  if (m_clearsByEscape) {
    WriteText(m_terminal, "\r" + line + "\x1b[K");
  } else {
    std::string padded = line;
    // The spaces overwrite whatever a longer line before it left on screen.
    padded.resize(static_cast<std::size_t>(Columns() - 1), ' ');
    WriteText(m_terminal, "\r" + padded);
  }
  std::fflush(m_terminal);
}

}  // namespace msg2mbx
