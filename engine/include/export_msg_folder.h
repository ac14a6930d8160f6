#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export_report.h"
#include "file_layer.h"
#include "mailbox_form.h"

namespace msg2mbx {

inline constexpr std::string_view kSearchName = "*.Msg";
inline constexpr std::string_view kStatusPrefix = "Exporting ";
inline constexpr std::string_view kWriteErrorText = "Write error";

// Writes the mailbox `mailboxName` afresh with the text of every .msg file in `folderText`, one
// file after another in the order the folder lists them: each file's lines up to its first
// boundary line, each followed by CR LF, nothing between files. Reports through `report` (see
// ExportReport for the order of calls). Leaves by IoFailure when a file operation fails; the
// mailbox then keeps what was written before.
// With MailboxForm::kMboxrd each text is written as one mboxrd message instead (see
// MboxrdWriter); the files taken, the reports and the failures are the same.
// With MissingFolder::kFails the folder's listing is opened first: one that cannot be listed (see
// DirSearch) fails before the mailbox is created or emptied, and the folder opened then is the
// one listed, wherever it is moved meanwhile.
void ExportMsgFolder(const std::string& folderText, const std::string& mailboxName,
                     ExportReport& report, MailboxForm form = MailboxForm::kTexts,
                     MissingFolder missing = MissingFolder::kListsNothing);

// How many files an export of `folderText` into `mailboxName` would take now, by the same listing.
std::int32_t CountMsgFiles(const std::string& folderText, const std::string& mailboxName);

// The summary: "<count> files converted to <mailboxName>!".
std::string SummaryText(std::int32_t count, const std::string& mailboxName);

}  // namespace msg2mbx
