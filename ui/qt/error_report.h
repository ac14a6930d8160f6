#pragma once

#include <exception>

class QWidget;

namespace msg2mbx {

// The application's default error report, for every failure that would otherwise leave an event
// handler: an application-modal box over `over` (the active window when null) with the
// application's title as caption, the critical icon, one "OK" button, and ErrorReportBoxText:
// the failure's text with its period, and for an IoFailure a second line naming the file and the
// system's words. Returns when the box is closed; the caller then goes on as if the handler had
// ended.
void ShowErrorReport(const std::exception& failure, QWidget* over = nullptr);

// Runs `handler` and hands any failure it throws to the default error report over `over`, so
// that no exception leaves a Qt event handler.
template <typename Handler>
void RunReportingFailures(QWidget* over, Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    ShowErrorReport(failure, over);
  }
}

}  // namespace msg2mbx
