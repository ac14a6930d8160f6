#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace msg2mbx {

// When a window paints the export's status line. The export runs without returning to the event
// loop, so the window paints the status itself; to keep a run over many small files fast it
// leaves out a paint that would follow the last one by less than kInterval, and paints a status
// so held back before any message box, beep or error report, when the run ends, and while a long
// file is read (StillExporting). A held-back status is only kept: the status line takes it when it
// next paints, for whatever reason, so that every paint of the line shows the latest status.
class StatusThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{33};  // about 1/30 s

  // `now` tells the time; tests give a clock of their own.
  explicit StatusThrottle(std::function<Clock::time_point()> now = Clock::now);

  // Keeps `text` as the latest status; true when the window is to paint it now.
  bool Keep(std::string_view text);

  // What the window is to paint when the export is still reading a file.
  enum class Due {
    kNothing,       // the last paint was less than kInterval ago
    kStatus,        // the status held back
    kPendingAreas,  // no new status, but what else of the window waits (it may have been uncovered)
  };
  Due StillExporting() const;

  // Whether a status is kept that the status line has not taken.
  bool Pending() const { return m_pending; }
  // The status the line is to take: the kept one, once; null when it has taken the latest.
  const std::string* Take();
  // The window has just painted (the status, or its pending areas).
  void Painted() {
    m_lastPaint = m_now();
    m_painted = true;
  }

 private:
  bool IntervalPassed() const;

  std::function<Clock::time_point()> m_now;
  Clock::time_point m_lastPaint;
  bool m_painted = false;  // whether m_lastPaint holds a paint
  bool m_pending = false;
  std::string m_text;
};

}  // namespace msg2mbx
