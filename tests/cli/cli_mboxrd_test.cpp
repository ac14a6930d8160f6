// End-to-end tests of msg2mbx-cli --mboxrd: the built program on scratch stores.

#include <gtest/gtest.h>

#include <map>

#include "cli_run.h"
#include "mboxrd_model.h"
#include "test_support.h"

namespace msg2mbx {
namespace {

using test::ListingOrder;
using test::ProcessOptions;
using test::ProcessResult;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::Cli;
using test::kCli;
const std::string kSamples = MSG2MBX_SAMPLES;

// Texts that the plain export leaves merged or split in a mail program.
const std::map<std::string, std::string> kTrickyStore = {
    {"no-separator.msg", "From: alice@example.org\r\nSubject: one\r\n\r\nbody\r\n"},
    {"body-separators.msg",
     "From b Mon Jan  6 09:14:02 2003\r\nSubject: two\r\n\r\ntext\r\n\r\nFrom c Mon Jan  6 "
     "09:14:02 2003\r\nFrom here on\r\n>From quoted\r\n"},
    {"lone-cr.msg", "Subject: three\r\rFrom x\r>>From y\r"},
    {"lf-only.msg", "Subject: four\n\nFrom the start\nend\n"},
    {"one-line.msg", "only one line"},
    {"empty.msg", ""},
    {"boundary.msg", "Subject: five\r\n\r\nhi\r\n-------Calyxon-Boundary-\r\nFrom junk\r\n"},
};

// Every file is one message in the mailbox, in listing order, whose body is the file's text.
void ExpectOneMessagePerFile(const std::string& mailbox, const std::string& folder,
                             const std::map<std::string, std::string>& files) {
  int unquoted = 0;
  const std::vector<test::ReadMessage> messages = test::ReadMboxrd(mailbox, &unquoted);
  const std::vector<std::string> order = ListingOrder(folder);
  ASSERT_EQ(messages.size(), order.size());
  EXPECT_EQ(unquoted, 0);
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(messages[i].body, test::WithoutFromLine(test::LfText(files.at(order[i]))))
        << order[i];
  }
}

// Mutt, Dovecot and Python see one message per file; the check names the texts that Thunderbird
// does not take as messages (fewer than two header lines), which no framing can mend.
TEST(CliMboxrdTest, EveryFileIsOneMessageAndTheCheckSaysWhereNot) {
  TempDir dir;
  for (const auto& [name, bytes] : kTrickyStore) WriteFile(dir / name, bytes);
  const ProcessResult plain = Cli({"--check", dir.Path(), dir / "plain.mbx"});
  EXPECT_EQ(plain.exitCode, 3);

  const ProcessResult result = Cli({"--mboxrd", "--check", dir.Path(), dir / "rd.mbx"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out.rfind("7 files converted to " + dir / "rd.mbx" + "!\n", 0), 0u);
  EXPECT_NE(result.out.find("python (Python 3.11 mailbox.mbox): 7 messages, one for each file\n"),
            std::string::npos)
      << result.out;
  // Thunderbird (measured) merges a message whose separator is not followed by two header lines.
  EXPECT_NE(result.out.find("check: thunderbird (Thunderbird 153): "), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("check:   merged into the message before: 5 files"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("begins with \"From \", but the lines after it are not header lines"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.err, "");
  ExpectOneMessagePerFile(ReadFile(dir / "rd.mbx"), dir.Path(), kTrickyStore);
}

TEST(CliMboxrdTest, TheSampleStore) {
  TempDir dir;
  const std::string store = kSamples + "/store";
  const ProcessResult result = Cli({store, dir / "out.mbx", "--mboxrd"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "4 files converted to " + dir / "out.mbx" + "!\n");
  std::map<std::string, std::string> files;
  for (const std::string& name : ListingOrder(store)) files[name] = ReadFile(store + "/" + name);
  ExpectOneMessagePerFile(ReadFile(dir / "out.mbx"), store, files);
}

TEST(CliMboxrdTest, HelpListsIt) {
  const ProcessResult result = Cli({"--help"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("[--mboxrd]"), std::string::npos);
  EXPECT_NE(result.out.find("  --mboxrd  "), std::string::npos);
}

TEST(CliMboxrdTest, AFailureIsTheSameOneLine) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  for (const std::string& mailbox : {dir / "missing/out.mbx", std::string()}) {
    const ProcessResult plain = Cli({dir.Path(), mailbox});
    const ProcessResult mboxrd = Cli({"--mboxrd", dir.Path(), mailbox});
    EXPECT_EQ(mboxrd.exitCode, 1);
    EXPECT_EQ(mboxrd.out, "");
    EXPECT_EQ(mboxrd.err, plain.err);
  }
}

#ifndef _WIN32
// A file-size limit needs POSIX.
TEST(CliMboxrdTest, AShortWriteNamesTheFileAndTheRunGoesOn) {
  TempDir dir;
  WriteFile(dir / "a.msg", std::string(98, 'a') + "\r\n");
  WriteFile(dir / "b.msg", std::string(98, 'b') + "\r\n");
  ProcessOptions options;
  options.fileSizeLimit = 200;
  const ProcessResult result = Cli({"--mboxrd", dir.Path(), dir / "out.mbx"}, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "2 files converted to " + dir / "out.mbx" + "!\n");
  const std::vector<std::string> order = ListingOrder(dir.Path());
  EXPECT_EQ(result.err, "msg2mbx-cli: Write error: " + dir / order[1] + "\n");
  EXPECT_EQ(ReadFile(dir / "out.mbx").size(), 200u);
}
#endif

}  // namespace
}  // namespace msg2mbx
