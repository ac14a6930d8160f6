#pragma once

// The words of msg2mbx-cli --check's report on a mailbox check.

#include <string>
#include <vector>

#include "mailbox_check.h"

namespace msg2mbx {

// The report, one line per element. Profiles whose results are the same share one block. The
// judged profiles come first, then the others, marked as not judged; within each, a mailbox a
// program will not show, then the texts that are lost, then merges and splits, then the files
// without text; each file with its first offending line, at most kListed of each kind and the rest
// counted. It ends with the verdict over the `judged` profiles.
std::vector<std::string> CheckReportLines(const MailboxCheckResult& result,
                                          const std::vector<ReaderProfile>& judged);

}  // namespace msg2mbx
