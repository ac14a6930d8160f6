#pragma once

// msg2mbx-cli --check: follows an export run, then reads the mailbox back and tells what a mail
// program will make of it (see MailboxCheck).

#include <cstdio>
#include <string>
#include <vector>

#include "mailbox_check.h"
#include "mailbox_read_back.h"

namespace msg2mbx {

class CheckingReport : public MailboxReadBack {
 public:
  using MailboxReadBack::MailboxReadBack;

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
};

}  // namespace msg2mbx
