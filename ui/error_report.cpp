/*
 * Shows a failure's text, wrapped by ErrorReportText and decoded from the local 8-bit encoding, in
 * a critical box captioned with the application title, for IoFailure and any other exception
 * alike.
 */
#include "error_report.h"

#include <QString>
#include <string>

#include "application.h"
#include "message_box.h"

namespace msg2mbx {
namespace {

void ShowErrorReportText(const std::string& text, QWidget* over) {
  MessageBox::Show(over, MessageBox::Icon::kCritical, ApplicationTitle(),
                   QString::fromLocal8Bit(ErrorReportText(text)));
}

}  // namespace

void ShowErrorReport(const IoFailure& failure, QWidget* over) {
  ShowErrorReportText(failure.Text(), over);
}

void ShowErrorReport(const std::exception& failure, QWidget* over) {
  ShowErrorReportText(failure.what(), over);
}

}  // namespace msg2mbx
