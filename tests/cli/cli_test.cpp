// End-to-end tests of msg2mbx-cli: the built program on scratch stores.

#include <gtest/gtest.h>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <thread>

#include "export_msg_folder.h"
#include "wide_text.h"
#endif

#include "cli_run.h"
#include "io_failure.h"
#include "test_support.h"

namespace msg2mbx {
namespace {

using test::ListingOrder;
using test::MakeDirectory;
using test::ProcessOptions;
using test::ProcessResult;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::Cli;
using test::kCli;
const std::string kSamples = MSG2MBX_SAMPLES;

TEST(CliTest, ExportsTheSampleStoreByteExactly) {
  TempDir dir;
  const std::string store = kSamples + "/store";
  const ProcessResult result = Cli({store, dir / "out.mbx"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "4 files converted to " + dir / "out.mbx" + "!\n");
  EXPECT_EQ(result.err, "");  // no progress line when stderr is not a terminal

  EXPECT_EQ(ReadFile(dir / "out.mbx"), test::ExpectedSampleMailbox(kSamples, store));
}

TEST(CliTest, AnEmptyFolderIsTheCurrentDirectory) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  ProcessOptions options;
  options.workingDirectory = dir.Path();
  const ProcessResult result = Cli({"", "out.mbx"}, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "1 files converted to out.mbx!\n");
  EXPECT_EQ(ReadFile(dir / "out.mbx"), "a\r\n");
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  std::string out;  // expected at the start of stdout
  std::string err;  // expected somewhere in stderr
  friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

class CliUsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(CliUsageTest, ExitStatusAndText) {
  const ProcessResult result = Cli(GetParam().args);
  EXPECT_EQ(result.exitCode, GetParam().exitCode);
  EXPECT_EQ(result.out.compare(0, GetParam().out.size(), GetParam().out), 0) << result.out;
  EXPECT_NE(result.err.find(GetParam().err), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsageTest,
    testing::Values(UsageCase{"NoOperands", {}, 2, "", "expected FOLDER and MAILBOX"},
                    UsageCase{"OneOperand", {"store"}, 2, "", "expected FOLDER and MAILBOX"},
                    UsageCase{"ThreeOperands", {"a", "b", "c"}, 2, "", "expected FOLDER"},
                    UsageCase{
                        "UnknownOption", {"--bogus", "a", "b"}, 2, "", "unknown option --bogus"},
                    UsageCase{"UnknownShortOption", {"-x", "a", "b"}, 2, "", "unknown option -x"},
                    UsageCase{"Help", {"--help"}, 0, "Usage: msg2mbx-cli", ""},
                    UsageCase{"ShortHelp", {"-h"}, 0, "Usage: msg2mbx-cli", ""},
                    UsageCase{"Version", {"--version"}, 0, "msg2mbx-cli " MSG2MBX_VERSION "\n", ""},
                    UsageCase{"ShortVersion", {"-V"}, 0, "msg2mbx-cli " MSG2MBX_VERSION "\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A usage error is one line on stderr and where to read more, not the whole help; nothing on
// stdout.
TEST(CliTest, AUsageErrorIsOneLineAndAPointerToTheHelp) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{}, "msg2mbx-cli: expected FOLDER and MAILBOX"},
      {{"a", "b", "c"}, "msg2mbx-cli: expected FOLDER and MAILBOX"},
      {{"--bogus", "a", "b"}, "msg2mbx-cli: unknown option --bogus"},
      {{"--check=bogus", "a", "b"}, "msg2mbx-cli: unknown profile in --check=bogus"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Cli(c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.line + "\nTry 'msg2mbx-cli --help'.\n");
  }
}

// The version is the project's, the one the packages and the installer carry.
TEST(CliTest, TheVersionIsTheProjects) {
  EXPECT_EQ(std::string(MSG2MBX_VERSION), "0.1.0");
  EXPECT_EQ(Cli({"--version"}).out, "msg2mbx-cli 0.1.0\n");
}

// After "--" every argument is an operand, even one that looks like an option.
TEST(CliTest, OperandsAfterTwoHyphensAreNeverOptions) {
  TempDir dir;
  MakeDirectory(dir / "--store");
  WriteFile(dir / "--store/a.msg", "a\r\n");
  ProcessOptions options;
  options.workingDirectory = dir.Path();
  const ProcessResult result = Cli({"--", "--store", "-x.mbx"}, options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "1 files converted to -x.mbx!\n");
  EXPECT_EQ(ReadFile(dir / "-x.mbx"), "a\r\n");
  // Before "--" they are options still.
  EXPECT_EQ(Cli({"--store", "-x.mbx"}, options).exitCode, 2);
}

TEST(CliTest, AFailureIsOneLineWithItsCause) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  const struct {
    std::string mailbox;
    std::string err;
  } cases[] = {
#ifdef _WIN32
      // Windows: the path is not found (3).
      {dir / "missing/out.mbx", "msg2mbx-cli: Invalid filename. (creating the mailbox \"" +
                                    dir / "missing/out.mbx" + "\": " + SystemErrorText(3) + ")\n"},
#else
      // As on Windows: a folder that is not there is a bad name, not a missing file.
      {dir / "missing/out.mbx", "msg2mbx-cli: Invalid filename. (creating the mailbox \"" +
                                    dir / "missing/out.mbx" + "\": No such file or directory)\n"},
      {"/dev/full",
       "msg2mbx-cli: I/O error 28. (writing the mailbox \"/dev/full\": No space left "
       "on device, exporting \"" +
           dir / "a.msg" + "\")\n"},
#endif
#ifdef _WIN32
      // Refused before the system sees it, with the system's code and words for one.
      {"",
       "msg2mbx-cli: Invalid filename. (creating the mailbox \"\": " + SystemErrorText(3) + ")\n"},
#else
      // The system has no code for it: no words.
      {"", "msg2mbx-cli: Invalid filename. (creating the mailbox \"\")\n"},
#endif
  };
  for (const auto& c : cases) {
    const ProcessResult result = Cli({dir.Path(), c.mailbox});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

#ifndef _WIN32
// A file-size limit and a pseudo-terminal need POSIX.
TEST(CliTest, AShortWriteNamesTheFileAndTheRunGoesOn) {
  TempDir dir;
  WriteFile(dir / "a.msg", std::string(98, 'a') + "\r\n");
  WriteFile(dir / "b.msg", std::string(98, 'b') + "\r\n");
  ProcessOptions options;
  options.fileSizeLimit = 150;
  const ProcessResult result = Cli({dir.Path(), dir / "out.mbx"}, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "2 files converted to " + dir / "out.mbx" + "!\n");
  const std::vector<std::string> order = ListingOrder(dir.Path());
  EXPECT_EQ(result.err, "msg2mbx-cli: Write error: " + dir / order[1] + "\n");
  EXPECT_EQ(ReadFile(dir / "out.mbx").size(), 150u);
}

TEST(CliTest, ShowsProgressOnlyOnATerminalAndNotWhenQuiet) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  WriteFile(dir / "b.msg", "b\r\n");
  ProcessOptions options;
  options.stderrOnTerminal = true;
  // A terminal that can move the cursor, whatever TERM the tests were started with.
  options.environment = {"TERM=xterm"};
  const ProcessResult shown = Cli({dir.Path(), dir / "out.mbx"}, options);
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_NE(shown.err.find("0/2   0%"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("\r\x1b[K"), std::string::npos) << "the line is cleared at the end";

  const ProcessResult quiet = Cli({"--quiet", dir.Path(), dir / "out.mbx"}, options);
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
}
#endif

#ifdef _WIN32
// What only Windows refuses: a mailbox marked hidden, and a message file another program writes.
TEST(CliTest, WindowsRefusalsAreOneLineWithTheirCause) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  WriteFile(dir / "out.mbx", "keep me");
  ASSERT_TRUE(::SetFileAttributesA((dir / "out.mbx").c_str(), FILE_ATTRIBUTE_HIDDEN));
  const ProcessResult hidden = Cli({dir.Path(), dir / "out.mbx"});
  EXPECT_EQ(hidden.exitCode, 1);
  EXPECT_EQ(hidden.err, "msg2mbx-cli: File access denied. (creating the mailbox \"" +
                            dir / "out.mbx" + "\": " + SystemErrorText(5) + ")\n");
  EXPECT_EQ(ReadFile(dir / "out.mbx"), "keep me");

  const HANDLE writer =
      ::CreateFileA((dir / "a.msg").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const ProcessResult shared = Cli({dir.Path(), dir / "new.mbx"});
  ::CloseHandle(writer);
  EXPECT_EQ(shared.exitCode, 1);
  EXPECT_EQ(shared.out, "");
  EXPECT_EQ(shared.err, "msg2mbx-cli: I/O error 32. (opening the message file \"" + dir / "a.msg" +
                            "\": " + SystemErrorText(32) + ")\n");
}
#endif

// --check

using StoreFiles = std::vector<std::pair<std::string, std::string>>;  // name, bytes

const std::string kSep = "From a@example.org Mon Jan  6 09:14:02 2003\r\n";
const std::string kHeaders = "From: A <a@example.org>\r\nSubject: s\r\n";
const std::string kBoundary = "-------Calyxon-Boundary-0001\r\n";

const std::string kJudged =
    "thunderbird (Thunderbird 153), mutt (Mutt 2.2.12), neomutt (NeoMutt 20220429, Alpine 2.26), "
    "dovecot (Dovecot 2.3.19.1, and every IMAP client it serves), python (Python 3.11 "
    "mailbox.mbox)";
const std::string kMailutilsRefuses =
    "check: mailutils (GNU mailutils 3.15) [not judged]: MAIL LOST: the mailbox will not open, not "
    "one of its 1 file: line 1 of a.msg ends in CR LF\n";

struct CheckCase {
  const char* name;
  std::vector<std::string> options;
  StoreFiles files;
  int exitCode;
  std::string report;  // what follows the summary line on stdout
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

// Stores of one file at most, so that the report does not depend on the listing order.
const CheckCase kCheckCases[] = {
    {"EmptyStore",
     {"--check"},
     {},
     0,
     "check: message files: 0\n"
     "check: " +
         kJudged +
         ": 0 messages, one for each file\n"
         "check: rfc4155 (s-nail 14.9.24 with mbox-rfc4155), formail (formail -s of procmail "
         "3.22), "
         "mailutils (GNU mailutils 3.15) [not judged]: 0 messages, one for each file\n"
         "check: every file is one message\n"},
    {"OneMessage",
     // Lone CR line ends, a large text that crosses the check's read buffers, a quoted From.
     {"--check"},
     {{"a.msg", kSep + "Subject: a\rX: y\r\r" + std::string(300000, 'b') + "\r>From here\r\r" +
                    kBoundary + "From junk\r\n"}},
     0,
     "check: message files: 1\n"
     "check: " +
         kJudged +
         ": 1 message, one for each file\n"
         "check: rfc4155 (s-nail 14.9.24 with mbox-rfc4155), formail (formail -s of procmail 3.22) "
         "[not judged]: 1 message, one for each file\n" +
         kMailutilsRefuses + "check: every file is one message\n"},
    {"FirstTextWithoutSeparator",
     {"--check"},
     {{"a.msg", "Subject: b\r\n\r\nbody\r\n"}},
     3,
     "check: message files: 1\n"
     "check: MAIL WILL BE LOST: the mailbox will not open in Mutt, NeoMutt and Dovecot; it shows "
     "no message in Thunderbird; Python drops the text of 1 file\n"
     "check: to have each file as one message of its own in every program measured: msg2mbx-cli "
     "--mboxrd FOLDER MAILBOX\n"
     "check: thunderbird (Thunderbird 153): MAIL LOST: the mailbox shows no message, not one of "
     "its 1 file: line 1 of a.msg does not begin with \"From \"\n"
     "check: mutt (Mutt 2.2.12), neomutt (NeoMutt 20220429, Alpine 2.26), dovecot (Dovecot "
     "2.3.19.1, and every IMAP client it serves): MAIL LOST: the mailbox will not open, not one of "
     "its 1 file: line 1 of a.msg does not begin with \"From \"\n"
     "check: python (Python 3.11 mailbox.mbox): 0 messages; 1 file does not come out as one "
     "message\n"
     "check:   MAIL LOST: texts before the first message, not shown at all: 1 file\n"
     "  a.msg: line 1 does not begin with \"From \" (dropped)\n"
     "check: rfc4155 (s-nail 14.9.24 with mbox-rfc4155) [not judged]: 0 messages; 1 file does not "
     "come out as one message\n"
     "check:   MAIL LOST: texts before the first message, not shown at all: 1 file\n"
     "  a.msg: line 1 does not begin with \"From \" (dropped)\n"
     "check: formail (formail -s of procmail 3.22) [not judged]: 1 message, one for each file\n"
     "check: mailutils (GNU mailutils 3.15) [not judged]: MAIL LOST: the mailbox will not open, "
     "not one of its 1 file: line 1 of a.msg does not begin with \"From \"\n"
     "check: 1 file will not come out as one message each\n"},
    {"SeparatorInsideAText",
     {"--check"},
     {{"a.msg", kSep + kHeaders + "\r\nsee:\r\n" + kSep + kHeaders + "\r\nx\r\n\r\n"}},
     3,
     "check: message files: 1\n"
     "check: " +
         kJudged +
         ": 2 messages; 1 file does not come out as one message\n"
         "check:   split into more than one message: 1 file\n"
         "  a.msg: line 6 is a separator line (split here)\n"
         "check: rfc4155 (s-nail 14.9.24 with mbox-rfc4155), formail (formail -s of procmail 3.22) "
         "[not judged]: 1 message, one for each file\n" +
         kMailutilsRefuses + "check: 1 file will not come out as one message each\n"},
};

class CliCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CliCheckTest, ReportsAfterTheSummaryAndLeavesTheMailboxAsItIs) {
  TempDir dir;
  MakeDirectory(dir / "store");
  for (const auto& [name, bytes] : GetParam().files) WriteFile(dir / "store/" + name, bytes);
  const std::string summary = std::to_string(GetParam().files.size()) + " files converted to " +
                              dir / "checked.mbx" + "!\n";

  std::vector<std::string> args = GetParam().options;
  args.insert(args.end(), {dir / "store", dir / "checked.mbx"});
  const ProcessResult checked = Cli(args);
  EXPECT_EQ(checked.exitCode, GetParam().exitCode);
  EXPECT_EQ(checked.out, summary + GetParam().report);
  EXPECT_EQ(checked.err, "");

  const ProcessResult plain = Cli({dir / "store", dir / "plain.mbx"});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(ReadFile(dir / "checked.mbx"), ReadFile(dir / "plain.mbx"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CliCheckTest, testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The strict family is reported, and decides the status only when named.
TEST(CliTest, CheckJudgesByTheProfilesNamed) {
  TempDir dir;
  WriteFile(dir / "a.msg",
            "From a@b Mon Jan  6 09:14:02 2003 remote from x\r\n" + kHeaders + "\r\nbody\r\n");
  const struct {
    std::string option;
    int exitCode;
  } cases[] = {{"--check", 0},         {"--check=mutt,dovecot", 0},
               {"--check=rfc4155", 3}, {"--check=python,rfc4155,python", 3},
               {"--check=all", 3},     {"--check=mailutils", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const ProcessResult result = Cli({c.option, dir.Path(), dir / "out.mbx"});
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_NE(result.out.find("check: rfc4155 (s-nail 14.9.24 with mbox-rfc4155)"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.err, "");
  }
  for (const std::string option : {"--check=", "--check=mutt,", "--check=Mutt", "--check=x"}) {
    SCOPED_TRACE(option);
    const ProcessResult result = Cli({option, dir.Path(), dir / "out.mbx"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(
                  "msg2mbx-cli: unknown profile in " + option + "\nTry 'msg2mbx-cli --help'.\n", 0),
              0u)
        << result.err;
  }
  EXPECT_NE(Cli({"--help"}).out.find("--check=PROFILES"), std::string::npos);
}

TEST(CliTest, CheckNamesTheWayOutWhereMailWillBeLost) {
  TempDir dir;
  WriteFile(dir / "a.msg", "Subject: no separator\r\n\r\nbody\r\n");
  const std::string wayOut =
      "check: to have each file as one message of its own in every program measured: "
      "msg2mbx-cli --mboxrd FOLDER MAILBOX\n";
  const ProcessResult lost = Cli({"--check", dir.Path(), dir / "out.mbx"});
  EXPECT_EQ(lost.exitCode, 3);
  const std::size_t warning = lost.out.find("check: MAIL WILL BE LOST: ");
  ASSERT_NE(warning, std::string::npos) << lost.out;
  EXPECT_EQ(lost.out.find(wayOut), lost.out.find('\n', warning) + 1) << lost.out;
  // Not where nothing is lost, nor where the mboxrd form is the one written.
  WriteFile(dir / "a.msg", "From a@b Mon Jan  6 09:14:02 2003\r\n" + kHeaders + "\r\nbody\r\n");
  EXPECT_EQ(Cli({"--check", dir.Path(), dir / "out.mbx"}).out.find(wayOut), std::string::npos);
  WriteFile(dir / "a.msg", "");
  WriteFile(dir / "b.msg", "Subject: x\r\n\r\nbody\r\n");
  EXPECT_EQ(Cli({"--mboxrd", "--check", dir.Path(), dir / "out.mbx"}).out.find(wayOut),
            std::string::npos);
}

// A Ctrl-Z before the boundary line ends the text (the reader's rule); the check names the file,
// in both forms, and not a Ctrl-Z after the boundary marker (even one the reader takes as text,
// after an LF) or as a file's last byte.
TEST(CliTest, CheckNamesTextsCutShortByACtrlZ) {
  TempDir dir;
  WriteFile(dir / "cut.msg", "From a@b Mon Jan  6 09:14:02 2003\r\n" + kHeaders +
                                 "\r\nbody\r\n\x1alost lines\r\n-------Calyxon-Boundary-1\r\nx");
  WriteFile(dir / "cut-no-boundary.msg", "Subject: s\r\n\r\nbody\x1a\r\nmore\r\n");
  WriteFile(dir / "after-boundary.msg", "From a@b Mon Jan  6 09:14:02 2003\r\n" + kHeaders +
                                            "\r\nbody\r\n-------Calyxon-Boundary-1\r\n\x1a\x00x");
  WriteFile(dir / "last-byte.msg", "Subject: s\r\n\r\nbody\r\n\x1a");
  WriteFile(dir / "marker-after-lf.msg",
            "Subject: s\r\n\nbody\n--------Calyxon-Boundary-1\x1a\r\nx\r\n");
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{}, std::vector<std::string>{"--mboxrd"}}) {
    std::vector<std::string> arguments = form;
    arguments.insert(arguments.end(), {"--check=all", dir.Path(), dir / "out.mbx"});
    const ProcessResult result = Cli(arguments);
    SCOPED_TRACE(result.out);
    const std::size_t block = result.out.find(
        "check: MAIL LOST: text ends at a Ctrl-Z before its boundary line, the rest not in the "
        "mailbox: 2 files\n");
    ASSERT_NE(block, std::string::npos);
    const std::string listed = result.out.substr(block);
    for (const char* name : {"cut.msg", "cut-no-boundary.msg"}) {
      EXPECT_NE(listed.find(std::string("\n  ") + name + "\n"), std::string::npos) << name;
    }
    EXPECT_EQ(listed.find("after-boundary.msg"), std::string::npos);
    EXPECT_EQ(listed.find("last-byte.msg"), std::string::npos);
    EXPECT_EQ(listed.find("marker-after-lf.msg"), std::string::npos);
    // The verdict stays the last line.
    EXPECT_EQ(result.out.rfind("check: "), result.out.rfind('\n', result.out.size() - 2) + 1);
  }
}

// The check reads a file again in pieces that grow from 8 KiB: a marker split between two of
// them still comes before the Ctrl-Z after it, and a Ctrl-Z that ends a piece cuts the text
// short only where a byte follows it.
TEST(CliTest, CheckFindsTheMarkerAndTheCtrlZAcrossItsReads) {
  TempDir dir;
  const std::string kLine(8180, 'x');  // no line end: the marker after it is no boundary line
  WriteFile(dir / "split-marker.msg", kLine + "-------Calyxon-Boundary-1\x1arest\r\n");
  WriteFile(dir / "ctrlz-ends-read.msg", std::string(8191, 'x') + "\x1a" + "rest\r\n");
  WriteFile(dir / "ctrlz-last.msg", std::string(8191, 'x') + "\x1a");
  WriteFile(dir / "ctrlz-later.msg", std::string(40000, 'x') + "\r\n\x1arest\r\n");
  WriteFile(dir / "marker-later.msg",
            std::string(40000, 'x') + "\n-------Calyxon-Boundary-1\x1arest\r\n");
  const ProcessResult result = Cli({"--check", dir.Path(), dir / "out.mbx"});
  const std::size_t block = result.out.find(
      "check: MAIL LOST: text ends at a Ctrl-Z before its boundary line, the rest not in the "
      "mailbox: 2 files\n");
  ASSERT_NE(block, std::string::npos) << result.out;
  const std::string listed = result.out.substr(block);
  EXPECT_NE(listed.find("\n  ctrlz-ends-read.msg\n"), std::string::npos) << result.out;
  EXPECT_NE(listed.find("\n  ctrlz-later.msg\n"), std::string::npos) << result.out;
}

TEST(CliTest, CheckNamesTenFilesInMailboxOrderAndCountsTheRest) {
  TempDir dir;
  for (int i = 1; i <= 12; ++i) WriteFile(dir / ("m" + std::to_string(i) + ".msg"), "x\r\n\r\n");
  const ProcessResult result = Cli({"--check=python", dir.Path(), dir / "out.mbx"});
  EXPECT_EQ(result.exitCode, 3);
  std::string expected =
      "check: python (Python 3.11 mailbox.mbox): 0 messages; 12 files do not come out as one "
      "message\n"
      "check:   MAIL LOST: texts before the first message, not shown at all: 12 files\n";
  const std::vector<std::string> order = ListingOrder(dir.Path());
  for (std::size_t i = 0; i < 10; ++i) {
    expected += "  " + order[i] + ": line 1 does not begin with \"From \" (dropped)\n";
  }
  expected += "  and 2 more\n";
  EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\ncheck: 12 files will not come out as one message each\n"),
            std::string::npos);
}

// What Thunderbird, Mutt, Dovecot and Python show of the sample store (tests/readers/ runs them):
// one message per file, whatever the order the folder lists them in.
TEST(CliTest, CheckOfTheSampleStore) {
  TempDir dir;
  const std::string store = kSamples + "/store";
  const ProcessResult checked = Cli({"--check", store, dir / "checked.mbx"});
  const ProcessResult plain = Cli({store, dir / "plain.mbx"});
  EXPECT_EQ(ReadFile(dir / "checked.mbx"), ReadFile(dir / "plain.mbx"));
  EXPECT_EQ(checked.exitCode, 0) << checked.out;
  const std::string summary = "4 files converted to " + dir / "checked.mbx" + "!\n";
  EXPECT_EQ(checked.out.rfind(summary + "check: message files: 4\ncheck: " + kJudged +
                                  ": 4 messages, one for each file\n",
                              0),
            0u)
      << checked.out;
  const std::string verdict = "check: every file is one message\n";
  EXPECT_EQ(checked.out.compare(checked.out.size() - verdict.size(), verdict.size(), verdict), 0)
      << checked.out;
}

#ifndef _WIN32
// A file-size limit and a device as mailbox need POSIX.
TEST(CliTest, CheckIsSkippedOrLeftOutWhenItCannotTellAnything) {
  TempDir dir;
  WriteFile(dir / "a.msg", std::string(98, 'a') + "\r\n");
  WriteFile(dir / "b.msg", std::string(98, 'b') + "\r\n");

  // A write error: the run's status stays 1, and the check says why it did not run.
  ProcessOptions limited;
  limited.fileSizeLimit = 150;
  const ProcessResult shortWrite = Cli({"--check", dir.Path(), dir / "out.mbx"}, limited);
  EXPECT_EQ(shortWrite.exitCode, 1);
  EXPECT_EQ(shortWrite.out, "2 files converted to " + dir / "out.mbx" +
                                "!\ncheck: skipped: a write error left the mailbox incomplete\n");

  // An I/O failure: no summary, no check.
  const ProcessResult failed = Cli({"--check", dir.Path(), dir / "missing/out.mbx"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, "");

  // A mailbox that cannot be read back.
  const ProcessResult device = Cli({"--check", dir.Path(), "/dev/null"});
  EXPECT_EQ(device.exitCode, 0);
  EXPECT_EQ(
      device.out,
      "2 files converted to /dev/null!\ncheck: skipped: \"/dev/null\" is not a regular file\n");
}
#endif

#ifdef _WIN32
// Arguments, output and names beyond the code page: UTF-16 from the system, UTF-8 inside and in a
// redirected stdout. "\xc4\x85" and "\xc5\xbc" (a and z with marks) are in neither 1252 nor 932,
// which would make them "a" and "z".
TEST(CliTest, ArgumentsOutsideTheCodePageNameTheirOwnFiles) {
  TempDir dir;
  MakeDirectory(dir / "a");
  WriteFile(dir / "a/a.msg", "plain a\r\n");
  MakeDirectory(dir / "\xc4\x85");
  WriteFile(dir / "\xc4\x85/\xc4\x85.msg", "marked a\r\n");
  const std::string mailbox = dir / "\xc5\xbc.mbx";
  const ProcessResult result = Cli({dir / "\xc4\x85", mailbox});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "1 files converted to " + mailbox + "!\n");
  EXPECT_EQ(ReadFile(mailbox), "marked a\r\n");
}

// --check on devices, and on a mailbox whose name holds characters that code page 1252 keeps
// at 0x80-0x9F (a euro sign, an oe ligature, a right quote).
TEST(CliTest, CheckOnWindowsDevicesAndNames) {
  TempDir dir;
  const std::string text = kSep + kHeaders + "\r\nbody\r\n";
  WriteFile(dir / "a.msg", text);

  const ProcessResult nul = Cli({"--check", dir.Path(), "NUL"});
  EXPECT_EQ(nul.exitCode, 0) << nul.err;
  EXPECT_EQ(nul.out, "1 files converted to NUL!\ncheck: skipped: \"NUL\" is not a regular file\n");

  const std::string pipe = "\\\\.\\pipe\\msg2mbx-check-" + std::to_string(::GetCurrentProcessId());
  const HANDLE server = ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                           4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const ProcessResult piped = Cli({"--check", dir.Path(), pipe});
  char bytes[256];
  DWORD got = 0;
  EXPECT_TRUE(::ReadFile(server, bytes, sizeof bytes, &got, nullptr));
  ::CloseHandle(server);
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, "1 files converted to " + pipe + "!\ncheck: skipped: \"" + pipe +
                           "\" is not a regular file\n");
  EXPECT_EQ(std::string(bytes, got), text);

  const std::string mailbox = dir / "\xe2\x82\xac\xc5\x93\xe2\x80\x99.mbx";
  const ProcessResult named = Cli({"--check", dir.Path(), mailbox});
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(named.out.rfind("1 files converted to " + mailbox + "!\ncheck: message files: 1\n", 0),
            0u)
      << named.out;
  EXPECT_NE(named.out.find("\ncheck: every file is one message\n"), std::string::npos) << named.out;
}

// A summary that cannot be written says so with the system's code, as a mailbox's failure does.
TEST(CliTest, AStdoutFailureCarriesTheWindowsCode) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  // The code this system gives for a write into a file opened for reading.
  const std::string probe = dir / "probe";
  WriteFile(probe, "");
  const HANDLE readOnly = ::CreateFileA(probe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_FALSE(::WriteFile(readOnly, "x", 1, &put, nullptr));
  const DWORD code = ::GetLastError();
  ::CloseHandle(readOnly);

  ProcessOptions options;
  options.stdoutReadOnly = true;
  const ProcessResult result = Cli({dir.Path(), dir / "out.mbx"}, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err.rfind("msg2mbx-cli: " + ErrorReportText(IoFailureText(code)) +
                                 " (writing the standard output",
                             0),
            0u)
      << result.err;
}

// A pipe whose reader has gone ends the program without a word, as it ends other tools.
TEST(CliTest, AClosedPipeEndsQuietly) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  ProcessOptions options;
  options.stdoutClosedPipe = true;
  const ProcessResult result = Cli({dir.Path(), dir / "out.mbx"}, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(dir / "out.mbx"), "a\r\n");
}

// Either operand in double quotes, as Explorer's "Copy as path" gives it (no Windows name can
// hold one), is taken without them.
TEST(CliTest, OperandsInDoubleQuotesAreTakenWithoutThem) {
  TempDir dir;
  MakeDirectory(dir / "store");
  WriteFile(dir / "store/a.msg", "a\r\n");
  WriteFile(dir / "prev.mbx", "an old export\r\n");
  const ProcessResult result = Cli({"\"" + dir / "store" + "\"", "\"" + dir / "prev.mbx" + "\""});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "1 files converted to " + dir / "prev.mbx" + "!\n");
  EXPECT_EQ(ReadFile(dir / "prev.mbx"), "a\r\n");
}

// --- Two runs into one mailbox, in two processes

// Waits up to `seconds` for `path` to exist.
bool WaitForFile(const std::string& path, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (::GetFileAttributesW(test::WindowsPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
      return true;
    }
    ::Sleep(10);
  }
  return false;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Holds the second file's status until the file MSG2MBX_HOLD_GO exists, after making the file
// MSG2MBX_HOLD_READY: the mailbox is open, its first file written.
class HoldingReport : public test::RecordingReport {
 public:
  void ShowStatus(const std::string& text) override {
    RecordingReport::ShowStatus(text);
    if (calls.size() != 2) return;
    WriteFile(Environment("MSG2MBX_HOLD_READY"), "");
    EXPECT_TRUE(WaitForFile(Environment("MSG2MBX_HOLD_GO"), 60));
  }
};

// Not a test by itself: the first of two runs into one mailbox, which ASecondRunIntoTheSameMailbox
// starts as a process of its own. Exports MSG2MBX_HOLD_FOLDER into MSG2MBX_HOLD_MAILBOX.
TEST(CliTest, DISABLED_HoldsTheMailboxInASecondProcess) {
  HoldingReport report;
  ExportMsgFolder(Environment("MSG2MBX_HOLD_FOLDER"), Environment("MSG2MBX_HOLD_MAILBOX"), report);
}

std::string ThisProgram() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return WideToUtf8(path);
}

// A second run into a mailbox another run is writing is refused, the mailbox untouched, as on
// Linux; other programs may still read and write the mailbox meanwhile.
TEST(CliTest, ASecondRunIntoTheSameMailboxIsRefused) {
  TempDir dir;
  MakeDirectory(dir / "first");
  MakeDirectory(dir / "second");
  const test::Store first = {{"1.msg", std::string(300, '1') + "\r\n"},
                             {"2.msg", std::string(300, '2') + "\r\n"}};
  test::WriteStore(dir / "first", first);
  WriteFile(dir / "second/x.msg", "the other run's\r\n");
  const std::string mailbox = dir / "out.mbx";
  WriteFile(mailbox, "an old export\r\n");
  const std::pair<const char*, std::string> variables[] = {{"MSG2MBX_HOLD_FOLDER", dir / "first"},
                                                           {"MSG2MBX_HOLD_MAILBOX", mailbox},
                                                           {"MSG2MBX_HOLD_READY", dir / "ready"},
                                                           {"MSG2MBX_HOLD_GO", dir / "go"}};
  for (const auto& [name, value] : variables) {
    ASSERT_TRUE(::SetEnvironmentVariableA(name, value.c_str()));
  }
  ProcessResult holder;
  std::thread holding([&] {
    ProcessOptions options;
    options.timeoutSeconds = 90;
    holder = test::RunProcess({ThisProgram(), "--gtest_also_run_disabled_tests",
                               "--gtest_filter=CliTest.DISABLED_HoldsTheMailboxInASecondProcess"},
                              options);
  });
  const bool ready = WaitForFile(dir / "ready", 60);
  ProcessResult second;
  std::string seen;
  bool written = false;
  if (ready) {
    second = Cli({dir / "second", mailbox});
    // Another program reads and writes the mailbox while the first run has it open (the same
    // byte again, which leaves the bytes as they are).
    const HANDLE other =
        ::CreateFileW(test::WindowsPath(mailbox).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (other != INVALID_HANDLE_VALUE) {
      char buffer[8192];
      DWORD got = 0;
      if (::ReadFile(other, buffer, sizeof buffer, &got, nullptr)) seen.assign(buffer, got);
      DWORD put = 0;
      LARGE_INTEGER start{};
      written = ::SetFilePointerEx(other, start, nullptr, FILE_BEGIN) && !seen.empty() &&
                ::WriteFile(other, seen.data(), 1, &put, nullptr) && put == 1;
      ::CloseHandle(other);
    }
  }
  WriteFile(dir / "go", "");
  holding.join();
  ASSERT_TRUE(ready) << "the first run never reached its second file: " << holder.out;
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "msg2mbx-cli: File in use. (creating the mailbox \"" + mailbox + "\")\n");
  const std::vector<std::string> order = ListingOrder(dir / "first");
  EXPECT_EQ(seen, first.at(order.front()));
  EXPECT_TRUE(written);
  EXPECT_EQ(holder.exitCode, 0) << holder.out;
  EXPECT_EQ(ReadFile(mailbox), test::ExpectedMailbox(first, order));
  // Released at the end of the run.
  const ProcessResult again = Cli({dir / "second", mailbox});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadFile(mailbox), "the other run's\r\n");
}
#endif

}  // namespace
}  // namespace msg2mbx
