// End-to-end tests of msg2mbx-cli: the built program on scratch stores.

#include <gtest/gtest.h>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "test_support.h"

namespace msg2mbx {
namespace {

using test::ListingOrder;
using test::MakeDirectory;
using test::ProcessOptions;
using test::ProcessResult;
using test::ReadFile;
using test::RunProcess;
using test::TempDir;
using test::WriteFile;

const std::string kCli = MSG2MBX_CLI;
const std::string kSamples = MSG2MBX_SAMPLES;

ProcessResult Cli(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
  std::vector<std::string> argv = {kCli};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult result = RunProcess(argv, options);
  EXPECT_FALSE(result.timedOut);
  return result;
}

TEST(CliTest, ExportsTheSampleStoreByteExactly) {
  TempDir dir;
  const std::string store = kSamples + "/store";
  const ProcessResult result = Cli({store, dir / "out.mbx"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "4 files converted to " + dir / "out.mbx" + "!\n");
  EXPECT_EQ(result.err, "");  // no progress line when stderr is not a terminal

  std::string expected;
  for (const std::string& name : ListingOrder(store)) {
    expected += ReadFile(kSamples + "/expected/" + name.substr(0, name.size() - 4) + ".mbx-part");
  }
  EXPECT_EQ(ReadFile(dir / "out.mbx"), expected);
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
    testing::Values(UsageCase{"NoOperands", {}, 2, "", "Usage: msg2mbx-cli"},
                    UsageCase{"OneOperand", {"store"}, 2, "", "expected FOLDER and MAILBOX"},
                    UsageCase{"ThreeOperands", {"a", "b", "c"}, 2, "", "Usage:"},
                    UsageCase{
                        "UnknownOption", {"--bogus", "a", "b"}, 2, "", "unknown option --bogus"},
                    UsageCase{"Help", {"--help"}, 0, "Usage: msg2mbx-cli", ""},
                    UsageCase{"Version", {"--version"}, 0, "msg2mbx-cli 0.1\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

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
                                    dir / "missing/out.mbx" + "\")\n"},
#else
      {dir / "missing/out.mbx",
       "msg2mbx-cli: File not found. (creating the mailbox \"" + dir / "missing/out.mbx" + "\")\n"},
      {"/dev/full", "msg2mbx-cli: I/O error 28. (writing the mailbox \"/dev/full\", exporting \"" +
                        dir / "a.msg" + "\")\n"},
#endif
      {"", "msg2mbx-cli: Invalid filename. (creating the mailbox \"\")\n"},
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
                            dir / "out.mbx" + "\")\n");
  EXPECT_EQ(ReadFile(dir / "out.mbx"), "keep me");

  const HANDLE writer =
      ::CreateFileA((dir / "a.msg").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const ProcessResult shared = Cli({dir.Path(), dir / "new.mbx"});
  ::CloseHandle(writer);
  EXPECT_EQ(shared.exitCode, 1);
  EXPECT_EQ(shared.out, "");
  EXPECT_EQ(shared.err,
            "msg2mbx-cli: I/O error 32. (opening the message file \"" + dir / "a.msg" + "\")\n");
}
#endif

// --check

using StoreFiles = std::vector<std::pair<std::string, std::string>>;  // name, bytes

std::string Sep(const std::string& sender = "a@example.org") {
  return "From " + sender + " Mon Jan  6 09:14:02 2003\r\n";
}

const std::string kBoundary = "-------Calyxon-Boundary-0001\r\n";

struct CheckCase {
  const char* name;
  StoreFiles files;
  int exitCode;
  std::string report;  // what follows the summary line on stdout
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

// The stores are made so that the report does not depend on the order the folder lists them in.
const CheckCase kCheckCases[] = {
    {"EmptyStore",
     {},
     0,
     "check: message files: 0; messages seen by a strict reader: 0, by a loose reader: 0\n"
     "check: every file is one message\n"},
    {"EveryFileOneMessage",
     {{"a.msg", Sep() + "Subject: a\r\n\r\nbody\r\n\r\n" + kBoundary + "From junk\r\n"},
      // Lone CR line ends, and a large text that crosses the check's read buffers.
      {"b.msg", Sep() + "\r" + std::string(300000, 'b') + "\r\r" + kBoundary + "From junk\r"},
      {"c.msg", Sep() + "\r\n>From the archive\r\n\r\n"}},
     0,
     "check: message files: 3; messages seen by a strict reader: 3, by a loose reader: 3\n"
     "check: every file is one message\n"},
    {"FileWithoutSeparatorMerges",
     {{"a.msg", Sep() + "\r\nbody\r\n\r\n"}, {"b.msg", "Subject: b\r\n\r\nbody\r\n\r\n"}},
     3,
     "check: message files: 2; messages seen by a strict reader: 1, by a loose reader: 1\n"
     "check: files that do not begin a message of their own (they merge into the one before): 1\n"
     "  b.msg: line 1 does not begin with \"From \" (every reader merges it)\n"
     "check: 1 files will not come out as one message each\n"},
    {"SeparatorAfterAnEmptyLineSplits",
     {{"a.msg", Sep() + "\r\n\r\n"},
      {"b.msg", Sep() + "\r\nhi\r\n\r\n" + Sep("b@example.org") + "x\r\n\r\n"},
      {"c.msg", Sep() + "\r\n" + std::string(200000, 'c') + "\r\n\r\n"}},
     3,
     "check: message files: 3; messages seen by a strict reader: 4, by a loose reader: 4\n"
     "check: files with later lines that begin with \"From \" (they may split): 1\n"
     "  b.msg: line 5 is a separator line after an empty line (every reader splits here)\n"
     "check: 1 files will not come out as one message each\n"},
    {"FromLineNotAfterAnEmptyLineSplitsLooseReaders",
     {{"a.msg", Sep() + "\r\nsee below\r\nFrom the archive:\r\n\r\n"}},
     3,
     "check: message files: 1; messages seen by a strict reader: 1, by a loose reader: 2\n"
     "check: files with later lines that begin with \"From \" (they may split): 1\n"
     "  a.msg: line 4 begins with \"From \" (loose readers split here)\n"
     "check: 1 files will not come out as one message each\n"},
};

class CliCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CliCheckTest, ReportsAfterTheSummaryAndLeavesTheMailboxAsItIs) {
  TempDir dir;
  MakeDirectory(dir / "store");
  for (const auto& [name, bytes] : GetParam().files) WriteFile(dir / "store/" + name, bytes);
  const std::string summary = std::to_string(GetParam().files.size()) + " files converted to " +
                              dir / "checked.mbx" + "!\n";

  const ProcessResult checked = Cli({"--check", dir / "store", dir / "checked.mbx"});
  EXPECT_EQ(checked.exitCode, GetParam().exitCode);
  EXPECT_EQ(checked.out, summary + GetParam().report);
  EXPECT_EQ(checked.err, "");

  const ProcessResult plain = Cli({dir / "store", dir / "plain.mbx"});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(ReadFile(dir / "checked.mbx"), ReadFile(dir / "plain.mbx"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CliCheckTest, testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliTest, CheckNamesTenFilesInMailboxOrderAndCountsTheRest) {
  TempDir dir;
  for (int i = 1; i <= 12; ++i) WriteFile(dir / ("m" + std::to_string(i) + ".msg"), "x\r\n\r\n");
  const ProcessResult result = Cli({"--check", dir.Path(), dir / "out.mbx"});
  EXPECT_EQ(result.exitCode, 3);
  std::string expected =
      "12 files converted to " + dir / "out.mbx" +
      "!\n"
      "check: message files: 12; messages seen by a strict reader: 0, by a loose reader: 0\n"
      "check: files that do not begin a message of their own (they merge into the one before): "
      "12\n";
  const std::vector<std::string> order = ListingOrder(dir.Path());
  for (std::size_t i = 0; i < 10; ++i) {
    expected +=
        "  " + order[i] + ": line 1 does not begin with \"From \" (every reader merges it)\n";
  }
  expected += "  and 2 more\ncheck: 12 files will not come out as one message each\n";
  EXPECT_EQ(result.out, expected);
}

TEST(CliTest, CheckOfTheSampleStoreLeavesItsMailboxAsItIs) {
  TempDir dir;
  const std::string store = kSamples + "/store";
  const ProcessResult checked = Cli({"--check", store, dir / "checked.mbx"});
  const ProcessResult plain = Cli({store, dir / "plain.mbx"});
  EXPECT_EQ(ReadFile(dir / "checked.mbx"), ReadFile(dir / "plain.mbx"));
  const std::string summary = "4 files converted to " + dir / "checked.mbx" + "!\n";
  ASSERT_EQ(checked.out.compare(0, summary.size(), summary), 0) << checked.out;
  // Whether a strict reader merges some of them depends on the listing order; the status follows
  // the verdict either way.
  const bool clean = checked.out.find("\ncheck: every file is one message\n") != std::string::npos;
  EXPECT_EQ(checked.exitCode, clean ? 0 : 3) << checked.out;
  EXPECT_NE(checked.out.find("check: message files: 4; messages seen by a strict reader: "),
            std::string::npos);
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
  WriteFile(dir / "a.msg", Sep() + "\r\n");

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
  EXPECT_EQ(std::string(bytes, got), Sep() + "\r\n");

  const std::string mailbox = dir / "\xe2\x82\xac\xc5\x93\xe2\x80\x99.mbx";
  const ProcessResult named = Cli({"--check", dir.Path(), mailbox});
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(named.out, "1 files converted to " + mailbox +
                           "!\ncheck: message files: 1; messages seen by a strict reader: 1, by a "
                           "loose reader: 1\ncheck: every file is one message\n");
}

// A summary that cannot be written says so with the system's code, as a mailbox's failure does.
TEST(CliTest, AStdoutFailureCarriesTheWindowsCode) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  // The code this system gives for a write into a pipe nobody reads.
  HANDLE readEnd = INVALID_HANDLE_VALUE;
  HANDLE writeEnd = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  ::CloseHandle(readEnd);
  DWORD put = 0;
  ASSERT_FALSE(::WriteFile(writeEnd, "x", 1, &put, nullptr));
  const DWORD code = ::GetLastError();
  ::CloseHandle(writeEnd);

  ProcessOptions options;
  options.stdoutClosedPipe = true;
  const ProcessResult result = Cli({dir.Path(), dir / "out.mbx"}, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "msg2mbx-cli: I/O error " + std::to_string(code) + ". (writing the standard output)\n");
}
#endif

}  // namespace
}  // namespace msg2mbx
