#pragma once

#include <stdexcept>
#include <string>

namespace msg2mbx {

// What the tool was doing when a file operation failed; lets a front end say more than the text.
enum class IoOperation {
  kCreateMailbox,
  kWriteMailbox,
  kCloseMailbox,
  kOpenMessage,
  kReadMessage,
  kCloseMessage,
  kListFolder,
  kChangeDirectory,
  kOther,
};

// The failure every file operation raises: the system's error code and a text chosen by that code
// (IoFailureText), plus the operation and the file it concerned.
class IoFailure : public std::runtime_error {
 public:
  IoFailure(int code, const std::string& text, IoOperation operation = IoOperation::kOther,
            std::string path = {});

  // A failure whose text is the platform's text for `code`.
  static IoFailure FromCode(int code, IoOperation operation, std::string path);

  int Code() const { return m_code; }
  std::string Text() const { return what(); }
  IoOperation Operation() const { return m_operation; }
  const std::string& Path() const { return m_path; }

 private:
  int m_code;
  IoOperation m_operation;
  std::string m_path;
};

// The text for a system error code, by the table of the platform's file layer: "File not found",
// "Invalid filename", "Too many open files", "File access denied", or "I/O error <code>".
std::string IoFailureText(int code);

// The text of the default error report: `text` with a period appended when it is not empty and its
// last byte sorts after the period.
std::string ErrorReportText(const std::string& text);

}  // namespace msg2mbx
