#include "io_failure.h"

#include <utility>

namespace msg2mbx {

IoFailure::IoFailure(int code, const std::string& text, IoOperation operation, std::string path,
                     std::string systemText)
    : std::runtime_error(text),
      m_code(code),
      m_operation(operation),
      m_path(std::move(path)),
      m_systemText(std::move(systemText)) {}

IoFailure IoFailure::FromCode(int code, IoOperation operation, std::string path) {
  return IoFailure(code, IoFailureText(code), operation, std::move(path), SystemErrorText(code));
}

std::string OperationText(IoOperation operation) {
  switch (operation) {
    case IoOperation::kCreateMailbox:
      return "creating the mailbox";
    case IoOperation::kWriteMailbox:
      return "writing the mailbox";
    case IoOperation::kCloseMailbox:
      return "closing the mailbox";
    case IoOperation::kOpenMessage:
      return "opening the message file";
    case IoOperation::kReadMessage:
      return "reading the message file";
    case IoOperation::kCloseMessage:
      return "closing the message file";
    case IoOperation::kListFolder:
      return "listing the folder";
    case IoOperation::kChangeDirectory:
      return "opening the folder";
    case IoOperation::kOther:
      break;
  }
  return {};
}

std::string FailureDetail(const IoFailure& failure) {
  std::string detail = OperationText(failure.Operation());
  // An empty name is shown as such where the operation says what it named.
  if (!failure.Path().empty() || !detail.empty()) {
    if (!detail.empty()) detail += ' ';
    detail += '"' + failure.Path() + '"';
  }
  if (!failure.SystemText().empty()) {
    if (!detail.empty()) detail += ": ";
    detail += failure.SystemText();
  }
  return detail;
}

std::string ErrorReportText(const std::string& text) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    return text + '.';
  }
  return text;
}

}  // namespace msg2mbx
