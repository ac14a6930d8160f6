#include "error_report.h"

#include "form_layout.h"
#include "io_failure.h"
#include "message_box.h"

namespace msg2mbx {

void ShowErrorReport(const std::exception& failure, HWND over) {
  MessageBoxes::ShowSystem(over, layout::kApplicationTitle, ErrorReportText(failure.what()));
}

}  // namespace msg2mbx
