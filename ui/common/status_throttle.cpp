/*
 * Decides from a clock and the time of the last paint whether the status line is due, and holds
 * the latest status until the line takes it.
 */
#include "status_throttle.h"

#include <utility>

namespace msg2mbx {

StatusThrottle::StatusThrottle(std::function<Clock::time_point()> now) : m_now(std::move(now)) {}

bool StatusThrottle::IntervalPassed() const {
  // Before the first Painted call, every paint is due.
  return !m_painted || m_now() - m_lastPaint >= kInterval;
}

bool StatusThrottle::Keep(std::string_view text) {
  m_text.assign(text);
  m_pending = true;
  return IntervalPassed();
}

StatusThrottle::Due StatusThrottle::StillExporting() const {
  if (!IntervalPassed()) return Due::kNothing;
  return m_pending ? Due::kStatus : Due::kPendingAreas;
}

const std::string* StatusThrottle::Take() {
  if (!m_pending) return nullptr;
  m_pending = false;
  return &m_text;
}

}  // namespace msg2mbx
