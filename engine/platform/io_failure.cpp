/*
 * Builds I/O failures carrying the system code, the operation and the path, with their text taken
 * from the code when made from one, and ends report texts with a period.
 */
#include "io_failure.h"

#include <utility>

namespace msg2mbx {

IoFailure::IoFailure(int code, const std::string& text, IoOperation operation, std::string path)
    : std::runtime_error(text), m_code(code), m_operation(operation), m_path(std::move(path)) {}

IoFailure IoFailure::FromCode(int code, IoOperation operation, std::string path) {
  return IoFailure(code, IoFailureText(code), operation, std::move(path));
}

std::string ErrorReportText(const std::string& text) {
  // A period is added only after a last byte above '.', unsigned so UTF-8 bytes count: "Disk full"
  // becomes "Disk full.", while "done." or "(x)" stay as they are.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    return text + '.';
  }
  return text;
}

}  // namespace msg2mbx
