#pragma once

#include <exception>
#include <string>

namespace msg2mbx {

// The text of both windows' default error report for `failure`: its text with the period
// ErrorReportText gives it as the first line; for an IoFailure that names a file or carries the
// system's words, a second line with them (FailureDetail), begun with a capital and ended with a
// period, as in
//   Invalid filename.
//   Creating the mailbox "C:\Mail\missing\Test.MBX": The system cannot find the path specified.
std::string ErrorReportBoxText(const std::exception& failure);

}  // namespace msg2mbx
