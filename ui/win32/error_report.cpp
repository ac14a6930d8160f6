/*
 * Hands a failure to the system's message box, titled with the application's name.
 */
#include "error_report.h"

#include "error_report_text.h"
#include "form_layout.h"
#include "message_box.h"

namespace msg2mbx {

void ShowErrorReport(const std::exception& failure, HWND over) {
  MessageBoxes::ShowSystem(over, layout::kApplicationTitle, ErrorReportBoxText(failure));
}

}  // namespace msg2mbx
