// The question both windows ask after an export whose mailbox the mail programs would not show as
// one message per file, and when they ask it.

#include "mboxrd_offer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace msg2mbx {
namespace {

const char kSeparator[] = "From a@example.org Mon Jan  6 09:14:02 2003\r\n";

// The check of a mailbox in the default form: the texts joined, each a file.
MailboxCheckResult Checked(const std::vector<std::string>& texts) {
  MailboxCheck check;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    check.BeginFile(std::to_string(i) + ".msg");
    check.Feed(texts[i].data(), texts[i].size());
  }
  return check.Finish();
}

std::string Message(const std::string& subject) {
  return kSeparator + std::string("From: a@example.org\r\nSubject: ") + subject +
         "\r\n\r\nbody\r\n\r\n";
}

TEST(MboxrdOfferTest, NoQuestionWhenEveryFileIsOneMessage) {
  EXPECT_FALSE(OfferMboxrd(Checked({Message("a"), Message("b")})));
  EXPECT_FALSE(OfferMboxrd(Checked({})));
}

TEST(MboxrdOfferTest, TextsWithoutEnvelopeLinesWouldLoseMail) {
  const std::string text = "From: a@example.org\r\nSubject: a\r\n\r\nbody\r\n";
  const std::optional<MboxrdOffer> offer = OfferMboxrd(Checked({text, text, text}));
  ASSERT_TRUE(offer);
  EXPECT_TRUE(offer->mailLost);
  EXPECT_EQ(offer->text.substr(0, offer->text.find("\n\n")),
            "Thunderbird and Python will show no message of the 3 files.\n"
            "Mutt, NeoMutt and Dovecot will not open the mailbox.");
  EXPECT_EQ(offer->text.substr(offer->text.find("\n\n")),
            "\n\nWrite the mailbox again, in the form that every mail program reads as one "
            "message per file? Each text then follows a \"From \" line of its own, and a line of "
            "it that begins with \"From \" gets a \">\" before it; nothing else changes.");
}

TEST(MboxrdOfferTest, MergedFilesAloneAreNoLoss) {
  // The second text has no separator line: every program joins it to the first.
  const std::optional<MboxrdOffer> offer =
      OfferMboxrd(Checked({Message("a"), "Subject: b\r\n\r\nno separator\r\n\r\n", Message("c")}));
  ASSERT_TRUE(offer);
  EXPECT_FALSE(offer->mailLost);
  EXPECT_EQ(offer->text.substr(0, offer->text.find("\n\n")),
            "Thunderbird, Mutt, NeoMutt, Dovecot and Python will show 2 messages for the 3 "
            "files: 1 file joined to the message before it.");
}

TEST(MboxrdOfferTest, ProgramsThatShowEveryFileAreNamedToo) {
  // A separator line inside a body, after an empty line: Python and Mutt split there; Thunderbird
  // needs header lines after it.
  const std::string split =
      Message("a") + "From b@example.org Mon Jan  6 09:14:02 2003\r\nbody\r\n";
  const std::optional<MboxrdOffer> offer = OfferMboxrd(Checked({split, Message("b")}));
  ASSERT_TRUE(offer);
  EXPECT_FALSE(offer->mailLost);
  EXPECT_NE(offer->text.find("Thunderbird will show 2 messages for the 2 files, one each.\n"),
            std::string::npos)
      << offer->text;
  EXPECT_NE(offer->text.find("will show 3 messages for the 2 files: 1 file cut into more "
                             "messages.\n"),
            std::string::npos)
      << offer->text;
}

}  // namespace
}  // namespace msg2mbx
