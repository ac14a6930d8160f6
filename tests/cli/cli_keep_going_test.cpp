// msg2mbx-cli --keep-going on stores with damaged message files: files that cannot be opened and
// reads that fail at the first or a later read (a preloaded library makes them, as a bad sector
// or a broken permission would), and the real faults of another user's file and of a read the
// system refuses. Each damaged file is named on stderr and at the end, the others are exported
// exactly, and the exit status is 1; without --keep-going the first one ends the run as before.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fault_model.h"
#include "io_failure.h"
#include "test_support.h"

namespace msg2mbx {
namespace {

using test::ProcessOptions;
using test::ProcessResult;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kCli = MSG2MBX_CLI;
const std::string kFailingIo = MSG2MBX_FAILING_IO;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Runs the program with the failures of failing_io_shim.cpp: reads "name:offset,...", opens
// "name,...".
ProcessOptions FailingIo(const std::string& reads, const std::string& opens) {
  ProcessOptions options;
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.environment = {
      "LD_PRELOAD=" + kFailingIo, "MSG2MBX_FAILING_READS=" + reads,
      "MSG2MBX_FAILING_OPENS=" + opens,
      // The sanitizers' runtime need not come first among the libraries.
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
  return options;
}

// A message of about `size` bytes: a header block, then CR LF lines.
std::string Message(const std::string& tag, std::size_t size) {
  std::string text = "From: " + tag + " <" + tag + "@example.org>\r\nSubject: " + tag +
                     "\r\nDate: Mon, 6 Jan 2003 09:14:02 +0100\r\n\r\n";
  for (int i = 0; text.size() < size; ++i) {
    text += tag + " line " + std::to_string(i) + ", From here on a line of the body\r\n";
  }
  return text;
}

// The damage, by place in the listing's order (which the file system decides).
struct Damage {
  std::map<std::size_t, std::size_t> reads;  // place: the offset from which its reads fail
  std::vector<std::size_t> opens;            // places whose open is refused
};

struct KeepGoingCase {
  const char* name;
  Damage damage;
  friend void PrintTo(const KeepGoingCase& c, std::ostream* os) { *os << c.name; }
};

class CliKeepGoingTest : public testing::TestWithParam<KeepGoingCase> {};

// The store in memory, in the listing's order, damaged alike.
std::vector<test::MemoryMessage> InMemory(const std::vector<std::string>& order,
                                          const std::map<std::string, std::string>& files,
                                          const Damage& damage) {
  std::vector<test::MemoryMessage> messages;
  for (std::size_t place = 0; place < order.size(); ++place) {
    test::MemoryMessage message{order[place], files.at(order[place])};
    if (damage.reads.count(place) != 0) message.failsAt = damage.reads.at(place);
    message.opens =
        std::find(damage.opens.begin(), damage.opens.end(), place) == damage.opens.end();
    messages.push_back(message);
  }
  return messages;
}

TEST_P(CliKeepGoingTest, NamesTheDamagedFilesAndExportsTheRest) {
  const Damage& damage = GetParam().damage;
  TempDir dir;
  const std::string store = dir / "store";
  test::MakeDirectory(store);
  std::map<std::string, std::string> files;
  for (const char* name : {"a.msg", "b.msg", "c.msg", "d.msg", "e.msg"}) {
    files[name] = Message(name, 40000);
    WriteFile(store + "/" + name, files[name]);
    // A separator line made from the file's time, as the one made in memory: 1970.
    const utimbuf epoch{0, 0};
    ASSERT_EQ(::utime((store + "/" + name).c_str(), &epoch), 0);
  }
  const std::string mailbox = dir / "out.mbx";
  const std::vector<std::string> order = test::ListingOrder(store, mailbox);

  const std::vector<test::MemoryMessage> messages = InMemory(order, files, damage);
  std::string reads;
  std::string opens;
  for (const test::MemoryMessage& message : messages) {
    if (message.failsAt != test::kNever) {
      reads += (reads.empty() ? "" : ",") + message.name + ":" + std::to_string(message.failsAt);
    }
    if (!message.opens) opens += (opens.empty() ? "" : ",") + message.name;
  }
  const ProcessOptions options = FailingIo(reads, opens);

  for (const bool mboxrd : {false, true}) {
    SCOPED_TRACE(mboxrd ? "mboxrd" : "texts");
    const MailboxForm form = mboxrd ? MailboxForm::kMboxrd : MailboxForm::kTexts;
    std::string errLines;
    std::vector<std::string> damaged;
    for (const test::MemoryMessage& message : messages) {
      const std::string path = store + "/" + message.name;
      if (!message.opens) {
        errLines +=
            "msg2mbx-cli: File access denied. (opening the message file " + Quoted(path) + ")\n";
      } else if (message.failsAt != test::kNever) {
        errLines += "msg2mbx-cli: I/O error 5. (reading the message file " + Quoted(path) + ")\n";
      } else {
        continue;
      }
      damaged.push_back(path);
    }
    std::vector<std::string> args = {"--keep-going", store, mailbox};
    if (mboxrd) args.insert(args.begin(), "--mboxrd");
    const ProcessResult result = test::RunProgram(kCli, args, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "5 files converted to " + mailbox + "!\n");
    std::string list = std::to_string(damaged.size()) + " files could not be read:\n";
    for (const std::string& path : damaged) list += "  " + path + "\n";
    EXPECT_EQ(result.err, errLines + list);
    const std::string got = ReadFile(mailbox);
    EXPECT_EQ(got, test::ExportRun(messages, {}, {}, form, true).mailbox);
    if (!mboxrd) {
      // Every sound file's text exactly, a damaged file's whole lines before the failure.
      std::string texts;
      for (const test::MemoryMessage& message : messages) {
        if (!message.opens) continue;
        const std::size_t end = message.failsAt == test::kNever
                                    ? message.bytes.size()
                                    : message.bytes.rfind("\r\n", message.failsAt - 2) + 2;
        texts += message.failsAt == 0 ? std::string() : message.bytes.substr(0, end);
      }
      EXPECT_EQ(got, texts);
    }

    // Without --keep-going the first damaged file ends the run: its line, no summary.
    args.erase(std::find(args.begin(), args.end(), "--keep-going"));
    const ProcessResult ended = test::RunProgram(kCli, args, options);
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(ended.err, errLines.substr(0, errLines.find('\n') + 1));
    EXPECT_EQ(ReadFile(mailbox), test::ExportRun(messages, {}, {}, form, false).mailbox);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliKeepGoingTest,
    testing::Values(KeepGoingCase{"CannotBeOpened", {{}, {2}}},
                    KeepGoingCase{"FirstReadFails", {{{2, 0}}, {}}},
                    // The first read brings 8 KiB: the failure falls inside a line after it.
                    KeepGoingCase{"LaterReadFails", {{{2, 20011}}, {}}},
                    KeepGoingCase{"TwoDamagedFiles", {{{3, 30011}}, {1}}},
                    KeepGoingCase{"DamagedFirstAndLast", {{{0, 9001}}, {4}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The real faults: a file of mode 000 for a user other than root, and a read the system refuses
// (the memory of the reading process at address 0, by a link).
TEST(CliKeepGoingTest, AnotherUsersFileAndARefusedRead) {
  if (!test::CanRunAsNobody()) GTEST_SKIP() << "needs root, to run the program as nobody";
  TempDir dir;
  const std::string program = test::CopyForNobody(dir, kCli);
  const std::string store = dir / "store";
  test::MakeDirectory(store);
  ASSERT_EQ(::chmod(store.c_str(), 0777), 0);
  WriteFile(store + "/a.msg", "first\r\n");
  WriteFile(store + "/b.msg", "second\r\n");
  WriteFile(store + "/c.msg", "third\r\n");
  ASSERT_EQ(::chmod((store + "/b.msg").c_str(), 0), 0);
  ASSERT_EQ(::symlink("/proc/self/mem", (store + "/d.msg").c_str()), 0);
  const std::string mailbox = dir / "out.mbx";
  const std::vector<std::string> order = test::ListingOrder(store, mailbox);
  ProcessOptions options;
  options.asNobody = true;
  const ProcessResult result = test::RunProgram(program, {"-k", store, mailbox}, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "4 files converted to " + mailbox + "!\n");
  std::string err;
  std::string list;
  std::string texts;
  for (const std::string& name : order) {
    const std::string path = store + "/" + name;
    if (name == "b.msg") {
      err += "msg2mbx-cli: File access denied. (opening the message file " + Quoted(path) + ")\n";
    } else if (name == "d.msg") {
      err += "msg2mbx-cli: I/O error 5. (reading the message file " + Quoted(path) + ")\n";
    } else {
      texts += ReadFile(path);
      continue;
    }
    list += "  " + path + "\n";
  }
  EXPECT_EQ(result.err, err + "2 files could not be read:\n" + list);
  EXPECT_EQ(ReadFile(mailbox), texts);
}

// --check still runs after a run that went on, and takes a damaged file as what it became.
TEST(CliKeepGoingTest, CheckJudgesADamagedFileByWhatItBecame) {
  TempDir dir;
  WriteFile(dir / "a.msg", "From a@b Mon Jan  6 09:14:02 2003\r\nSubject: a\r\n\r\na\r\n");
  WriteFile(dir / "b.msg", "From b@b Mon Jan  6 09:14:02 2003\r\nSubject: b\r\n\r\nb\r\n");
  const ProcessOptions options = FailingIo("", "b.msg");
  const ProcessResult result = test::RunProgram(
      kCli, {"-k", "--mboxrd", "--check=python", dir.Path(), dir / "out.mbx"}, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("check: python (Python 3.11 mailbox.mbox): 1 message; 1 file does not "
                            "come out as one message\n"
                            "check:   no text in the mailbox, no message at all: 1 file\n"
                            "  b.msg\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("1 files could not be read:\n  " + dir / "b.msg" + "\n"),
            std::string::npos)
      << result.err;
}

// Ten damaged files are named, the rest counted.
TEST(CliKeepGoingTest, NamesTenFilesNotReadAndCountsTheRest) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 13; ++i) {
    names.push_back("m" + std::to_string(i) + ".msg");
    WriteFile(dir / names.back(), "x\r\n");
  }
  const std::vector<std::string> order = test::ListingOrder(dir.Path(), dir / "out.mbx");
  std::string opens;
  for (const std::string& name : names) opens += (opens.empty() ? "" : ",") + name;
  const ProcessOptions options = FailingIo("", opens);
  const ProcessResult result =
      test::RunProgram(kCli, {"--keep-going", dir.Path(), dir / "out.mbx"}, options);
  EXPECT_EQ(result.exitCode, 1);
  std::string list = "13 files could not be read:\n";
  for (std::size_t i = 0; i < 10; ++i) list += "  " + dir / order[i] + "\n";
  list += "  and 3 more\n";
  ASSERT_GE(result.err.size(), list.size());
  EXPECT_EQ(result.err.substr(result.err.size() - list.size()), list);
  EXPECT_EQ(ReadFile(dir / "out.mbx"), "");
}

}  // namespace
}  // namespace msg2mbx
