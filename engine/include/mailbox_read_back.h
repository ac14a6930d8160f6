#pragma once

// Follows an export run, then reads its mailbox back the way mail programs do (see MailboxCheck):
// what --check reports and what the windows ask about.

#include <cstdint>
#include <string>
#include <vector>

#include "export_report.h"
#include "mailbox_check.h"

namespace msg2mbx {

// Passes every report on to `inner` unchanged, and notes for each message file where its text
// begins in the mailbox, as the export tells it (FileStarted). `begin` is where the run's first
// byte goes in the mailbox file (MailboxStartOffset): what lies before it is not the run's.
class MailboxReadBack : public ExportReport {
 public:
  MailboxReadBack(ExportReport& inner, std::string mailboxName, std::uint64_t begin = 0);

  void ShowStatus(const std::string& text) override;
  void ShowMessage(MessageKind kind, const std::string& text) override;
  void Beep() override;
  void StillExporting() override;
  void TextEnded(bool atBoundaryLine) override { m_inner.TextEnded(atBoundaryLine); }
  void FileStarted(const std::string& name, std::uint64_t mailboxOffset) override;
  bool KeepsGoing() override { return m_inner.KeepsGoing(); }
  void FileNotRead(const IoFailure& failure) override { m_inner.FileNotRead(failure); }

  // Why a run that ended without an IoFailure is not read back.
  enum class Skip {
    kNone,
    kWriteError,      // after a short write the mailbox holds part of a line
    kNotRegularFile,  // a device, FIFO or terminal (reading a FIFO could wait for ever)
  };
  // Looks at the mailbox; an IoFailure when it cannot be looked at.
  Skip WhySkipped() const;
  // Reads the mailbox once, in pieces, and checks it; an IoFailure (its path the mailbox's) when
  // it cannot be read or is shorter than it was written. Call once, when WhySkipped is kNone.
  MailboxCheckResult ReadBack();

  const std::string& MailboxName() const { return m_mailboxName; }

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
