// msg2mbx-cli under faults: a file-size limit, files it may not read, odd and long names, and
// the mailbox inside the message folder. Each run has a time limit, so that a hang fails.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "cli_run.h"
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

using test::Cli;
using test::kCli;
using test::Store;
using test::WriteStore;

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
  const std::string program = test::CopyForNobody(dir, kCli);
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

// The files are found and read byte for byte; the names are shown with control bytes escaped.
TEST(CliFaultTest, OddNamesAreExportedByteForByteAndShownEscaped) {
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
  EXPECT_EQ(result.out,
            "3 files converted to " + dir.Path() + "/st*re &\\n\xff/out &\\n\xff.mbx!\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(mailbox), test::ExpectedMailbox(files, ListingOrder(folder, mailbox)));
}

// No name can break a line or drive the terminal: in error lines, Write error lines, the
// summary and the check's report.
TEST(CliFaultTest, EveryLineShowsTheNamesControlBytesEscaped) {
  TempDir dir;
  const std::string folder = dir / "st\x1b[2Jore";
  const std::string shownFolder = dir / "st\\x1b[2Jore";
  MakeDirectory(folder);
  // Not a message of its own: the check lists it, and its name must not fake a report line.
  WriteFile(folder + "/x\ncheck: every file is one message\ny.msg", "no separator\r\n");
  const std::string mailbox = folder + "/m\x9b\xc2\x9b\xe2\x82\xac\\n\x07.mbx";
  const std::string shownMailbox = shownFolder + "/m\\x9b\\xc2\\x9b\xe2\x82\xac\\\\n\\x07.mbx";
  const ProcessResult checked = Cli({"--check", folder, mailbox});
  EXPECT_EQ(checked.exitCode, 3);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = checked.out.find('\n', at)) != std::string::npos;
       at = end + 1) {
    lines.push_back(checked.out.substr(at, end - at));
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "1 files converted to " + shownMailbox + "!");
  // The report names the file, escaped, and no line of it is the name's fake verdict.
  EXPECT_NE(checked.out.find("  x\\ncheck: every file is one message\\ny.msg: line 1"),
            std::string::npos)
      << checked.out;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "check: every file is one message"), 0);
  EXPECT_EQ(checked.out.find_first_of("\x1b\x07\x9b"), std::string::npos);
  EXPECT_EQ(checked.err, "");

  // A read failure (the memory of the reading process at address 0) names the file.
  const std::string bad = "bad\x1b]0;title\x07.msg";
  ASSERT_EQ(::symlink("/proc/self/mem", (folder + "/" + bad).c_str()), 0);
  const ProcessResult failed = Cli({folder, dir / "out.mbx"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err, "msg2mbx-cli: I/O error 5. (reading the message file \"" + shownFolder +
                            "/bad\\x1b]0;title\\x07.msg\")\n");
  ASSERT_EQ(::unlink((folder + "/" + bad).c_str()), 0);

  // A short write names the file being exported.
  ProcessOptions options;
  options.fileSizeLimit = 5;
  const ProcessResult limited = Cli({folder, mailbox}, options);
  EXPECT_EQ(limited.exitCode, 1);
  EXPECT_EQ(limited.err, "msg2mbx-cli: Write error: " + shownFolder +
                             "/x\\ncheck: every file is one message\\ny.msg\n");
}

TEST(CliFaultTest, TheProgressLineShowsTheControlBytesOfANameEscaped) {
  TempDir dir;
  // The only file, so that its name is drawn: an escape sequence, a newline, a tab, a C1 CSI.
  const std::string name =
      "\x1b[31mred\nline\t\x9b"
      "2J" +
      std::string(100, 'x') + ".msg";
  WriteFile(dir / name, "text\r\n");
  ProcessOptions options;
  options.stderrOnTerminal = true;
  const ProcessResult result = Cli({dir.Path(), dir / "out.mbx"}, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err.find("\x1b[31m"), std::string::npos) << testing::PrintToString(result.err);
  EXPECT_EQ(result.err.find("\x9b"), std::string::npos) << testing::PrintToString(result.err);
  EXPECT_NE(result.err.find("\\x1b[31mred\\nline\\t\\x9b2Jxxx"), std::string::npos)
      << testing::PrintToString(result.err);
  EXPECT_EQ(ReadFile(dir / "out.mbx"), "text\r\n");
}

struct CutCase {
  const char* name;
  std::string fileName;
  std::string lineEnd;  // the name's part that the drawn line ends with
  friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class ProgressCutTest : public testing::TestWithParam<CutCase> {};

// On 80 columns the line holds 79 bytes: "0/1   0%  " and the name's first 69 bytes.
TEST_P(ProgressCutTest, EndsOnAWholeCharacter) {
  TempDir dir;
  WriteFile(dir / GetParam().fileName, "text\r\n");
  ProcessOptions options;
  options.stderrOnTerminal = true;  // a terminal of no size, taken as 80 columns
  const ProcessResult result = Cli({dir.Path(), dir / "out.mbx"}, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.err.find("\r0/1   0%  " + GetParam().lineEnd + "\x1b[K"), std::string::npos)
      << testing::PrintToString(result.err);
}

const std::string kEuro = "\xe2\x82\xac";

INSTANTIATE_TEST_SUITE_P(
    Cuts, ProgressCutTest,
    testing::Values(
        // The euro sign's three bytes would be the line's 79th to 81st: it is left out whole.
        CutCase{"AcrossTheCut", std::string(68, 'x') + kEuro + ".msg", std::string(68, 'x')},
        // Its last byte is the line's 79th: it is kept whole, and nothing after it.
        CutCase{"EndingAtTheCut", std::string(66, 'x') + kEuro + "yy.msg",
                std::string(66, 'x') + kEuro},
        // An escape is not cut either.
        CutCase{"AnEscapeAcrossTheCut", std::string(67, 'x') + "\x1b.msg", std::string(67, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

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

// The check reads the mailbox back after the summary is written. Standard output is a pipe that
// the test has filled, so the summary's write waits until the test reads; meanwhile the test
// removes the mailbox.
TEST(CliFaultTest, ACheckThatCannotReadTheMailboxBackFailsTheRun) {
  TempDir dir;
  MakeDirectory(dir / "store");
  const std::string text = "From a@b Mon Jan  6 09:14:02 2003\r\nSubject: a\r\n\r\nbody\r\n";
  WriteFile(dir / "store/a.msg", text);
  const std::string mailbox = dir / "out.mbx";
  const std::string errPath = dir / "err.txt";

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
  while (::write(out[1], "x", 1) == 1) {
  }
  ASSERT_EQ(::fcntl(out[1], F_SETFL, 0), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(err, 2);
    ::close(out[0]);
    ::execl(kCli.c_str(), kCli.c_str(), "--check", (dir / "store").c_str(), mailbox.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // Once the mailbox holds the whole text, the export is done and the summary waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code error;
  while (std::filesystem::file_size(mailbox, error) != text.size() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(std::filesystem::file_size(mailbox, error), text.size());
  EXPECT_EQ(std::remove(mailbox.c_str()), 0);
  std::string output;
  char buffer[65536];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(output.find("1 files converted to " + mailbox + "!\n"), std::string::npos);
  EXPECT_EQ(output.find("check: "), std::string::npos) << output;
  EXPECT_EQ(ReadFile(errPath),
            "msg2mbx-cli: check: File not found. (reading the mailbox \"" + mailbox + "\")\n");
}

// --- A pipe, or standard output, as the mailbox ---

// A large text, so that the pipe fills long before the end.
const Store kLargeStore = {{"big.msg", std::string(4 << 20, 'b') + "\r\n"}};

// The reader takes the first 100 bytes and goes; the run must not wait for ever for another.
TEST(CliFaultTest, AFifoWhoseReaderGoesEndsTheRun) {
  TempDir dir;
  MakeDirectory(dir / "store");
  WriteStore(dir / "store", kLargeStore);
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string head;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[100];
    for (ssize_t n; head.size() < 100 && (n = ::read(fd, buffer, 100 - head.size())) > 0;) {
      head.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  });
  const ProcessResult result = Cli({dir / "store", fifo});
  reader.join();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "msg2mbx-cli: I/O error 32. (writing the mailbox " + Quoted(fifo) +
                            ", exporting " + Quoted(dir / "store/big.msg") + ")\n");
  EXPECT_EQ(head, std::string(100, 'b'));
}

TEST(CliFaultTest, APipeWhoseReaderGoesEndsTheRun) {
  TempDir dir;
  MakeDirectory(dir / "store");
  WriteStore(dir / "store", kLargeStore);
  ProcessOptions options;
  options.timeoutSeconds = 30;
  const ProcessResult result = RunProcess(
      {"/bin/bash", "-c", "set -o pipefail; \"$0\" \"$1\" /dev/stdout | head -c100 >/dev/null",
       kCli, dir / "store"},
      options);
  EXPECT_FALSE(result.timedOut) << "the run hangs";
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "msg2mbx-cli: I/O error 32. (writing the mailbox \"/dev/stdout\", "
            "exporting " +
                Quoted(dir / "store/big.msg") + ")\n");
}

struct StdoutCase {
  const char* name;
  std::string command;  // run by sh with $0 the program, $1 the store, $2 a file out.mbx
  bool check;           // --check given: its report goes where the summary goes
  friend void PrintTo(const StdoutCase& c, std::ostream* os) { *os << c.name; }
};

class MailboxIsStdoutTest : public testing::TestWithParam<StdoutCase> {};

// A text that every mail program the check judges by takes as one message.
const std::string kOneMessage =
    "From a Mon Jan  6 09:14:02 2003\r\nFrom: a@b\r\nSubject: s\r\n\r\nbody\r\n";

// The summary and the check's report go to stderr then, and the mailbox keeps every byte.
TEST_P(MailboxIsStdoutTest, KeepsEveryByte) {
  TempDir dir;
  MakeDirectory(dir / "store");
  const Store files = {{"a.msg", kOneMessage}};
  WriteStore(dir / "store", files);
  const std::string mailbox = dir / "out.mbx";
  ProcessOptions options;
  options.timeoutSeconds = 30;
  const ProcessResult result =
      RunProcess({"/bin/sh", "-c", GetParam().command, kCli, dir / "store", mailbox}, options);
  const std::string text = test::ExpectedMailbox(files, {"a.msg"});
  const bool toPipe = GetParam().command.find('>') == std::string::npos;
  const std::string mailboxName =
      toPipe || GetParam().command.find("/dev/stdout") != std::string::npos ? "/dev/stdout"
                                                                            : mailbox;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(toPipe ? result.out : ReadFile(mailbox), text);
  const std::string summary = "1 files converted to " + mailboxName + "!\n";
  if (!GetParam().check) {
    EXPECT_EQ(result.err, summary);
  } else if (toPipe || mailboxName == "/dev/stdout") {
    EXPECT_EQ(result.err, summary + "check: skipped: \"/dev/stdout\" is not a regular file\n");
  } else {
    EXPECT_EQ(result.err.rfind(summary + "check: ", 0), 0u) << result.err;
    const std::string verdict = "\ncheck: every file is one message\n";
    EXPECT_EQ(result.err.substr(result.err.size() - std::min(result.err.size(), verdict.size())),
              verdict)
        << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailboxIsStdoutTest,
    testing::Values(
        StdoutCase{"APipe", "exec \"$0\" \"$1\" /dev/stdout", false},
        StdoutCase{"APipeChecked", "exec \"$0\" --check \"$1\" /dev/stdout", true},
        StdoutCase{"AFileByDevStdout", "exec \"$0\" \"$1\" /dev/stdout > \"$2\"", false},
        StdoutCase{"AFileByItsName", "exec \"$0\" \"$1\" \"$2\" > \"$2\"", false},
        StdoutCase{"AFileByItsNameChecked", "exec \"$0\" --check \"$1\" \"$2\" > \"$2\"", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct AroundCase {
  const char* name;
  // Run by sh with $0 the program, $1 and $3 two stores, $2 a file, $4 the mailbox's name.
  std::string command;
  bool check;
  // What the file holds, given the two stores' texts.
  std::function<std::string(const std::string&, const std::string&)> file;
  int runs;  // how many summaries stderr holds
  friend void PrintTo(const AroundCase& c, std::ostream* os) { *os << c.name; }
};

const AroundCase kAroundCases[] = {
    {"Appended", "printf 'before\\n' > \"$2\"; exec \"$0\" \"$1\" \"$4\" >> \"$2\"", false,
     [](const std::string& a, const std::string&) { return "before\n" + a; }, 1},
    {"TwoRuns", "(\"$0\" \"$1\" \"$4\"; \"$0\" \"$3\" \"$4\") > \"$2\"", false,
     [](const std::string& a, const std::string& b) { return a + b; }, 2},
    {"BetweenTheShellsLines", "{ echo header; \"$0\" \"$1\" \"$4\"; echo trailer; } > \"$2\"",
     false, [](const std::string& a, const std::string&) { return "header\n" + a + "trailer\n"; },
     1},
    {"BetweenTheShellsLinesChecked",
     "{ echo header; \"$0\" --check \"$1\" \"$4\"; echo trailer; } > \"$2\"", true,
     [](const std::string& a, const std::string&) { return "header\n" + a + "trailer\n"; }, 1},
    {"AppendedChecked", "printf 'before\\n' > \"$2\"; exec \"$0\" --check \"$1\" \"$4\" >> \"$2\"",
     true, [](const std::string& a, const std::string&) { return "before\n" + a; }, 1},
};

class StdoutAsItStandsTest : public testing::TestWithParam<std::tuple<AroundCase, std::string>> {};

// A MAILBOX that names the standard output is written through the descriptor the run was given,
// where it stands: what the shell wrote before and after stays, in order, and append mode holds.
TEST_P(StdoutAsItStandsTest, KeepsWhatTheShellWrote) {
  const AroundCase& param = std::get<0>(GetParam());
  const std::string& name = std::get<1>(GetParam());
  TempDir dir;
  MakeDirectory(dir / "s1");
  MakeDirectory(dir / "s2");
  const Store first = {{"a.msg", kOneMessage}};
  const Store second = {{"b.msg", kOneMessage + "second\r\n"}};
  WriteStore(dir / "s1", first);
  WriteStore(dir / "s2", second);
  ProcessOptions options;
  options.timeoutSeconds = 30;
  const ProcessResult result = RunProcess(
      {"/bin/sh", "-c", param.command, kCli, dir / "s1", dir / "f", dir / "s2", name}, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile(dir / "f"), param.file(test::ExpectedMailbox(first, {"a.msg"}),
                                            test::ExpectedMailbox(second, {"b.msg"})));
  const std::string shownName = name == "-" ? "/dev/stdout" : name;
  const std::string summary = "1 files converted to " + shownName + "!\n";
  if (!param.check) {
    std::string summaries;
    for (int i = 0; i < param.runs; ++i) summaries += summary;
    EXPECT_EQ(result.err, summaries);
  } else {
    // The check reads back what the run wrote, none of the shell's lines.
    EXPECT_EQ(result.err.rfind(summary + "check: message files: 1\n", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("python (Python 3.11 mailbox.mbox): 1 message, one for each file\n"),
              std::string::npos)
        << result.err;
    const std::string verdict = "\ncheck: every file is one message\n";
    EXPECT_EQ(result.err.substr(result.err.size() - std::min(result.err.size(), verdict.size())),
              verdict)
        << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StdoutAsItStandsTest,
                         testing::Combine(testing::ValuesIn(kAroundCases),
                                          testing::Values("-", "/dev/stdout", "/dev/fd/1",
                                                          "/proc/self/fd/1")),
                         [](const auto& info) {
                           std::string name = std::get<1>(info.param);
                           std::string label;
                           for (char c : name == "-" ? std::string("Dash") : name) {
                             if (std::isalnum(static_cast<unsigned char>(c))) label += c;
                           }
                           return std::string(std::get<0>(info.param).name) + "_" + label;
                         });

// Any descriptor the run is given by name, not only the standard output, is written as it
// stands; the summary goes where the mailbox is not.
TEST(CliFaultTest, OtherDescriptorsAreWrittenAsTheyStand) {
  TempDir dir;
  const Store files = {{"a.msg", kOneMessage}};
  WriteStore(dir.Path(), files);
  const std::string text = test::ExpectedMailbox(files, {"a.msg"});
  const struct {
    const char* command;  // $0 the program, $1 the store, $2 the file
    std::string out;
    std::string err;
  } cases[] = {
      {"printf 'before\\n' > \"$2\"; exec \"$0\" \"$1\" /dev/stderr 2>> \"$2\"",
       "1 files converted to /dev/stderr!\n", ""},
      {"printf 'before\\n' > \"$2\"; exec \"$0\" \"$1\" /dev/fd/3 3>> \"$2\"",
       "1 files converted to /dev/fd/3!\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ProcessOptions options;
    options.timeoutSeconds = 30;
    const ProcessResult result =
        RunProcess({"/bin/sh", "-c", c.command, kCli, dir.Path(), dir / "f.mbx"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(ReadFile(dir / "f.mbx"), "before\n" + text);
  }
}

// The standard output redirected into the folder is the mailbox, and is left out of it.
TEST(CliFaultTest, AStandardOutputInsideTheFolderIsNeverReadBack) {
  TempDir dir;
  const Store files = {{"a.msg", "a\r\n"}, {"b.msg", "b\r\n"}};
  WriteStore(dir.Path(), files);
  ProcessOptions options;
  options.timeoutSeconds = 30;
  options.fileSizeLimit = 1 << 20;
  const ProcessResult result = RunProcess(
      {"/bin/sh", "-c", "exec \"$0\" \"$1\" - > \"$1/out.msg\"", kCli, dir.Path()}, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "2 files converted to /dev/stdout!\n");
  EXPECT_EQ(ReadFile(dir / "out.msg"),
            test::ExpectedMailbox(files, ListingOrder(dir.Path(), dir / "out.msg")));
}

// Both streams are the mailbox: nothing is printed into it.
TEST(CliFaultTest, AMailboxThatIsStdoutAndStderrKeepsEveryByte) {
  TempDir dir;
  const std::string text = kOneMessage;
  WriteFile(dir / "a.msg", text);
  ProcessOptions options;
  options.timeoutSeconds = 30;
  for (const char* extra : {"", "--check "}) {
    const ProcessResult result = RunProcess(
        {"/bin/sh", "-c", std::string("exec \"$0\" ") + extra + "\"$1\" /dev/stdout > \"$2\" 2>&1",
         kCli, dir.Path(), dir / "out.mbx"},
        options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "out.mbx"), text);
  }
}

// --- A folder that is not there, or cannot be listed ---

struct FolderCase {
  const char* name;
  // Makes the folder the run is given, below `dir`; returns its path.
  std::function<std::string(const TempDir&)> prepare;
  std::string err;  // with <folder> for the folder's path
  bool asNobody;
  friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
};

class FolderErrorTest : public testing::TestWithParam<FolderCase> {};

// A mistake in the command: nothing is touched, neither an old mailbox nor a new one made.
TEST_P(FolderErrorTest, FailsBeforeTheMailboxIsTouched) {
  if (GetParam().asNobody && !test::CanRunAsNobody()) GTEST_SKIP() << "needs root";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const std::string program = dir / "msg2mbx-cli";
  std::filesystem::copy_file(kCli, program);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const std::string folder = GetParam().prepare(dir);
  WriteFile(dir / "old.mbx", "an old export\r\n");
  ASSERT_EQ(::chmod((dir / "old.mbx").c_str(), 0666), 0);
  ProcessOptions options;
  options.asNobody = GetParam().asNobody;
  for (const std::string& mailbox : {dir / "old.mbx", dir / "new.mbx"}) {
    const ProcessResult result = Cli({folder, mailbox}, options, program);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, Expand(GetParam().err, "<folder>", folder));
  }
  EXPECT_EQ(ReadFile(dir / "old.mbx"), "an old export\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "new.mbx"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderErrorTest,
    testing::Values(
        FolderCase{"Missing", [](const TempDir& dir) { return dir / "missing"; },
                   "msg2mbx-cli: File not found. (listing the folder \"<folder>\")\n", false},
        FolderCase{"AFile",
                   [](const TempDir& dir) {
                     WriteFile(dir / "file.msg", "x\r\n");
                     return dir / "file.msg";
                   },
                   "msg2mbx-cli: Invalid filename. (listing the folder \"<folder>\")\n", false},
        FolderCase{"ALoopOfLinks",
                   [](const TempDir& dir) {
                     ::symlink("loop", (dir / "loop").c_str());
                     return dir / "loop";
                   },
                   "msg2mbx-cli: Invalid filename. (listing the folder \"<folder>\")\n", false},
        FolderCase{"Unreadable",
                   [](const TempDir& dir) {
                     MakeDirectory(dir / "store");
                     WriteFile(dir / "store/a.msg", "a\r\n");
                     ::chmod((dir / "store").c_str(), 0333);
                     return dir / "store";
                   },
                   "msg2mbx-cli: File access denied. (listing the folder \"<folder>\")\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A current directory that has been deleted still opens as ".", and lists nothing: it is no
// folder to export, and the mailbox is left as it was.
TEST(CliFaultTest, ADeletedCurrentDirectoryIsNoFolder) {
  TempDir dir;
  WriteFile(dir / "old.mbx", "an old export\r\n");
  for (const char* folder : {"", "."}) {
    for (const std::string& mailbox : {dir / "old.mbx", dir / "new.mbx"}) {
      SCOPED_TRACE(std::string("folder \"") + folder + "\", mailbox " + mailbox);
      ProcessOptions options;
      options.timeoutSeconds = 30;
      const ProcessResult result =
          RunProcess({"/bin/sh", "-c",
                      "mkdir \"$1\" && cd \"$1\" && rmdir \"$1\" && exec \"$0\" \"$2\" \"$3\"",
                      kCli, dir / "gone", folder, mailbox},
                     options);
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "msg2mbx-cli: File not found. (listing the folder \".\")\n");
    }
  }
  EXPECT_EQ(ReadFile(dir / "old.mbx"), "an old export\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "new.mbx"));
}

// Whether a process running `program` has `path` open; waits for it up to `seconds`.
bool WaitUntilHeldOpen(const std::string& program, const std::string& path, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::error_code ignored;
  const std::filesystem::path target = std::filesystem::canonical(path);
  const std::filesystem::path exe = std::filesystem::canonical(program);
  while (std::chrono::steady_clock::now() < end) {
    for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
      if (std::filesystem::read_symlink(process.path() / "exe", ignored) != exe) continue;
      for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ignored)) {
        if (std::filesystem::read_symlink(fd.path(), ignored) == target) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct GoneCase {
  const char* name;
  // Takes the folder `dir/store` away, and may put another in its place.
  std::function<void(const TempDir&)> takeAway;
  bool converted;  // else the run fails, listing the folder
  friend void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }
};

class FolderGoneTest : public testing::TestWithParam<GoneCase> {};

// The folder goes away after the run has found it there and before it lists it: while the
// mailbox's open waits, as it does for a FIFO's reader. The folder found is the one listed,
// wherever it is now; one that was deleted is no success.
TEST_P(FolderGoneTest, AfterItWasFound) {
  TempDir dir;
  MakeDirectory(dir / "store");
  const Store files = {{"a.msg", "a\r\n"}, {"b.msg", "b\r\n"}};
  WriteStore(dir / "store", files);
  const std::vector<std::string> order = ListingOrder(dir / "store");
  const std::string fifo = dir / "out.mbx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ProcessResult result;
  std::thread run([&] { result = Cli({dir / "store", fifo}); });
  // Without a listing held open meanwhile, the run waits in the mailbox's open by then anyway.
  WaitUntilHeldOpen(kCli, dir / "store", 5);
  GetParam().takeAway(dir);
  std::string received;
  bool readerDone = false;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
    if (fd >= 0) ::close(fd);
    readerDone = true;
  });
  run.join();
  if (!readerDone) {  // the run never opened the FIFO: let the reader's open return
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  reader.join();
  if (GetParam().converted) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "2 files converted to " + fifo + "!\n");
    EXPECT_EQ(received, test::ExpectedMailbox(files, order));
  } else {
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "msg2mbx-cli: File not found. (listing the folder " + Quoted(dir / "store") + ")\n");
    EXPECT_EQ(received, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderGoneTest,
    testing::Values(
        GoneCase{"Renamed",
                 [](const TempDir& dir) {
                   ASSERT_EQ(::rename((dir / "store").c_str(), (dir / "moved").c_str()), 0);
                   MakeDirectory(dir / "store");
                   WriteFile(dir / "store/other.msg", "the other folder's\r\n");
                 },
                 true},
        GoneCase{"RenamedAway",
                 [](const TempDir& dir) {
                   ASSERT_EQ(::rename((dir / "store").c_str(), (dir / "moved").c_str()), 0);
                 },
                 true},
        GoneCase{"Deleted", [](const TempDir& dir) { std::filesystem::remove_all(dir / "store"); },
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Another run into the same mailbox ---

// By its name, or as the standard output the shell opened on it.
TEST(CliFaultTest, AMailboxInUseByAnotherRunIsLeftAlone) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  const std::string mailbox = dir / "out.mbx";
  WriteFile(mailbox, "the other run's bytes\r\n");
  // Held as another run holds it.
  const int fd = ::open(mailbox.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const ProcessResult result = Cli({dir.Path(), mailbox});
  ProcessOptions options;
  options.timeoutSeconds = 30;
  const ProcessResult asStdout = RunProcess(
      {"/bin/sh", "-c", "exec \"$0\" \"$1\" - >> \"$2\"", kCli, dir.Path(), mailbox}, options);
  ::close(fd);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "msg2mbx-cli: File in use. (creating the mailbox " + Quoted(mailbox) + ")\n");
  EXPECT_EQ(asStdout.exitCode, 1);
  EXPECT_EQ(asStdout.err, "msg2mbx-cli: File in use. (creating the mailbox \"/dev/stdout\")\n");
  EXPECT_EQ(ReadFile(mailbox), "the other run's bytes\r\n");
}

}  // namespace
}  // namespace msg2mbx
