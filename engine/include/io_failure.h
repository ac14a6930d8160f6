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
// (IoFailureText), plus the operation, the file it concerned and the system's own words for it.
class IoFailure : public std::runtime_error {
 public:
  IoFailure(int code, const std::string& text, IoOperation operation = IoOperation::kOther,
            std::string path = {}, std::string systemText = {});

  // A failure whose text is the platform's text for `code`, with the system's words for it.
  static IoFailure FromCode(int code, IoOperation operation, std::string path);

  int Code() const { return m_code; }
  std::string Text() const { return what(); }
  IoOperation Operation() const { return m_operation; }
  const std::string& Path() const { return m_path; }
  // What the system says of the failure (SystemErrorText), empty where it said nothing.
  const std::string& SystemText() const { return m_systemText; }

 private:
  int m_code;
  IoOperation m_operation;
  std::string m_path;
  std::string m_systemText;
};

// The text for a system error code, by the table of the platform's file layer: "File not found",
// "Invalid filename", "Too many open files", "File access denied", or "I/O error <code>".
std::string IoFailureText(int code);

// The system's own words for its error code `code` (strerror's, FormatMessageW's), in UTF-8, on
// one line, without a final period; empty when the system has none.
std::string SystemErrorText(int code);

// What was being done, in words: "creating the mailbox", "reading the message file"...; empty
// for kOther.
std::string OperationText(IoOperation operation);

// What the failure concerned, for the line under its text: the operation, the file quoted and the
// system's words, as in `creating the mailbox "/mail/all.mbx": Permission denied`; the parts not
// known are left out.
std::string FailureDetail(const IoFailure& failure);

// The text of the default error report: `text` with a period appended when it is not empty and its
// last byte sorts after the period.
std::string ErrorReportText(const std::string& text);

}  // namespace msg2mbx
