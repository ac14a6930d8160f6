#pragma once

// After an export the windows check the mailbox as msg2mbx-cli --check does; where the programs
// most people import into will not show one message per file, they offer to write the mailbox
// again in the mboxrd form, which every mail program reads as one message per file.

#include <functional>
#include <optional>
#include <string>

#include "export_report.h"
#include "mailbox_check.h"

namespace msg2mbx {

// The caption of the question when mail would be lost; otherwise it is an information box.
inline constexpr char kWarningCaption[] = "Warning";

// The question: what the programs will show, then whether to write the mailbox again.
struct MboxrdOffer {
  bool mailLost = false;  // a program will not show the mailbox, or drops a file's text
  std::string text;
};

// The question for a mailbox checked over the default judged profiles, or nothing when every
// file is one message in each of them.
std::optional<MboxrdOffer> OfferMboxrd(const MailboxCheckResult& result);

// Answers an offer: true to write the mailbox again in the mboxrd form.
using AskMboxrd = std::function<bool(const MboxrdOffer&)>;

// The Start button's run: the export in the default form, reported to `report`; then, unless
// --check would skip it (a write error, a mailbox that is not a regular file), the check, and
// where `ask` takes the offer the same export again in the mboxrd form, with its own status, beep
// and summary. Every IoFailure, of either run or of reading the mailbox back, leaves it.
void ExportOfferingMboxrd(const std::string& folderText, const std::string& mailboxName,
                          ExportReport& report, const AskMboxrd& ask);

}  // namespace msg2mbx
