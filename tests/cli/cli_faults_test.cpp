// msg2mbx-cli under faults: a file-size limit, files it may not read, odd and long names, and
// the mailbox inside the message folder. Each run has a time limit, so that a hang fails.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "test_support.h"

namespace msg2mbx {
namespace {

using test::ListingOrder;
using test::MakeDirectory;
using test::ProcessOptions;
using test::ProcessResult;
using test::ReadFile;
using test::ReferenceMailboxText;
using test::RunProcess;
using test::TempDir;
using test::WriteFile;

const std::string kCli = MSG2MBX_CLI;

using test::Store;
using test::WriteStore;

ProcessResult Cli(const std::vector<std::string>& args, ProcessOptions options = {},
                  const std::string& program = kCli) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  options.timeoutSeconds = 30;
  ProcessResult result = RunProcess(argv, options);
  EXPECT_FALSE(result.timedOut) << "the run hangs";
  EXPECT_EQ(result.signal, 0) << "the run was killed by a signal";
  return result;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// --- A file-size limit ---

struct LimitCase {
  const char* name;
  long limit;
  // The stderr lines, given the message paths in listing order and the mailbox's path.
  std::function<std::string(const std::vector<std::string>&, const std::string&)> err;
  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

std::string WriteErrorLine(const std::string& path) {
  return "msg2mbx-cli: Write error: " + path + "\n";
}

std::string FileTooLargeLine(const std::string& mailbox, const std::string& path) {
  return "msg2mbx-cli: I/O error 27. (writing the mailbox " + Quoted(mailbox) + ", exporting " +
         Quoted(path) + ")\n";
}

class FileSizeLimitTest : public testing::TestWithParam<LimitCase> {};

// Three files of 101 bytes each in the mailbox.
TEST_P(FileSizeLimitTest, KeepsExactlyTheBytesBeforeTheLimit) {
  TempDir dir;
  MakeDirectory(dir / "store");
  const Store files = {{"1.msg", std::string(99, '1') + "\r\n"},
                       {"2.msg", std::string(99, '2') + "\r"},
                       {"3.msg", std::string(99, '3')}};
  WriteStore(dir / "store", files);
  const std::string mailbox = dir / "out.mbx";
  std::vector<std::string> paths;
  const std::vector<std::string> order = ListingOrder(dir / "store", mailbox);
  for (const std::string& name : order) paths.push_back(dir / "store/" + name);

  ProcessOptions options;
  options.fileSizeLimit = GetParam().limit;
  const ProcessResult result = Cli({dir / "store", mailbox}, options);
  const std::string expected = test::ExpectedMailbox(files, order);
  ASSERT_EQ(expected.size(), 303u);
  const bool complete = GetParam().limit >= 303;
  EXPECT_EQ(result.exitCode, complete ? 0 : 1);
  EXPECT_EQ(result.out, complete ? "3 files converted to " + mailbox + "!\n" : "");
  EXPECT_EQ(result.err, GetParam().err(paths, mailbox));
  EXPECT_EQ(ReadFile(mailbox), expected.substr(0, GetParam().limit));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FileSizeLimitTest,
    testing::Values(
        LimitCase{"InsideTheSecondFile", 150,
                  [](const std::vector<std::string>& paths, const std::string& mailbox) {
                    return WriteErrorLine(paths[1]) + FileTooLargeLine(mailbox, paths[2]);
                  }},
        LimitCase{"AtTheEndOfTheFirstFile", 101,
                  [](const std::vector<std::string>& paths, const std::string& mailbox) {
                    return FileTooLargeLine(mailbox, paths[1]);
                  }},
        LimitCase{"InsideTheFirstFile", 1,
                  [](const std::vector<std::string>& paths, const std::string& mailbox) {
                    return WriteErrorLine(paths[0]) + FileTooLargeLine(mailbox, paths[1]);
                  }},
        LimitCase{"Zero", 0,
                  [](const std::vector<std::string>& paths, const std::string& mailbox) {
                    return FileTooLargeLine(mailbox, paths[0]);
                  }},
        LimitCase{"ExactlyTheMailbox", 303,
                  [](const std::vector<std::string>&, const std::string&) { return ""; }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Permissions, as a user other than root ---

struct PermissionCase {
  const char* name;
  std::function<void(const TempDir&)> prepare;  // in the store dir/store or around dir/out.mbx
  std::string err;                              // with <dir> for the scratch folder's path
  // The mailbox afterwards, given the store, its listing order and the mailbox before the run.
  std::function<std::string(const Store&, const std::vector<std::string>&, const std::string&)>
      mailbox;
  friend void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }
};

std::string Expand(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at; (at = text.find(key)) != std::string::npos;) {
    text.replace(at, key.size(), value);
  }
  return text;
}

class CliPermissionTest : public testing::TestWithParam<PermissionCase> {};

TEST_P(CliPermissionTest, SaysWhatItCouldNotDo) {
  if (!test::CanRunAsNobody()) GTEST_SKIP() << "needs root, to run the program as nobody";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  // A copy that nobody may run, wherever the build is.
  const std::string program = dir / "msg2mbx-cli";
  std::filesystem::copy_file(kCli, program);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  MakeDirectory(dir / "store");
  const Store files = {{"a.msg", "first\r\n"}, {"b.msg", "second\r\n"}, {"c.msg", "third\r\n"}};
  WriteStore(dir / "store", files);
  GetParam().prepare(dir);
  const std::string mailbox = dir / "out.mbx";
  const std::vector<std::string> order = ListingOrder(dir / "store", mailbox);
  const std::string before = ::access(mailbox.c_str(), F_OK) == 0 ? ReadFile(mailbox) : "";

  ProcessOptions options;
  options.asNobody = true;
  const ProcessResult result = Cli({dir / "store", mailbox}, options, program);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, Expand(GetParam().err, "<dir>", dir.Path()));
  EXPECT_EQ(ReadFile(mailbox), GetParam().mailbox(files, order, before));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliPermissionTest,
    testing::Values(
        PermissionCase{
            "UnreadableMessageFile",
            [](const TempDir& dir) { ::chmod((dir / "store/b.msg").c_str(), 0); },
            "msg2mbx-cli: File access denied. (opening the message file \"<dir>/store/b.msg\")\n",
            [](const Store& files, const std::vector<std::string>& order, const std::string&) {
              // Every file listed before b.msg.
              return test::ExpectedMailbox(
                  files, std::vector<std::string>(order.begin(),
                                                  std::find(order.begin(), order.end(), "b.msg")));
            }},
        PermissionCase{
            "MailboxOfAnotherUser",
            [](const TempDir& dir) {
              WriteFile(dir / "out.mbx", "another user's file");
              ::chmod((dir / "out.mbx").c_str(), 0644);
            },
            "msg2mbx-cli: File access denied. (creating the mailbox \"<dir>/out.mbx\")\n",
            [](const Store&, const std::vector<std::string>&, const std::string& before) {
              return before;
            }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Names ---

TEST(CliFaultTest, OddNamesComeOutByteForByte) {
  TempDir dir;
  const std::string folder = dir / "st*re &\n\xff";
  MakeDirectory(folder);
  const Store files = {{"new\nline &.msg", "one\r\n"},
                       {"\xff\xfe latin \xe9.msg", "two\r\n"},
                       {"with space.msg", "three\r\n"}};
  WriteStore(folder, files);
  const std::string mailbox = folder + "/out &\n\xff.mbx";
  const ProcessResult result = Cli({folder, mailbox});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "3 files converted to " + mailbox + "!\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(mailbox), test::ExpectedMailbox(files, ListingOrder(folder, mailbox)));
}

TEST(CliFaultTest, TheProgressLineShowsNoControlBytesOfANameAndCutsNoCharacter) {
  TempDir dir;
  // The only file, so that its name is drawn: an escape sequence, a newline, a tab, and a
  // three-byte character where the terminal's width cuts.
  const std::string name = "\x1b[31mred\nline\t" + std::string(100, 'x') + "\xe2\x82\xac.msg";
  WriteFile(dir / name, "text\r\n");
  ProcessOptions options;
  options.stderrOnTerminal = true;
  const ProcessResult result = Cli({dir.Path(), dir / "out.mbx"}, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err.find("\x1b[31m"), std::string::npos) << testing::PrintToString(result.err);
  EXPECT_NE(result.err.find("?[31mred?line?xxx"), std::string::npos)
      << testing::PrintToString(result.err);
  EXPECT_EQ(ReadFile(dir / "out.mbx"), "text\r\n");
}

TEST(CliFaultTest, PathsLongerThan1024Bytes) {
  TempDir dir;
  std::string folder = dir.Path();
  while (folder.size() < 1100) {
    folder += "/" + std::string(200, 'd');
    MakeDirectory(folder);
  }
  const std::string name = std::string(251, 'n') + ".msg";
  WriteFile(folder + "/" + name, "deep\r\n");
  const std::string mailbox = folder + "/" + std::string(251, 'm') + ".mbx";
  const ProcessResult result = Cli({folder, mailbox});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "1 files converted to " + mailbox + "!\n");
  EXPECT_EQ(ReadFile(mailbox), "deep\r\n");
}

// --- The mailbox inside the message folder ---

struct InsideCase {
  const char* name;
  std::string mailboxName;
  // Makes the folder's other entries that lead to the mailbox, given its path.
  std::function<void(const std::string& folder, const std::string& mailbox)> prepare;
  friend void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }
};

class MailboxInsideTest : public testing::TestWithParam<InsideCase> {};

TEST_P(MailboxInsideTest, IsNeverReadBack) {
  TempDir dir;
  const Store files = {{"a.msg", "a\r\n"}, {"b.msg", "b\r\n"}};
  WriteStore(dir.Path(), files);
  const std::string mailbox = dir / GetParam().mailboxName;
  GetParam().prepare(dir.Path(), mailbox);
  ProcessOptions options;
  // Should the mailbox be read back, it grows until this limit instead of filling the disk.
  options.fileSizeLimit = 1 << 20;
  options.stderrOnTerminal = true;
  const ProcessResult result = Cli({dir.Path(), mailbox}, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "2 files converted to " + mailbox + "!\n");
  EXPECT_NE(result.err.find("0/2 "), std::string::npos) << "the total counts only the messages";
  EXPECT_EQ(ReadFile(mailbox), test::ExpectedMailbox(files, ListingOrder(dir.Path(), mailbox)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailboxInsideTest,
    testing::Values(InsideCase{"New", "out.msg", [](const std::string&, const std::string&) {}},
                    InsideCase{"Stale", "OUT.MSG",
                               [](const std::string&, const std::string& mailbox) {
                                 WriteFile(mailbox, "an old export\r\n");
                               }},
                    InsideCase{"ThroughLinks", "out.mbx",
                               [](const std::string& folder, const std::string& mailbox) {
                                 WriteFile(mailbox, "an old export\r\n");
                                 ::symlink("out.mbx", (folder + "/symbolic.msg").c_str());
                                 ::link(mailbox.c_str(), (folder + "/hard.msg").c_str());
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// A summary that cannot be written out is no success, though the mailbox is complete.
TEST(CliFaultTest, ASummaryThatCannotBeWrittenFailsTheRun) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--check"}}) {
    std::string command = "exec \"$0\"";
    for (const std::string& arg : extra) command += " " + arg;
    command += " \"$1\" \"$2\" > /dev/full";
    ProcessOptions options;
    options.timeoutSeconds = 30;
    const ProcessResult result =
        RunProcess({"/bin/sh", "-c", command, kCli, dir.Path(), dir / "out.mbx"}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "msg2mbx-cli: I/O error 28. (writing the standard output)\n");
    EXPECT_EQ(ReadFile(dir / "out.mbx"), "a\r\n");
  }
}

}  // namespace
}  // namespace msg2mbx
