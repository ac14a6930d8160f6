#pragma once

// msg2mbx-cli --check: follows an export run, then reads the mailbox back and tells what a mail
// program will make of it (see MailboxCheck).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mailbox_check.h"
#include "mailbox_read_back.h"

namespace msg2mbx {

class CheckingReport : public MailboxReadBack {
 public:
  // `folderText` is the folder as given to the export, whose files the check reads again for a
  // Ctrl-Z that cuts a text short; `mboxrd` whether the export writes the mboxrd form.
  CheckingReport(ExportReport& inner, std::string mailboxName, std::uint64_t begin = 0,
                 std::string folderText = {}, bool mboxrd = false);

  void FileStarted(const std::string& name, std::uint64_t mailboxOffset) override;
  void TextEnded(bool atBoundaryLine) override;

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
  std::string m_folderText;
  bool m_mboxrd = false;
  // The message files, in the order of the export, whose text may have been cut short by a
  // Ctrl-Z: those whose copy did not end at their boundary line (or was not begun).
  std::vector<std::string> m_mayBeCut;
};

}  // namespace msg2mbx
