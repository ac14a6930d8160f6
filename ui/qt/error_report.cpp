/*
 * Shows a failure as a critical box captioned with the application's title, its text read in the
 * local encoding.
 */
#include "error_report.h"

#include <QString>
#include <string>

#include "application.h"
#include "error_report_text.h"
#include "message_box.h"

namespace msg2mbx {
void ShowErrorReport(const std::exception& failure, QWidget* over) {
  MessageBox::Show(over, MessageBox::Icon::kCritical, ApplicationTitle(),
                   QString::fromLocal8Bit(ErrorReportBoxText(failure)));
}

}  // namespace msg2mbx
