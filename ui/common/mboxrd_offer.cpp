/*
 * Turns a mailbox check's per-profile results into the text of an offer to write the mailbox again
 * in the mboxrd form, and runs the Start button's export around that check. ExportOfferingMboxrd
 * exports once through a MailboxReadBack and passes what it read back to OfferMboxrd. It exports
 * again in the mboxrd form only when an offer exists and `ask` accepts it.
 */
#include "mboxrd_offer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "export_msg_folder.h"
#include "file_layer.h"
#include "mailbox_read_back.h"

namespace msg2mbx {
namespace {

// Counted(1, "file", "files") gives "1 file"; 0 and 2 take the plural: "0 files", "2 files".
std::string Counted(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "A", "A and B", "A, B and C".
std::string Joined(const std::vector<std::string>& parts, const char* last) {
  // For three parts, i=1 adds ", " because 2 is not the size, and i=2 adds `last`; an empty vector
  // gives "".
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? last : ", ";
    text += parts[i];
  }
  return text;
}

// What the programs of one profile will show, after their names.
std::string WhatItShows(const ProfileResult& result, std::int64_t files) {
  // A refusal outranks everything, and zero messages from some files reads "no message" rather
  // than "0 messages".
  if (result.refusal == Refusal::kWillNotOpen) return "will not open the mailbox";
  if (result.refusal == Refusal::kShowsNothing || (result.messages == 0 && files > 0)) {
    return "will show no message of the " + Counted(files, "file", "files");
  }
  std::string text = "will show " + Counted(result.messages, "message", "messages") + " for the " +
                     Counted(files, "file", "files");
  if (result.Clean()) return text + ", one each";
  // Findings keep a fixed order and leave out zero counts, e.g. "will show 5 messages for the 7
  // files: 2 files not at all and 1 file cut into more messages".
  std::vector<std::string> findings;
  const auto add = [&](FileOutcome outcome, const char* one, const char* many) {
    const std::int64_t count = result.Of(outcome).count;
    if (count > 0) findings.push_back(Counted(count, one, many));
  };
  add(FileOutcome::kDropped, "file not at all", "files not at all");
  add(FileOutcome::kMerged, "file joined to the message before it",
      "files joined to the message before them");
  add(FileOutcome::kSplit, "file cut into more messages", "files cut into more messages");
  add(FileOutcome::kNoText, "file without text as no message", "files without text as no message");
  return text + ": " + Joined(findings, " and ");
}

}  // namespace

std::optional<MboxrdOffer> OfferMboxrd(const MailboxCheckResult& result) {
  const std::vector<ReaderProfile> judged = DefaultJudgedProfiles();
  // No offer when every judged profile already shows one message per file.
  if (EveryFileOneMessage(result, judged)) return std::nullopt;

  MboxrdOffer offer;
  // The programs that show the same, in the order of the profiles, one sentence each.
  std::vector<std::pair<std::string, std::vector<std::string>>> sentences;
  for (ReaderProfile profile : judged) {
    const ProfileResult& shown = result.Of(profile);
    // Only refusals and dropped files count as lost mail; merged or split files alone leave the
    // question an information box.
    if (shown.refusal != Refusal::kNone || shown.Of(FileOutcome::kDropped).count > 0) {
      offer.mailLost = true;
    }
    const std::string what = WhatItShows(shown, result.files);
    // Profiles are grouped by exactly equal sentences, and a group keeps the place of its first
    // profile.
    const auto same = std::find_if(sentences.begin(), sentences.end(),
                                   [&](const auto& sentence) { return sentence.first == what; });
    const std::string name(Info(profile).name);
    if (same == sentences.end()) {
      sentences.push_back({what, {name}});
    } else {
      same->second.push_back(name);
    }
  }
  for (const auto& [what, names] : sentences) {
    // Each group becomes one line, such as "A, B and C will not open the mailbox."
    offer.text += Joined(names, " and ") + " " + what + ".\n";
  }
  offer.text +=
      "\nWrite the mailbox again, in the form that every mail program reads as one message per "
      "file? Each text then follows a \"From \" line of its own, and a line of it that begins "
      "with \"From \" gets a \">\" before it; nothing else changes.";
  return offer;
}

void ExportOfferingMboxrd(const std::string& folderText, const std::string& mailboxName,
                          ExportReport& report, const AskMboxrd& ask) {
  // Read back from where the run's first byte goes, as --check does.
  MailboxReadBack checked(report, mailboxName, MailboxStartOffset(mailboxName));
  // The start offset is read before the export writes, so the read-back covers only the bytes this
  // run adds.
  ExportMsgFolder(folderText, mailboxName, checked);
  // A skipped check gives no offer; the first run's report stands alone.
  if (checked.WhySkipped() != MailboxReadBack::Skip::kNone) return;
  const std::optional<MboxrdOffer> offer = OfferMboxrd(checked.ReadBack());
  // The second run reports to `report` itself, not through the read-back, so it is not checked
  // again.
  if (offer && ask(*offer)) ExportMsgFolder(folderText, mailboxName, report, MailboxForm::kMboxrd);
}

}  // namespace msg2mbx
