/*
 * Builds the error box text from the exception's message and, for an IoFailure with a detail, adds
 * a second line with that detail.
 */
#include "error_report_text.h"

#include "io_failure.h"

namespace msg2mbx {

std::string ErrorReportBoxText(const std::exception& failure) {
  std::string text = ErrorReportText(failure.what());
  const auto* ioFailure = dynamic_cast<const IoFailure*>(&failure);
  if (ioFailure == nullptr) return text;
  std::string detail = FailureDetail(*ioFailure);
  if (detail.empty()) return text;
  // Only a first byte from 'a' to 'z' is capitalised; any other first byte stays as it is.
  if (detail[0] >= 'a' && detail[0] <= 'z') detail[0] = static_cast<char>(detail[0] - 'a' + 'A');
  return text + '\n' + ErrorReportText(detail);
}

}  // namespace msg2mbx
