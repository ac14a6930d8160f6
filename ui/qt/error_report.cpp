#include "error_report.h"

#include <QString>
#include <string>

#include "application.h"
#include "io_failure.h"
#include "message_box.h"

namespace msg2mbx {
void ShowErrorReport(const std::exception& failure, QWidget* over) {
  MessageBox::Show(over, MessageBox::Icon::kCritical, ApplicationTitle(),
                   QString::fromLocal8Bit(ErrorReportText(failure.what())));
}

}  // namespace msg2mbx
