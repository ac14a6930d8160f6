#pragma once

#include <windows.h>

#include <exception>

namespace msg2mbx {

// The application's default error report, for every failure that would otherwise leave an event
// handler: the system's message box with the application's title as caption, the stop icon, one
// "OK", and ErrorReportBoxText: the failure's text with its period, and for an IoFailure a second
// line naming the file and the system's words. Every window of the program is disabled while it
// is up; `over` is the window the failure happened in. Returns when the box is closed.
void ShowErrorReport(const std::exception& failure, HWND over);

// Runs `handler` and hands any failure it throws to the default error report over `over`, so that
// no exception leaves a window procedure.
template <typename Handler>
void RunReportingFailures(HWND over, Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    ShowErrorReport(failure, over);
  }
}

}  // namespace msg2mbx
