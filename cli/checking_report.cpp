#include "checking_report.h"

#include "check_report.h"
#include "io_failure.h"
#include "mailbox_check.h"
#include "print_line.h"

namespace msg2mbx {

CheckingReport::Outcome CheckingReport::CheckMailbox(std::FILE* out, std::FILE* err,
                                                     const std::vector<ReaderProfile>& judged) {
  const auto skip = [&](const std::string& why) {
    PrintLine(out, "check: skipped: " + why);
    return Outcome::kSkipped;
  };
  MailboxCheckResult result;
  try {
    switch (WhySkipped()) {
      case Skip::kWriteError:
        return skip("a write error left the mailbox incomplete");
      case Skip::kNotRegularFile:
        return skip("\"" + MailboxName() + "\" is not a regular file");
      case Skip::kNone:
        break;
    }
    result = ReadBack();
  } catch (const IoFailure& failure) {
    PrintLine(err, "msg2mbx-cli: check: " + ErrorReportText(failure.Text()) +
                       " (reading the mailbox \"" + MailboxName() + "\")");
    return Outcome::kFailed;
  }
  for (const std::string& line : CheckReportLines(result, judged)) {
    PrintLine(out, line);
  }
  return EveryFileOneMessage(result, judged) ? Outcome::kOneMessageEach : Outcome::kNotOneMessage;
}

}  // namespace msg2mbx
