// End-to-end tests of msg2mbx-cli: the built program on scratch stores.

#include <gtest/gtest.h>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "file_layer.h"
#include "test_support.h"

namespace msg2mbx {
namespace {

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

// The listing order of a folder's message files, as the export takes them.
std::vector<std::string> ListingOrder(const std::string& folder) {
  DirSearch search(folder + "/*.Msg", FileIdentity{});
  std::vector<std::string> names;
  for (std::string name; search.Next(name);) names.push_back(name);
  return names;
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

}  // namespace
}  // namespace msg2mbx
