// The export under faults: files that cannot be opened or read, entries swapped or never to be
// opened, odd and long names, files that change while they are read. Every run must end within
// its time bound with the right failure or the right mailbox, every handle released.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

#include "export_msg_folder.h"
#include "file_layer.h"
#include "folder_read_ahead.h"
#include "io_failure.h"
#include "msg_line_reader.h"
#include "reference_model.h"
#include "test_support.h"

namespace msg2mbx {
namespace {

using test::CurrentDirectoryGuard;
using test::ExpectedMailbox;
using test::FirstOf;
using test::ListingOrder;
using test::MakeDirectory;
using test::ManyFiles;
using test::ProcessOptions;
using test::ReadFile;
using test::RecordingReport;
using test::ReferenceMailboxText;
using test::Sorted;
using test::Store;
using test::TempDir;
using test::TimeBound;
using test::WriteFile;
using test::WriteStore;

constexpr unsigned kBoundSeconds = 30;

// How one run ended: its reports, the failure if one ended it, and the descriptors the process
// had open before and after.
struct Outcome {
  std::vector<std::string> calls;
  bool failed = false;
  std::string text;
  IoOperation operation = IoOperation::kOther;
  std::string path;
  int descriptorsBefore = 0;
  int descriptorsAfter = 0;

  std::vector<std::string> Exported() const {
    RecordingReport report;
    report.calls = calls;
    return report.Exported();
  }
};

Outcome Export(const std::string& folder, const std::string& mailbox, RecordingReport& report,
               MailboxForm form = MailboxForm::kTexts) {
  Outcome outcome;
  outcome.descriptorsBefore = test::OpenDescriptorCount();
  try {
    ExportMsgFolder(folder, mailbox, report, form);
  } catch (const IoFailure& failure) {
    outcome.failed = true;
    outcome.text = failure.Text();
    outcome.operation = failure.Operation();
    outcome.path = failure.Path();
  }
  outcome.descriptorsAfter = test::OpenDescriptorCount();
  outcome.calls = report.calls;
  return outcome;
}

// The same run in a child process (as another user, or with a file-size limit), killed when it
// outlasts the time bound; `setup` runs in the child first. The child reports to its copy of
// `report` (a fresh RecordingReport when none is given).
Outcome ExportInChild(const std::string& folder, const std::string& mailbox, ProcessOptions options,
                      const std::function<void()>& setup = {}, RecordingReport* report = nullptr,
                      MailboxForm form = MailboxForm::kTexts) {
  options.timeoutSeconds = kBoundSeconds;
  const test::ProcessResult result = test::RunInChild(
      [&] {
        if (setup) setup();
        RecordingReport fresh;
        const Outcome outcome = Export(folder, mailbox, report != nullptr ? *report : fresh, form);
        std::vector<std::string> records = {outcome.failed ? "1" : "0",
                                            outcome.text,
                                            std::to_string(static_cast<int>(outcome.operation)),
                                            outcome.path,
                                            std::to_string(outcome.descriptorsBefore),
                                            std::to_string(outcome.descriptorsAfter)};
        records.insert(records.end(), outcome.calls.begin(), outcome.calls.end());
        return test::EncodeRecords(records);
      },
      options);
  EXPECT_FALSE(result.timedOut) << "the run hangs";
  EXPECT_EQ(result.exitCode, 0) << "signal " << result.signal << ": " << result.out;
  const std::vector<std::string> records = test::DecodeRecords(result.out);
  Outcome outcome;
  if (records.size() < 6) {
    ADD_FAILURE() << "no outcome from the child";
    return outcome;
  }
  outcome.failed = records[0] == "1";
  outcome.text = records[1];
  outcome.operation = static_cast<IoOperation>(std::stoi(records[2]));
  outcome.path = records[3];
  outcome.descriptorsBefore = std::stoi(records[4]);
  outcome.descriptorsAfter = std::stoi(records[5]);
  outcome.calls.assign(records.begin() + 6, records.end());
  return outcome;
}

std::string Summary(int count, const std::string& mailbox) {
  return "info:" + std::to_string(count) + " files converted to " + mailbox + "!";
}

const Store kThreeFiles = {{"a.msg", "first\r\n"}, {"b.msg", "second\rline\r"}, {"c.msg", "third"}};

// --- Permissions, as a user other than root ---

struct PermissionCase {
  const char* name;
  // Takes permissions away in the store `dir/store` (files a.msg, b.msg, c.msg) or around the
  // mailbox `dir/out.mbx`.
  std::function<void(const TempDir&)> prepare;
  bool failed;
  std::string text;  // the failure's
  IoOperation operation;
  std::string failingName;  // the file the failure names, below `dir`
  friend void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }
};

class PermissionTest : public testing::TestWithParam<PermissionCase> {};

TEST_P(PermissionTest, EndsWithTheRightTextAndKeepsWhatWasWritten) {
  if (!test::CanRunAsNobody()) GTEST_SKIP() << "needs root, to run the export as nobody";
  TempDir dir;
  MakeDirectory(dir / "store");
  WriteStore(dir / "store", kThreeFiles);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  GetParam().prepare(dir);
  const std::string mailbox = dir / "out.mbx";
  const std::string before = ::access(mailbox.c_str(), F_OK) == 0 ? ReadFile(mailbox) : "";

  ProcessOptions options;
  options.asNobody = true;
  const Outcome outcome = ExportInChild(dir / "store", mailbox, options);
  EXPECT_EQ(outcome.descriptorsAfter, outcome.descriptorsBefore) << "a handle was left open";
  ASSERT_EQ(outcome.failed, GetParam().failed) << outcome.text;
  if (!outcome.failed) {
    EXPECT_EQ(outcome.calls, (std::vector<std::string>{"beep", Summary(0, mailbox)}));
    EXPECT_EQ(ReadFile(mailbox), "");
    return;
  }
  EXPECT_EQ(outcome.text, GetParam().text);
  EXPECT_EQ(outcome.operation, GetParam().operation);
  EXPECT_EQ(outcome.path, dir / GetParam().failingName);
  if (GetParam().operation == IoOperation::kCreateMailbox) {
    EXPECT_TRUE(outcome.calls.empty());
    EXPECT_EQ(::access(mailbox.c_str(), F_OK) == 0 ? ReadFile(mailbox) : "", before);
    return;
  }
  if (GetParam().operation == IoOperation::kListFolder) {
    EXPECT_TRUE(outcome.calls.empty());
    EXPECT_EQ(ReadFile(mailbox), "");
    return;
  }
  // The run ended at the failing file, with everything before it in the mailbox.
  const std::vector<std::string> exported = outcome.Exported();
  ASSERT_FALSE(exported.empty());
  EXPECT_EQ(outcome.calls.size(), exported.size()) << "a report after the failure";
  EXPECT_EQ("store/" + exported.back(), GetParam().failingName);
  EXPECT_EQ(
      ReadFile(mailbox),
      ExpectedMailbox(kThreeFiles, std::vector<std::string>(exported.begin(), exported.end() - 1)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PermissionTest,
    testing::Values(
        PermissionCase{"UnreadableMessageFile",
                       [](const TempDir& dir) { ::chmod((dir / "store/b.msg").c_str(), 0); }, true,
                       "File access denied", IoOperation::kOpenMessage, "store/b.msg"},
        // Listing needs read permission on the folder: without it the run cannot tell what the
        // folder holds, which is no empty folder.
        PermissionCase{"UnlistableFolder",
                       [](const TempDir& dir) { ::chmod((dir / "store").c_str(), 0333); }, true,
                       "File access denied", IoOperation::kListFolder, "store"},
        // Names can be listed, but no file in the folder can be opened.
        PermissionCase{"FolderWithoutSearchPermission",
                       [](const TempDir& dir) {
                         ::chmod((dir / "store").c_str(), 0444);
                         for (const char* name : {"a.msg", "b.msg"}) {
                           ::rename((dir / "store/" + name).c_str(), (dir / name).c_str());
                         }
                       },
                       true, "File access denied", IoOperation::kOpenMessage, "store/c.msg"},
        PermissionCase{"MailboxInAFolderNotWritable",
                       [](const TempDir& dir) { ::chmod(dir.Path().c_str(), 0755); }, true,
                       "File access denied", IoOperation::kCreateMailbox, "out.mbx"},
        PermissionCase{"MailboxOfAnotherUser",
                       [](const TempDir& dir) {
                         WriteFile(dir / "out.mbx", "another user's file");
                         ::chmod((dir / "out.mbx").c_str(), 0644);
                       },
                       true, "File access denied", IoOperation::kCreateMailbox, "out.mbx"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Read failures ---

TEST(ExportFaultTest, AReadFailureEndsTheRunAndKeepsWhatWasWritten) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  MakeDirectory(dir / "store");
  WriteStore(dir / "store", kThreeFiles);
  // A regular file whose every read fails (EIO): the memory of the reading process at address 0.
  ASSERT_EQ(::symlink("/proc/self/mem", (dir / "store/mem.msg").c_str()), 0);
  RecordingReport report;
  const Outcome outcome = Export(dir / "store", dir / "out.mbx", report);
  ASSERT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.text, "I/O error 5");
  EXPECT_EQ(outcome.operation, IoOperation::kReadMessage);
  EXPECT_EQ(outcome.path, dir / "store/mem.msg");
  EXPECT_EQ(outcome.descriptorsAfter, outcome.descriptorsBefore);
  std::vector<std::string> before = outcome.Exported();
  ASSERT_EQ(before.back(), "mem.msg");
  EXPECT_EQ(outcome.calls.size(), before.size());
  before.pop_back();
  EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(kThreeFiles, before));
}

// --- Write failures ---

TEST(ExportFaultTest, AWriteFailureReleasesEveryHandle) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  MakeDirectory(dir / "store");
  const Store files = {{"1.msg", std::string(99, '1') + "\r\n"},
                       {"2.msg", std::string(99, '2') + "\r\n"},
                       {"3.msg", std::string(99, '3') + "\r\n"}};
  WriteStore(dir / "store", files);

  RecordingReport report;
  const Outcome full = Export(dir / "store", "/dev/full", report);
  EXPECT_EQ(full.text, "I/O error 28");
  EXPECT_EQ(full.descriptorsAfter, full.descriptorsBefore);

  // A file-size limit inside the second file: a short write, then the next write is refused.
  ProcessOptions options;
  options.fileSizeLimit = 150;
  const Outcome limited = ExportInChild(dir / "store", dir / "out.mbx", options);
  EXPECT_EQ(limited.text, "I/O error 27");
  EXPECT_EQ(limited.operation, IoOperation::kWriteMailbox);
  EXPECT_EQ(limited.descriptorsAfter, limited.descriptorsBefore);
  EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, limited.Exported()).substr(0, 150));
}

// --- Room reserved ahead ---

// A store of small files, all of them in the writer's first block.
Store SmallFiles(int count) {
  Store files;
  for (int i = 0; i < count; ++i) {
    files["m" + std::to_string(1000 + i) + ".msg"] =
        "Subject: " + std::to_string(i) + "\r\n\r\n" + std::string(200, 'b') + "\r\n";
  }
  return files;
}

// Notes the mailbox's size and its room on disk at each status.
class RoomReport : public RecordingReport {
 public:
  explicit RoomReport(std::string mailbox) : m_mailbox(std::move(mailbox)) {}
  void ShowStatus(const std::string& text) override {
    RecordingReport::ShowStatus(text);
    struct stat st;
    if (::stat(m_mailbox.c_str(), &st) == 0) rooms.emplace_back(st.st_size, st.st_blocks * 512);
  }
  std::vector<std::pair<long long, long long>> rooms;

 private:
  std::string m_mailbox;
};

// Where the file system reserves room ahead, the small files go out together, in room reserved
// for them before the next file's status; the room left over is given back at the end.
TEST(ExportFaultTest, SmallFilesGoOutInBlocksAndTheRoomLeftOverIsGivenBack) {
  TempDir dir;
  if (!test::ReservesRoomAhead(dir.Path())) GTEST_SKIP() << "the file system reserves no room";
  MakeDirectory(dir / "store");
  const Store files = SmallFiles(50);
  WriteStore(dir / "store", files);
  RoomReport report(dir / "out.mbx");
  const Outcome outcome = Export(dir / "store", dir / "out.mbx", report);
  ASSERT_FALSE(outcome.failed) << outcome.text;
  EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, outcome.Exported()));
  ASSERT_EQ(report.rooms.size(), files.size());
  // At the last status nothing is written yet, and a block's room is reserved.
  EXPECT_EQ(report.rooms.back().first, 0);
  EXPECT_GE(report.rooms.back().second, 1 << 20);
  struct stat st;
  ASSERT_EQ(::stat((dir / "out.mbx").c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, st.st_size + 64 * 1024);
}

// An interrupt (SIGINT, SIGTERM) while files done are still buffered: they are written out, and
// the process then ends by the signal, as it would have at once.
TEST(ExportFaultTest, AnInterruptLeavesTheFilesDoneInTheMailbox) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    MakeDirectory(dir / "store");
    const Store files = SmallFiles(20);
    WriteStore(dir / "store", files);
    ProcessOptions options;
    options.timeoutSeconds = kBoundSeconds;
    const test::ProcessResult result = test::RunInChild(
        [&] {
          std::signal(signal, SIG_DFL);  // a shell may have left it ignored
          // The interrupt comes at the fifth file's status.
          class InterruptingReport : public RecordingReport {
           public:
            explicit InterruptingReport(int signal) : m_signal(signal) {}
            void ShowStatus(const std::string& text) override {
              RecordingReport::ShowStatus(text);
              test::WriteFile(m_namesFile, test::EncodeRecords(Exported()));
              if (calls.size() == 5) std::raise(m_signal);
            }
            std::string m_namesFile;

           private:
            int m_signal;
          } report(signal);
          report.m_namesFile = dir / "names";
          ExportMsgFolder(dir / "store", dir / "out.mbx", report);
          return std::string("not interrupted");
        },
        options);
    EXPECT_EQ(result.signal, signal) << result.exitCode << " " << result.out;
    std::vector<std::string> names = test::DecodeRecords(ReadFile(dir / "names"));
    ASSERT_GE(names.size(), 5u);
    // The files before the one under way when the signal came, as when it ends the run at once.
    names.resize(4);
    EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, names));
    struct stat st;
    ASSERT_EQ(::stat((dir / "out.mbx").c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, st.st_size + 64 * 1024) << "the room reserved is given back";
  }
}

// A file-size limit exactly where a line ends: that line is kept whole and the next line's own
// write is refused, an I/O failure, as it would be line by line (not a short write).
TEST(ExportFaultTest, ALimitAtALineEndRefusesTheNextLine) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  MakeDirectory(dir / "store");
  const std::string first = std::string(1022, 'x') + "\r\n";
  WriteStore(dir / "store", {{"a.msg", first + "second line\r\n"}});
  ProcessOptions options;
  options.fileSizeLimit = 1024;
  const Outcome outcome = ExportInChild(dir / "store", dir / "out.mbx", options);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.text, "I/O error 27");
  EXPECT_EQ(outcome.operation, IoOperation::kWriteMailbox);
  EXPECT_EQ(outcome.calls, (std::vector<std::string>{"status:Exporting a.msg"}));
  EXPECT_EQ(ReadFile(dir / "out.mbx"), first);
}

// A limit where one write of a long line ends and the next begins: line by line, that line's one
// write is short, so it is a "Write error" and the run goes on.
TEST(ExportFaultTest, ALimitInsideALongLineIsAShortWrite) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  MakeDirectory(dir / "store");
  WriteStore(dir / "store", {{"a.msg", std::string(300000, 'L') + "\r\n"}});
  ProcessOptions options;
  options.fileSizeLimit = 120 * 1024;
  const Outcome outcome = ExportInChild(dir / "store", dir / "out.mbx", options);
  EXPECT_FALSE(outcome.failed) << outcome.text;
  EXPECT_EQ(outcome.calls,
            (std::vector<std::string>{"status:Exporting a.msg", "error:Write error", "beep",
                                      "info:1 files converted to " + (dir / "out.mbx") + "!"}));
  EXPECT_EQ(ReadFile(dir / "out.mbx"), std::string(120 * 1024, 'L'));
}

// --- Entries that change between the listing and the opening ---

// Replaces the second file listed when its status is shown, just before it is opened.
class ReplacingReport : public RecordingReport {
 public:
  ReplacingReport(std::string folder, std::function<void(const std::string&)> replace)
      : m_folder(std::move(folder)), m_replace(std::move(replace)) {}
  void ShowStatus(const std::string& text) override {
    RecordingReport::ShowStatus(text);
    if (calls.size() != 2) return;
    const std::string path = m_folder + "/" + Exported().back();
    ::unlink(path.c_str());
    m_replace(path);
  }

 private:
  std::string m_folder;
  std::function<void(const std::string&)> m_replace;
};

struct SwapCase {
  const char* name;
  std::function<void(const std::string&)> replace;  // puts something else at the path
  std::string text;
  friend void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }
};

class SwappedEntryTest : public testing::TestWithParam<SwapCase> {};

TEST_P(SwappedEntryTest, FailsAtOnceWithoutReadingIt) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  MakeDirectory(dir / "store");
  WriteStore(dir / "store", kThreeFiles);
  ReplacingReport report(dir / "store", GetParam().replace);
  const Outcome outcome = Export(dir / "store", dir / "out.mbx", report);
  ASSERT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.text, GetParam().text);
  EXPECT_EQ(outcome.operation, IoOperation::kOpenMessage);
  EXPECT_EQ(outcome.descriptorsAfter, outcome.descriptorsBefore);
  ASSERT_EQ(outcome.calls.size(), 2u);
  EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(kThreeFiles, {outcome.Exported().front()}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwappedEntryTest,
    testing::Values(
        // Opening a FIFO for reading would wait for a writer that never comes.
        SwapCase{"ByAFifo", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); },
                 "I/O error 6"},
        // Reading /dev/zero never ends.
        SwapCase{"ByALinkToAnEndlessDevice",
                 [](const std::string& path) { ::symlink("/dev/zero", path.c_str()); },
                 "I/O error 6"},
        SwapCase{"ByADirectory", [](const std::string& path) { ::mkdir(path.c_str(), 0755); },
                 "File access denied"},
        SwapCase{"ByALinkLoop",
                 [](const std::string& path) { ::symlink(path.c_str(), path.c_str()); },
                 "Invalid filename"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The mailbox itself in a listed entry's place ---

// Whether this process may make a mount namespace of its own and bind-mount files in it.
std::string BindMountRefusal() {
  TempDir dir;
  WriteFile(dir / "a", "a");
  WriteFile(dir / "b", "b");
  const test::ProcessResult probe = test::RunInChild([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount((dir / "a").c_str(), (dir / "b").c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("mount --bind: ") + std::strerror(errno);
    }
    return {};
  });
  return probe.exitCode == 0 ? probe.out : "the probe failed: " + probe.out;
}

// A child's own mount namespace, so that its bind mounts go when it ends.
void OwnMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    throw std::runtime_error(std::string("mount namespace: ") + std::strerror(errno));
  }
}

void BindMount(const std::string& file, const std::string& onto) {
  if (::mount(file.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    throw std::runtime_error(std::string("mount --bind: ") + std::strerror(errno));
  }
}

struct InPlaceCase {
  const char* name;
  // Puts the mailbox at `path` (which no longer exists) when the entry's status is shown, just
  // before it is opened; none: the second entry is bind-mounted before the run.
  std::function<void(const std::string& mailbox, const std::string& path)> replace;
  bool mounts;
  friend void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }
};

class MailboxInPlaceTest : public testing::TestWithParam<std::tuple<InPlaceCase, MailboxForm>> {};

// The entry was listed as a message file, but the file opened is the mailbox: it is left out as
// the listing leaves the mailbox out, instead of being copied into itself without end.
TEST_P(MailboxInPlaceTest, IsLeftOutWhenOpened) {
  const InPlaceCase& param = std::get<0>(GetParam());
  const MailboxForm form = std::get<1>(GetParam());
  if (param.mounts) {
    const std::string refusal = BindMountRefusal();
    if (!refusal.empty()) GTEST_SKIP() << "cannot bind-mount here (" << refusal << ")";
  }
  TempDir dir;
  MakeDirectory(dir / "store");
  WriteStore(dir / "store", kThreeFiles);
  const std::string mailbox = dir / "out.mbx";
  WriteFile(mailbox, "an old export\r\n");
  ReplacingReport replacing(dir / "store", [&](const std::string& path) {
    if (param.replace) param.replace(mailbox, path);
  });
  const std::vector<std::string> order = ListingOrder(dir / "store");
  const std::string inPlace = order[1];
  ProcessOptions options;
  // Should the mailbox be read into itself, it grows to this limit instead of filling the disk.
  options.fileSizeLimit = 1 << 20;
  const Outcome outcome = ExportInChild(
      dir / "store", mailbox, options,
      [&] {
        if (!param.mounts) return;
        OwnMountNamespace();
        BindMount(mailbox, dir / "store/" + inPlace);
      },
      param.mounts ? nullptr : &replacing, form);
  ASSERT_FALSE(outcome.failed) << outcome.text;
  EXPECT_EQ(outcome.Exported(), order);
  EXPECT_EQ(outcome.calls.back(), Summary(2, mailbox));
  // What the other two files give by themselves, in the same form.
  ASSERT_EQ(::unlink((dir / "store/" + inPlace).c_str()), 0);
  RecordingReport reference;
  ASSERT_FALSE(Export(dir / "store", dir / "reference.mbx", reference, form).failed);
  EXPECT_EQ(ReadFile(mailbox), ReadFile(dir / "reference.mbx"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailboxInPlaceTest,
    testing::Combine(
        testing::Values(InPlaceCase{"BySymbolicLink",
                                    [](const std::string& mailbox, const std::string& path) {
                                      ASSERT_EQ(::symlink(mailbox.c_str(), path.c_str()), 0);
                                    },
                                    false},
                        InPlaceCase{"ByHardLink",
                                    [](const std::string& mailbox, const std::string& path) {
                                      ASSERT_EQ(::link(mailbox.c_str(), path.c_str()), 0);
                                    },
                                    false},
                        InPlaceCase{"ByBindMountBeforeTheRun", {}, true}),
        testing::Values(MailboxForm::kTexts, MailboxForm::kMboxrd)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == MailboxForm::kMboxrd ? "Mboxrd" : "Texts");
    });

// A FIFO with a writer and text waiting in it gives that text to a plain read; none of it may
// reach the mailbox, whole lines or not.
TEST(ExportFaultTest, AFifoWithTextWaitingInItGivesNothing) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  MakeDirectory(dir / "store");
  WriteStore(dir / "store", kThreeFiles);
  int writer = -1;
  ReplacingReport report(dir / "store", [&writer](const std::string& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    // Read and write, so that the open waits for no reader.
    writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "x\r\ny\r\nz", 7), 7);
  });
  const Outcome outcome = Export(dir / "store", dir / "out.mbx", report);
  ::close(writer);
  ASSERT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.text, "I/O error 6");
  EXPECT_EQ(outcome.operation, IoOperation::kOpenMessage);
  ASSERT_EQ(outcome.calls.size(), 2u);
  EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(kThreeFiles, {outcome.Exported().front()}));
}

// --- Entries that are never opened ---

TEST(ExportFaultTest, DevicesAndLinksToThemAreNeverOpened) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  // If any of these were opened, reading would never end or wait for ever.
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.msg").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", (dir / "null.msg").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("fifo", (dir / "fifo-link.msg").c_str()), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "sock";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::symlink("sock", (dir / "sock-link.msg").c_str()), 0);
  MakeDirectory(dir / ".h.msg");
  WriteFile(dir / ".h.msg/x.msg", "inside a hidden folder\r\n");
  // A device node of its own needs the right to make one, which a container may not give.
  const bool node = ::mknod((dir / "x.msg").c_str(), S_IFCHR | 0644, ::makedev(1, 5)) == 0;

  RecordingReport report;
  const Outcome outcome = Export(dir.Path(), dir / "out.mbx", report);
  ::close(sock);
  EXPECT_FALSE(outcome.failed) << outcome.text;
  EXPECT_EQ(outcome.Exported(), std::vector<std::string>{"a.msg"});
  EXPECT_EQ(ReadFile(dir / "out.mbx"), "a\r\n");
  EXPECT_EQ(CountMsgFiles(dir.Path(), dir / "out.mbx"), 1);
  if (!node) GTEST_SKIP() << "no device node of its own (mknod not permitted); links checked";
}

// Entries of one folder all lie on one device, but the mailbox may lie on another, with a file
// that has the same inode number as one of the messages.
TEST(ExportFaultTest, OnlyTheMailboxItselfIsLeftOut) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  const FileIdentity message = IdentityOf(dir / "a.msg");
  ASSERT_TRUE(message.valid);
  // Another file of the same number, or of the same name (looked at closely, and still taken).
  const auto withOther = [&](std::uint64_t device, std::uint64_t inode) {
    FileIdentity identity = message;
    identity.device = device;
    identity.inode = inode;
    return identity;
  };
  for (const FileIdentity& other : {withOther(message.device + 1, message.inode),
                                    withOther(message.device, message.inode + 1)}) {
    DirSearch search(dir / "*.Msg", other);
    std::string name;
    ASSERT_TRUE(search.Next(name)) << "a message with the mailbox's inode number on another "
                                      "device, or on the same device with another, was left out";
    EXPECT_EQ(name, "a.msg");
  }
  DirSearch search(dir / "*.Msg", message);
  std::string name;
  EXPECT_FALSE(search.Next(name));
}

// --- Names ---

TEST(ExportFaultTest, OddNamesAreTakenAndShownByteForByte) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  const std::string folder = dir / "st*re &\n\xff";
  MakeDirectory(folder);
  const std::vector<std::string> names = {
      "with space.msg", "a&b.msg",    "new\nline.msg",   "\xff\xfe latin \xe9.msg",
      "tab\there.msg",  "-dash.msg",  "back\\slash.msg", "quote\"'.msg",
      "*.msg",          "?.msg",      " .msg",           "\xe2\x82\xac euro.msg",
      "trailing.msg ",  "dots...msg", "\x1b[31mred.msg"};
  Store files;
  for (std::size_t i = 0; i < names.size(); ++i) {
    files[names[i]] = "message " + std::to_string(i) + "\r\n" + names[i] + "\r\n";
  }
  WriteStore(folder, files);
  const std::string mailbox = folder + "/out &\n\xff.mbx";

  RecordingReport report;
  const Outcome outcome = Export(folder, mailbox, report);
  ASSERT_FALSE(outcome.failed) << outcome.text;
  std::vector<std::string> taken = names;
  taken.erase(std::find(taken.begin(), taken.end(), "trailing.msg "));  // does not end in .msg
  EXPECT_EQ(Sorted(outcome.Exported()), Sorted(taken));
  EXPECT_EQ(ReadFile(mailbox), ExpectedMailbox(files, outcome.Exported()));
  EXPECT_EQ(outcome.calls.back(), Summary(static_cast<int>(taken.size()), mailbox));
}

// Makes `depth` nested folders of 250-byte names below `root` one at a time, so that paths longer
// than the system takes in one name can be made; returns the deepest one's path.
std::string MakeDeepFolder(const std::string& root, int depth) {
  std::string path = root;
  int parent = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string component(250, 'd');
  for (int i = 0; i < depth && parent >= 0; ++i) {
    const int made = ::mkdirat(parent, component.c_str(), 0755);
    const int child = made == 0 ? ::openat(parent, component.c_str(), O_RDONLY | O_DIRECTORY) : -1;
    ::close(parent);
    parent = child;
    path += "/" + component;
  }
  EXPECT_GE(parent, 0) << "cannot make " << depth << " nested folders";
  if (parent >= 0) ::close(parent);
  return path;
}

TEST(ExportFaultTest, PathsLongerThan1024BytesWork) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  const std::string folder = MakeDeepFolder(dir.Path(), 5);
  const std::string name = std::string(251, 'n') + ".msg";
  const std::string mailbox = folder + "/" + std::string(251, 'm') + ".mbx";
  ASSERT_GT(folder.size() + 1 + name.size(), 1024u);
  WriteFile(folder + "/" + name, "deep\r\n");

  RecordingReport absolute;
  EXPECT_FALSE(Export(folder, mailbox, absolute).failed);
  EXPECT_EQ(absolute.calls,
            (std::vector<std::string>{"status:Exporting " + name, "beep", Summary(1, mailbox)}));
  EXPECT_EQ(ReadFile(mailbox), "deep\r\n");

  // Relative names, from a current directory whose own path is longer than 1024 bytes.
  CurrentDirectoryGuard cwd(folder);
  RecordingReport relative;
  EXPECT_FALSE(Export("", "relative.mbx", relative).failed);
  EXPECT_EQ(relative.calls.back(), Summary(1, "relative.mbx"));
  EXPECT_EQ(ReadFile(folder + "/relative.mbx"), "deep\r\n");
}

TEST(ExportFaultTest, AMailboxNameTooLongForTheSystemFailsAndNothingIsWritten) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  const std::string folder = MakeDeepFolder(dir.Path(), 17);
  const std::string mailbox = folder + "/out.mbx";
  ASSERT_GT(mailbox.size(), 4096u);
  RecordingReport report;
  const Outcome outcome = Export(dir.Path(), mailbox, report);
  ASSERT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.text, "Invalid filename");
  EXPECT_EQ(outcome.operation, IoOperation::kCreateMailbox);
  EXPECT_EQ(outcome.path, mailbox);
  EXPECT_TRUE(outcome.calls.empty());
  // Not written under a shortened name either: the tree holds nothing but its folders.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
    if (entry.path().filename() != "a.msg") {
      EXPECT_TRUE(entry.is_directory()) << entry.path().string().substr(0, 200);
    }
  }
}

// --- Files that change while they are read ---

// Numbered lines of CR LF, so that every prefix of the file is a different text.
std::string NumberedLines(int count, const std::string& tag) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += tag + std::to_string(1000 + i) + "\r\n";
  return bytes;
}

// Whether `got` is what a reader may give that read `before` up to some offset k, when the file
// became `after`, and then read on to its end: the text of before[0, k) + after[k, ...).
bool IsTextOfSomeMix(const std::string& got, const std::string& before, const std::string& after,
                     const std::function<std::string(const std::string&)>& text) {
  for (std::size_t k = 0; k <= before.size(); ++k) {
    if (text(before.substr(0, k) + (k < after.size() ? after.substr(k) : "")) == got) return true;
  }
  return false;
}

struct ChangeCase {
  const char* name;
  std::string after;  // the file's bytes once it has changed
  friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
};

const std::string kBefore = NumberedLines(60, "line ");

class ChangingFileTest : public testing::TestWithParam<ChangeCase> {};

// Rewrites a file in place once, as another program writing to it would: the same file, other
// bytes, another length.
class FileChanger {
 public:
  FileChanger(std::string path, std::string after)
      : m_path(std::move(path)), m_after(std::move(after)) {}
  void ChangeOnce() {
    if (std::exchange(m_changed, true)) return;
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, m_after.data(), m_after.size()), static_cast<ssize_t>(m_after.size()));
    ::close(fd);
  }

 private:
  std::string m_path;
  std::string m_after;
  bool m_changed = false;
};

// Changes the file on the first call, while the reader is in the middle of it.
class ChangingSink : public TextSink {
 public:
  explicit ChangingSink(FileChanger& changer) : m_changer(changer) {}
  bool Put(const char* data, std::size_t size) override {
    m_changer.ChangeOnce();
    bytes.append(data, size);
    return true;
  }
  std::string bytes;

 private:
  FileChanger& m_changer;
};

TEST_P(ChangingFileTest, TheReaderEndsWithWhatItSaw) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  const std::string path = dir / "changing.msg";
  const auto linesText = [](const std::string& bytes) {
    std::string text;
    for (const std::string& line : reference::Lines(bytes)) text += line + "\r\n";
    return text;
  };
  for (const std::size_t bufferSize : {1u, 7u, 24u, 100u, 4096u}) {
    SCOPED_TRACE("buffer size " + std::to_string(bufferSize));
    WriteFile(path, kBefore);
    MsgLineReader copier(bufferSize);
    copier.Open(path);
    FileChanger changer(path, GetParam().after);
    ChangingSink sink(changer);
    copier.CopyText(sink);
    copier.Close();
    EXPECT_TRUE(IsTextOfSomeMix(sink.bytes, kBefore, GetParam().after, reference::MailboxText))
        << sink.bytes.size() << " bytes: " << sink.bytes.substr(0, 200);

    // The line API, the file changed after the first line.
    WriteFile(path, kBefore);
    MsgLineReader reader(bufferSize);
    reader.Open(path);
    std::string lines;
    FileChanger lineChanger(path, GetParam().after);
    while (!reader.AtEnd()) {
      lines += reader.ReadLine() + "\r\n";
      lineChanger.ChangeOnce();
    }
    reader.Close();
    EXPECT_TRUE(IsTextOfSomeMix(lines, kBefore, GetParam().after, linesText))
        << lines.size() << " bytes: " << lines.substr(0, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangingFileTest,
    testing::Values(ChangeCase{"ShrinksToNothing", ""},
                    ChangeCase{"ShrinksMidLine", kBefore.substr(0, 25)},
                    ChangeCase{"Grows", kBefore + NumberedLines(60, "more ")},
                    ChangeCase{"GrowsAnEndMarkAndABoundary", kBefore + "tail\r" +
                                                                 std::string(kBoundaryMarker) +
                                                                 "\r\njunk\x1a" + "after"},
                    ChangeCase{"IsRewrittenWithOtherBytes", NumberedLines(90, "LINE\r")}),
    [](const auto& info) { return std::string(info.param.name); });

// The export of a file that another process keeps cutting and refilling: every run ends, and
// takes the file.
TEST(ExportFaultTest, AFileChangedByAnotherProcessWhileExported) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  MakeDirectory(dir / "store");
  const std::string path = dir / "store/busy.msg";
  const std::string full = NumberedLines(40000, "line ");  // about 440 KB
  WriteFile(path, full);
  const std::string stopPath = dir / "stop";
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::alarm(10);
    for (std::size_t round = 0; ::access(stopPath.c_str(), F_OK) != 0; ++round) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) ::_exit(1);
      const std::size_t size = (round * 7919) % full.size();
      ::ftruncate(fd, static_cast<off_t>(size));
      ssize_t ignored = ::pwrite(fd, full.data() + size, full.size() - size, size);
      (void)ignored;
      ::close(fd);
    }
    ::_exit(0);
  }
  for (int run = 0; run < 20; ++run) {
    RecordingReport report;
    const Outcome outcome = Export(dir / "store", dir / "out.mbx", report);
    EXPECT_FALSE(outcome.failed) << outcome.text;
    EXPECT_EQ(outcome.calls.back(), Summary(1, dir / "out.mbx"));
    EXPECT_EQ(outcome.descriptorsAfter, outcome.descriptorsBefore);
    EXPECT_LE(ReadFile(dir / "out.mbx").size(), full.size() + 2);
  }
  WriteFile(stopPath, "");
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// --- Folders that cannot be listed ---

struct ListingCase {
  const char* name;
  // Makes `dir/store` (holding a.msg) one that cannot be listed; returns the folder text.
  std::function<std::string(const TempDir&)> prepare;
  std::string text;  // the failure's
  friend void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }
};

class ListingFailureTest : public testing::TestWithParam<ListingCase> {};

// Only a folder that is not there lists nothing; any other failure is no empty folder.
TEST_P(ListingFailureTest, EndsTheRunAsAnIoFailure) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  MakeDirectory(dir / "store");
  WriteFile(dir / "store/a.msg", "a\r\n");
  const std::string folder = GetParam().prepare(dir);
  RecordingReport report;
  const Outcome outcome = Export(folder, dir / "out.mbx", report);
  ASSERT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.text, GetParam().text);
  EXPECT_EQ(outcome.operation, IoOperation::kListFolder);
  EXPECT_EQ(outcome.path, folder);
  EXPECT_TRUE(outcome.calls.empty());
  EXPECT_EQ(outcome.descriptorsAfter, outcome.descriptorsBefore);
  EXPECT_THROW(RequireListableFolder(folder + "/*.Msg"), IoFailure);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListingFailureTest,
                         testing::Values(ListingCase{"ALoopOfLinks",
                                                     [](const TempDir& dir) {
                                                       ::symlink("loop", (dir / "loop").c_str());
                                                       return dir / "loop";
                                                     },
                                                     "Invalid filename"},
                                         ListingCase{"ANameTooLong",
                                                     [](const TempDir& dir) {
                                                       return dir / std::string(300, 'n');
                                                     },
                                                     "Invalid filename"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExportFaultTest, TooManyOpenFilesToListTheFolderIsAnIoFailure) {
#ifdef __SANITIZE_ADDRESS__
  // Their runtime needs descriptors of its own to check memory (a pipe), and reports nonsense
  // without one.
  GTEST_SKIP() << "not with the sanitizers";
#endif
  TempDir dir;
  MakeDirectory(dir / "store");
  WriteFile(dir / "store/a.msg", "a\r\n");
  const Outcome outcome = ExportInChild(dir / "store", dir / "out.mbx", {}, [] {
    // Room for the mailbox, not for the listing as well: every descriptor but one is taken.
    const auto open = static_cast<rlim_t>(test::OpenDescriptorCount());
    const rlimit limit{open + 16, open + 16};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("setrlimit");
    int last = -1;
    for (int fd; (fd = ::dup(0)) >= 0;) last = fd;
    ::close(last);
  });
  ASSERT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.text, "Too many open files");
  EXPECT_EQ(outcome.operation, IoOperation::kListFolder);
  EXPECT_EQ(outcome.path, dir / "store");
}

TEST(ExportFaultTest, AFolderThatIsNotThereListsNothing) {
  TempDir dir;
  WriteFile(dir / "file", "not a folder");
  for (const std::string& folder : {dir / "missing", dir / "file", dir / "missing/deeper"}) {
    RecordingReport report;
    const Outcome outcome = Export(folder, dir / "out.mbx", report);
    EXPECT_FALSE(outcome.failed) << folder << ": " << outcome.text;
    EXPECT_EQ(outcome.calls, (std::vector<std::string>{"beep", Summary(0, dir / "out.mbx")}));
  }
}

// --- Opening the listed files ---

// Longer than the system takes for one path with the name, though the folder alone is not.
TEST(ExportFaultTest, AFileInAFolderOfAlmostTheLongestPathOpens) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  std::string folder = dir.Path();
  while (folder.size() + 201 < 3991) {
    folder += "/" + std::string(200, 'd');
    MakeDirectory(folder);
  }
  folder += "/" + std::string(3991 - folder.size() - 1, 'e');
  MakeDirectory(folder);
  ASSERT_EQ(folder.size(), 3991u);
  const std::string name = std::string(240, 'n') + ".msg";
  // Written from inside: the whole path is too long for the system.
  {
    CurrentDirectoryGuard cwd(folder);
    WriteFile(name, "deep\r\n");
  }
  RecordingReport report;
  const Outcome outcome = Export(folder, dir / "out.mbx", report);
  EXPECT_FALSE(outcome.failed) << outcome.text << " " << outcome.path;
  EXPECT_EQ(outcome.calls, (std::vector<std::string>{"status:Exporting " + name, "beep",
                                                     Summary(1, dir / "out.mbx")}));
  EXPECT_EQ(ReadFile(dir / "out.mbx"), "deep\r\n");
}

// Renames the folder when the first file's status is shown, and puts another folder of the same
// files under the old name.
class RenamingReport : public RecordingReport {
 public:
  explicit RenamingReport(const TempDir& dir) : m_dir(dir) {}
  void ShowStatus(const std::string& text) override {
    RecordingReport::ShowStatus(text);
    if (calls.size() != 1) return;
    ASSERT_EQ(::rename((m_dir / "store").c_str(), (m_dir / "moved").c_str()), 0);
    MakeDirectory(m_dir / "store");
    for (const char* name : {"a.msg", "b.msg", "c.msg"}) {
      WriteFile(m_dir / "store/" + name, "the other folder's\r\n");
    }
  }

 private:
  const TempDir& m_dir;
};

TEST(ExportFaultTest, AFolderRenamedDuringTheRunIsReadToTheEnd) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  MakeDirectory(dir / "store");
  WriteStore(dir / "store", kThreeFiles);
  RenamingReport report(dir);
  const Outcome outcome = Export(dir / "store", dir / "out.mbx", report);
  ASSERT_FALSE(outcome.failed) << outcome.text;
  EXPECT_EQ(Sorted(outcome.Exported()), (std::vector<std::string>{"a.msg", "b.msg", "c.msg"}));
  EXPECT_EQ(ReadFile(dir / "out.mbx"), test::ExpectedMailbox(kThreeFiles, outcome.Exported()));
}

// --- The mailbox: its mode, the umask, and another run at the same time ---

struct ModeCase {
  const char* name;
  mode_t mode;
  bool asNobody;       // the run (else root)
  bool ownedByNobody;  // the mailbox (else root's)
  std::string text;    // the failure's; empty: the mailbox is written
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

class MailboxModeTest : public testing::TestWithParam<ModeCase> {};

// An existing mailbox is read-only when no one may write it by its mode; then even root is
// refused. Otherwise the system decides whether the user may write it.
TEST_P(MailboxModeTest, IsWrittenUnlessReadOnlyOrNotWritableForTheUser) {
  if (!test::CanRunAsNobody()) GTEST_SKIP() << "needs root, to run the export as root and nobody";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  MakeDirectory(dir / "store");
  WriteStore(dir / "store", kThreeFiles);
  const std::string mailbox = dir / "out.mbx";
  WriteFile(mailbox, "an old export\r\n");
  if (GetParam().ownedByNobody) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_EQ(::chown(mailbox.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  ASSERT_EQ(::chmod(mailbox.c_str(), GetParam().mode), 0);
  ProcessOptions options;
  options.asNobody = GetParam().asNobody;
  const Outcome outcome = ExportInChild(dir / "store", mailbox, options);
  struct stat st;
  ASSERT_EQ(::stat(mailbox.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, GetParam().mode) << "the mode was changed";
  if (GetParam().text.empty()) {
    EXPECT_FALSE(outcome.failed) << outcome.text;
    EXPECT_EQ(ReadFile(mailbox), test::ExpectedMailbox(kThreeFiles, outcome.Exported()));
  } else {
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.text, GetParam().text);
    EXPECT_EQ(outcome.operation, IoOperation::kCreateMailbox);
    EXPECT_EQ(ReadFile(mailbox), "an old export\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MailboxModeTest,
    testing::Values(ModeCase{"Root0464", 0464, false, false, ""},
                    ModeCase{"Root0644", 0644, false, false, ""},
                    ModeCase{"Root0444", 0444, false, false, "File access denied"},
                    ModeCase{"Root0200", 0200, false, false, ""},
                    ModeCase{"Root0000", 0000, false, false, "File access denied"},
                    ModeCase{"NobodysOwn0464", 0464, true, true, "File access denied"},
                    ModeCase{"NobodysOwn0644", 0644, true, true, ""},
                    ModeCase{"NobodysOwn0444", 0444, true, true, "File access denied"},
                    // Write-only, as `cat >` writes it.
                    ModeCase{"NobodysOwn0200", 0200, true, true, ""},
                    ModeCase{"RootsAsNobody0464", 0464, true, false, "File access denied"},
                    ModeCase{"RootsAsNobody0644", 0644, true, false, "File access denied"},
                    ModeCase{"RootsAsNobody0444", 0444, true, false, "File access denied"},
                    ModeCase{"RootsAsNobody0666", 0666, true, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class UmaskTest : public testing::TestWithParam<mode_t> {};

// The mailbox a run creates is written whatever mode the umask gives it; it is refused only by
// a later run, as a file that was read-only before.
TEST_P(UmaskTest, TheNewMailboxIsWrittenWhateverItsMode) {
  TempDir dir;
  MakeDirectory(dir / "store");
  WriteStore(dir / "store", kThreeFiles);
  const std::string mailbox = dir / "out.mbx";
  const mode_t mask = GetParam();
  const Outcome first = ExportInChild(dir / "store", mailbox, {}, [mask] { ::umask(mask); });
  ASSERT_FALSE(first.failed) << first.text;
  EXPECT_EQ(first.calls.back(), Summary(3, mailbox));
  const std::string text = test::ExpectedMailbox(kThreeFiles, first.Exported());
  EXPECT_EQ(ReadFile(mailbox), text);
  struct stat st;
  ASSERT_EQ(::stat(mailbox.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  const Outcome second = ExportInChild(dir / "store", mailbox, {}, [mask] { ::umask(mask); });
  EXPECT_TRUE(second.failed);
  EXPECT_EQ(second.text, "File access denied");
  EXPECT_EQ(ReadFile(mailbox), text);
}

INSTANTIATE_TEST_SUITE_P(Masks, UmaskTest, testing::Values(0222, 0277, 0777), [](const auto& info) {
  return "Umask0" + std::to_string(info.param / 64) + std::to_string(info.param / 8 % 8) +
         std::to_string(info.param % 8);
});

// Starts another export into the same mailbox when this one has written its first file.
class SecondRunReport : public RecordingReport {
 public:
  SecondRunReport(std::string folder, std::string mailbox)
      : m_folder(std::move(folder)), m_mailbox(std::move(mailbox)) {}
  void ShowStatus(const std::string& text) override {
    RecordingReport::ShowStatus(text);
    if (calls.size() != 2) return;
    RecordingReport inner;
    second = Export(m_folder, m_mailbox, inner);
  }
  Outcome second;

 private:
  std::string m_folder;
  std::string m_mailbox;
};

TEST(ExportFaultTest, ASecondRunIntoTheSameMailboxFailsAtOnce) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  MakeDirectory(dir / "store");
  MakeDirectory(dir / "other");
  const Store files = {{"1.msg", std::string(300000, '1') + "\r\n"},
                       {"2.msg", std::string(300000, '2') + "\r\n"}};
  WriteStore(dir / "store", files);
  WriteFile(dir / "other/x.msg", "the other run's\r\n");
  const std::string mailbox = dir / "out.mbx";
  WriteFile(mailbox, "an old export\r\n");
  SecondRunReport report(dir / "other", mailbox);
  const Outcome first = Export(dir / "store", mailbox, report);
  ASSERT_FALSE(first.failed) << first.text;
  EXPECT_TRUE(report.second.failed);
  EXPECT_EQ(report.second.text, "File in use");
  EXPECT_EQ(report.second.operation, IoOperation::kCreateMailbox);
  EXPECT_TRUE(report.second.calls.empty());
  EXPECT_EQ(ReadFile(mailbox), test::ExpectedMailbox(files, first.Exported()));
  // Released at the end of the run.
  RecordingReport again;
  EXPECT_FALSE(Export(dir / "other", mailbox, again).failed);
}

// --- Files opened ahead of their turn ---

// The stores of ManyFiles hold more files than the export holds open ahead of its turn.

// Each test of the read-ahead runs in both of its ways: as in the cache, where one thread opens
// ahead and the caller opens the entries it comes to first, and as from the disk, where every
// thread opens ahead.
class ReadAheadWays : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ReadAheadAsIfFromTheDisk(GetParam()); }
  void TearDown() override { ReadAheadAsIfFromTheDisk(false); }
};

std::string NameOfWay(const testing::TestParamInfo<bool>& info) {
  return info.param ? "FromTheDisk" : "InTheCache";
}

// Waits (at most the time bound) until the process has `path` open: the read-ahead has opened it.
bool WaitUntilOpen(const std::string& path) {
  for (unsigned i = 0; i < kBoundSeconds * 100; ++i) {
    if (test::OpenInProcess({path})[0]) return true;
    ::usleep(10000);
  }
  return false;
}

using ReadAheadFaultTest = ReadAheadWays;

TEST_P(ReadAheadFaultTest, AFileThatCannotBeOpenedWhileOthersAreOpenAheadFailsAtItsOwnTurn) {
  if (!test::CanRunAsNobody()) GTEST_SKIP() << "needs root, to run the export as nobody";
  TempDir dir;
  MakeDirectory(dir / "store");
  const Store files = ManyFiles(300);
  WriteStore(dir / "store", files);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const std::vector<std::string> order = test::ListingOrder(dir / "store");
  // Opened ahead long before its turn, while the files before it are held open.
  const std::string failing = order[40];
  ASSERT_EQ(::chmod((dir / "store/" + failing).c_str(), 0), 0);
  ProcessOptions options;
  options.asNobody = true;
  const Outcome outcome = ExportInChild(dir / "store", dir / "out.mbx", options);
  ASSERT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.text, "File access denied");
  EXPECT_EQ(outcome.operation, IoOperation::kOpenMessage);
  EXPECT_EQ(outcome.path, dir / "store/" + failing);
  EXPECT_EQ(outcome.Exported(), FirstOf(order, 41));
  EXPECT_EQ(outcome.calls.size(), 41u) << "a report after the failure";
  EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, FirstOf(order, 40)));
  EXPECT_EQ(outcome.descriptorsAfter, outcome.descriptorsBefore) << "a file opened ahead is open";
}

// Ends the run by an exception from the report once files are open ahead.
class ThrowingReport : public RecordingReport {
 public:
  explicit ThrowingReport(std::string awaited) : m_awaited(std::move(awaited)) {}
  void ShowStatus(const std::string& text) override {
    RecordingReport::ShowStatus(text);
    if (calls.size() != 2) return;
    openAhead = WaitUntilOpen(m_awaited);
    throw IoFailure(5, "the user's end");
  }
  bool openAhead = false;

 private:
  std::string m_awaited;
};

TEST_P(ReadAheadFaultTest, ARunEndedEarlyClosesEveryFileOpenedAhead) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  MakeDirectory(dir / "store");
  const Store files = ManyFiles(300);
  WriteStore(dir / "store", files);
  const std::vector<std::string> order = test::ListingOrder(dir / "store");

  ThrowingReport report(dir / "store/" + order[20]);
  const Outcome ended = Export(dir / "store", dir / "out.mbx", report);
  ASSERT_TRUE(report.openAhead) << "no file was opened ahead";
  EXPECT_EQ(ended.text, "the user's end");
  EXPECT_EQ(ended.descriptorsAfter, ended.descriptorsBefore);
  EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, FirstOf(order, 1)));

  // A file-size limit inside the fifth file: a short write, then the next write is refused.
  const std::size_t limit = ExpectedMailbox(files, FirstOf(order, 4)).size() + 3;
  ProcessOptions options;
  options.fileSizeLimit = static_cast<long>(limit);
  const Outcome limited = ExportInChild(dir / "store", dir / "out.mbx", options);
  EXPECT_EQ(limited.text, "I/O error 27");
  EXPECT_EQ(limited.Exported(), FirstOf(order, 6));
  EXPECT_EQ(limited.descriptorsAfter, limited.descriptorsBefore);
  EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, order).substr(0, limit));
}

// Takes every descriptor left at the first status of a file that is not open yet while a later
// one is (the read-ahead holds it), and keeps them to the end: that file's open at its turn finds
// none unless the files held ahead give theirs back.
class DescriptorTakingReport : public RecordingReport {
 public:
  explicit DescriptorTakingReport(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
  ~DescriptorTakingReport() override {
    for (const int fd : m_taken) ::close(fd);
  }
  void ShowStatus(const std::string& text) override {
    RecordingReport::ShowStatus(text);
    if (!m_taken.empty()) return;
    const std::size_t turn = calls.size() - 1;
    const std::vector<bool> open = test::OpenInProcess(m_paths);
    if (open[turn] ||
        std::find(open.begin() + static_cast<long>(turn), open.end(), true) == open.end()) {
      return;
    }
    for (int fd; (fd = ::dup(0)) >= 0;) m_taken.push_back(fd);
  }
  bool Taken() const { return !m_taken.empty(); }

 private:
  std::vector<std::string> m_paths;
  std::vector<int> m_taken;
};

// What the run needs of descriptors is what it needed before: the files held ahead give theirs
// back when the process has none left for a file opened at its turn.
TEST_P(ReadAheadFaultTest, AProcessWithoutDescriptorsToSpareExportsEveryFile) {
#ifdef __SANITIZE_ADDRESS__
  // Their runtime needs descriptors of its own to check memory (a pipe), and reports nonsense
  // without one.
  GTEST_SKIP() << "not with the sanitizers";
#endif
  TempDir dir;
  MakeDirectory(dir / "store");
  const Store files = ManyFiles(400);
  WriteStore(dir / "store", files);
  const std::string mailbox = dir / "out.mbx";
  const test::ProcessResult result = test::RunInChild([&] {
    // Few enough that some files are listed ahead but not held open.
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("setrlimit");
    std::vector<std::string> paths;
    for (const std::string& name : test::ListingOrder(dir / "store")) {
      paths.push_back(dir / "store/" + name);
    }
    DescriptorTakingReport report(paths);
    ExportMsgFolder(dir / "store", mailbox, report);
    if (!report.Taken()) throw std::runtime_error("no file held ahead while one came at its turn");
    return report.calls.back();
  });
  ASSERT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.out, Summary(400, mailbox));
  EXPECT_EQ(ReadFile(mailbox), ExpectedMailbox(files, test::ListingOrder(dir / "store")));

  // Fewer descriptors than the run needs: as before, the run fails at the file it cannot open.
  const Outcome outcome = ExportInChild(dir / "store", mailbox, {}, [] {
    const auto open = static_cast<rlim_t>(test::OpenDescriptorCount());
    const rlimit limit{open + 16, open + 16};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("setrlimit");
    // Room for the mailbox and the listing, not for a message file.
    std::vector<int> taken;
    for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);
    ::close(taken.back());
    ::close(taken[taken.size() - 2]);
  });
  ASSERT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.text, "Too many open files");
  EXPECT_EQ(outcome.operation, IoOperation::kOpenMessage);
  EXPECT_EQ(outcome.calls.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, ReadAheadFaultTest, testing::Bool(), NameOfWay);

struct AheadChangeCase {
  const char* name;
  // Changes the file at `path`, which the run has opened ahead of its turn.
  std::function<void(const std::string& path)> change;
  std::string text;  // what the file gives at its turn; empty: it fails to open then
  std::string failure;
  friend void PrintTo(const AheadChangeCase& c, std::ostream* os) { *os << c.name; }
};

// Changes the fifth file listed when the first status is shown, once it is open ahead.
class AheadChangingReport : public RecordingReport {
 public:
  AheadChangingReport(std::string path, std::function<void(const std::string&)> change)
      : m_path(std::move(path)), m_change(std::move(change)) {}
  void ShowStatus(const std::string& text) override {
    RecordingReport::ShowStatus(text);
    if (calls.size() != 1) return;
    openAhead = WaitUntilOpen(m_path);
    m_change(m_path);
  }
  bool openAhead = false;

 private:
  std::string m_path;
  std::function<void(const std::string&)> m_change;
};

// A case, in each way of the read-ahead, in a store listed whole before the change (its last
// turns look at each name) and in one still being listed then (where a watch tells the changes).
class ChangedAheadTest
    : public testing::TestWithParam<std::tuple<AheadChangeCase, bool, std::size_t>> {
 protected:
  void SetUp() override { ReadAheadAsIfFromTheDisk(std::get<1>(GetParam())); }
  void TearDown() override { ReadAheadAsIfFromTheDisk(false); }
  const AheadChangeCase& Case() const { return std::get<0>(GetParam()); }
  std::size_t Files() const { return std::get<2>(GetParam()); }
};

// The file as it is at its turn, as when each file was opened only then.
TEST_P(ChangedAheadTest, TheTurnTakesTheFileAsItIsThen) {
  const TimeBound bound(kBoundSeconds);
  TempDir dir;
  MakeDirectory(dir / "store");
  Store files = ManyFiles(Files());
  WriteStore(dir / "store", files);
  const std::vector<std::string> order = test::ListingOrder(dir / "store");
  const std::string changed = order[4];
  AheadChangingReport report(dir / "store/" + changed, Case().change);
  const Outcome outcome = Export(dir / "store", dir / "out.mbx", report);
  ASSERT_TRUE(report.openAhead) << "the fifth file was not opened ahead";
  EXPECT_EQ(outcome.descriptorsAfter, outcome.descriptorsBefore);
  if (Case().text.empty()) {
    ASSERT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.text, Case().failure);
    EXPECT_EQ(outcome.operation, IoOperation::kOpenMessage);
    EXPECT_EQ(outcome.Exported(), FirstOf(order, 5));
    EXPECT_EQ(outcome.calls.size(), 5u);
    EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, FirstOf(order, 4)));
    return;
  }
  ASSERT_FALSE(outcome.failed) << outcome.text;
  files[changed] = Case().text;
  EXPECT_EQ(outcome.Exported(), order);
  EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, order));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedAheadTest,
    testing::Combine(
        testing::Values(
            AheadChangeCase{"RewrittenInPlace",
                            [](const std::string& path) { WriteFile(path, "rewritten\r\n"); },
                            "rewritten\r\n", ""},
            AheadChangeCase{"ReplacedByAnotherFile",
                            [](const std::string& path) {
                              WriteFile(path + ".new", "another file\r\n");
                              ::rename((path + ".new").c_str(), path.c_str());
                            },
                            "another file\r\n", ""},
            AheadChangeCase{"Removed", [](const std::string& path) { ::unlink(path.c_str()); }, "",
                            "File not found"},
            AheadChangeCase{"ReplacedByAFifo",
                            [](const std::string& path) {
                              ::unlink(path.c_str());
                              ::mkfifo(path.c_str(), 0644);
                            },
                            "", "I/O error 6"}),
        testing::Bool(),
        // More than the read-ahead lists ahead (256): the listing goes on at the fifth turn.
        testing::Values(std::size_t{20}, std::size_t{300})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             NameOfWay({std::get<1>(info.param), info.index}) +
             (std::get<2>(info.param) > 20 ? "WhileListing" : "");
    });

}  // namespace
}  // namespace msg2mbx
