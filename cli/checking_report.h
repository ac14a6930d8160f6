#pragma once

// msg2mbx-cli --check: follows an export run, then reads the mailbox back and tells what a mail
// program will make of it (see MailboxCheck).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "export_report.h"
#include "mailbox_check.h"

namespace msg2mbx {

// Passes every report on to `inner` unchanged, and notes for each message file where its text
// begins in the mailbox, as the export tells it (FileStarted). `begin` is where the run's first
// byte goes in the mailbox file (MailboxStartOffset): what lies before it is not the run's.
class CheckingReport : public ExportReport {
 public:
  CheckingReport(ExportReport& inner, std::string mailboxName, std::uint64_t begin = 0);

  void ShowStatus(const std::string& text) override;
  void ShowMessage(MessageKind kind, const std::string& text) override;
  void Beep() override;
  void StillExporting() override;
  void FileStarted(const std::string& name, std::uint64_t mailboxOffset) override;
  bool KeepsGoing() override { return m_inner.KeepsGoing(); }
  void FileNotRead(const IoFailure& failure) override { m_inner.FileNotRead(failure); }

  enum class Outcome {
    kOneMessageEach,  // the report's verdict is clean
    kNotOneMessage,   // some file will not come out as one message in a judged profile
    kSkipped,         // no check: a write error, or a mailbox that is not a regular file
    kFailed,          // the mailbox could not be read back
  };
  // Call after a run that ended without an IoFailure. Reads the mailbox once, in pieces, and
  // prints the report to `out` (or a one-line note why there is none), its verdict over the
  // `judged` profiles; a failure to read it goes to `err` as one line.
  Outcome CheckMailbox(std::FILE* out, std::FILE* err, const std::vector<ReaderProfile>& judged);

 private:
  struct FileStart {
    std::string name;
    std::uint64_t offset = 0;
  };

  ExportReport& m_inner;
  std::string m_mailboxName;
  std::uint64_t m_begin;
  std::vector<FileStart> m_starts;
  bool m_writeError = false;
};

}  // namespace msg2mbx
