#pragma once

namespace msg2mbx {

// How the export writes each text into the mailbox.
enum class MailboxForm {
  kTexts,   // the texts as they are, lines ending in CR LF, joined with nothing in between
  kMboxrd,  // one mboxrd message for each text (see MboxrdFilter)
};

}  // namespace msg2mbx
