// The files read ahead of their turns on Windows: what the export and other programs see is what
// they saw when each file was opened only at its turn.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "export_msg_folder.h"
#include "io_failure.h"
#include "test_support.h"

namespace msg2mbx {
namespace {

using test::ExpectedMailbox;
using test::FailedExport;
using test::FirstOf;
using test::MakeDirectory;
using test::ManyFiles;
using test::ReadFile;
using test::RecordingReport;
using test::Store;
using test::TempDir;
using test::WindowsPath;
using test::WriteFile;
using test::WriteStore;

// An open handle of another program's, closed at the end of the scope.
class OtherProgram {
 public:
  OtherProgram(const std::string& path, DWORD access, DWORD share)
      : m_handle(::CreateFileW(WindowsPath(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OtherProgram() {
    if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  bool Opened() const { return m_handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE m_handle;
};

// Whether another program may now open every file in `folder` for itself alone: no handle of the
// run's is open on any of them.
bool EachOpensExclusively(const std::string& folder, const std::vector<std::string>& names) {
  return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
    return OtherProgram(folder + "\\" + name, GENERIC_READ | GENERIC_WRITE, 0).Opened();
  });
}

// At the status of file `turn` (1 for the first), waits long enough for the read-ahead to go far
// beyond it, notes the threads the run has started, then calls `act`.
class PausingReport : public RecordingReport {
 public:
  PausingReport(std::size_t turn, std::function<void()> act)
      : m_turn(turn), m_act(std::move(act)), m_before(test::ThreadsOfProcess()) {}
  void ShowStatus(const std::string& text) override {
    RecordingReport::ShowStatus(text);
    if (calls.size() != m_turn) return;
    ::Sleep(300);
    for (const unsigned long thread : test::ThreadsOfProcess()) {
      if (std::find(m_before.begin(), m_before.end(), thread) == m_before.end()) {
        runThreads.push_back(thread);
      }
    }
    m_act();
  }
  // Whether a thread the run had started is still there.
  bool RunThreadLeft() const {
    const std::vector<unsigned long> now = test::ThreadsOfProcess();
    return std::any_of(runThreads.begin(), runThreads.end(), [&](unsigned long thread) {
      return std::find(now.begin(), now.end(), thread) != now.end();
    });
  }
  std::vector<unsigned long> runThreads;

 private:
  std::size_t m_turn;
  std::function<void()> m_act;
  std::vector<unsigned long> m_before;
};

// The 41st file is open for another program alone: the read-ahead cannot open it, the 40 before
// it are exported, and its turn fails as it did.
TEST(Win32ReadAheadTest, AFileThatCannotBeOpenedAheadFailsAtItsOwnTurn) {
  TempDir dir;
  MakeDirectory(dir / "store");
  const Store files = ManyFiles(300);
  WriteStore(dir / "store", files);
  const std::vector<std::string> order = test::ListingOrder(dir / "store");
  const std::string failing = order[40];
  std::optional<OtherProgram> holder;
  holder.emplace(dir / "store/" + failing, GENERIC_READ, 0);
  ASSERT_TRUE(holder->Opened());
  PausingReport report(1, [] {});
  const IoFailure failure = FailedExport(dir / "store", dir / "out.mbx", report);
  EXPECT_FALSE(report.runThreads.empty()) << "nothing ran ahead of the export";
  EXPECT_EQ(failure.Code(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(failure.Operation(), IoOperation::kOpenMessage);
  EXPECT_EQ(failure.Path(), dir / "store/" + failing);
  EXPECT_EQ(report.Exported(), FirstOf(order, 41));
  EXPECT_EQ(report.calls.size(), 41u) << "a report after the failure";
  EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, FirstOf(order, 40)));
  EXPECT_FALSE(report.RunThreadLeft());
  holder.reset();
  EXPECT_TRUE(EachOpensExclusively(dir / "store", order)) << "a file read ahead is still open";
}

// A run ended by an exception from the report, while the read-ahead is far ahead, leaves no
// thread behind and no file open.
TEST(Win32ReadAheadTest, ARunEndedEarlyLeavesNoFileOpenAndNoThread) {
  TempDir dir;
  MakeDirectory(dir / "store");
  const Store files = ManyFiles(300);
  WriteStore(dir / "store", files);
  const std::vector<std::string> order = test::ListingOrder(dir / "store");
  PausingReport report(2, [] { throw IoFailure(5, "the user's end"); });
  const IoFailure ended = FailedExport(dir / "store", dir / "out.mbx", report);
  EXPECT_EQ(ended.Text(), "the user's end");
  EXPECT_FALSE(report.runThreads.empty()) << "nothing ran ahead of the export";
  EXPECT_FALSE(report.RunThreadLeft());
  EXPECT_TRUE(EachOpensExclusively(dir / "store", order)) << "a file read ahead is still open";
  EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, FirstOf(order, 1)));
}

struct AheadChangeCase {
  const char* name;
  // Changes the file at `path`, which the run has read ahead of its turn; false when the system
  // refused the change.
  std::function<bool(const std::string& path)> change;
  std::string text;  // what the file gives at its turn; empty: it fails to open then
  DWORD failure;
  friend void PrintTo(const AheadChangeCase& c, std::ostream* os) { *os << c.name; }
};

bool Rewrite(const std::string& path, const std::string& bytes) {
  // As an editor saves in place: shared for reading only.
  const HANDLE file = ::CreateFileW(WindowsPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool written =
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
      put == bytes.size();
  return ::CloseHandle(file) && written;
}

const AheadChangeCase kAheadChanges[] = {
    {"RewrittenInPlace", [](const std::string& path) { return Rewrite(path, "rewritten\r\n"); },
     "rewritten\r\n", 0},
    {"ReplacedByAnotherFile",
     [](const std::string& path) {
       WriteFile(path + ".new", "another file\r\n");
       return ::MoveFileExW(WindowsPath(path + ".new").c_str(), WindowsPath(path).c_str(),
                            MOVEFILE_REPLACE_EXISTING) != 0;
     },
     "another file\r\n", 0},
    {"RenamedAway",
     [](const std::string& path) {
       return ::MoveFileW(WindowsPath(path).c_str(), WindowsPath(path + ".away").c_str()) != 0;
     },
     "", ERROR_FILE_NOT_FOUND},
    {"Removed",
     [](const std::string& path) { return ::DeleteFileW(WindowsPath(path).c_str()) != 0; }, "",
     ERROR_FILE_NOT_FOUND},
    {"ReplacedByAFolder",
     [](const std::string& path) {
       return ::DeleteFileW(WindowsPath(path).c_str()) &&
              ::CreateDirectoryW(WindowsPath(path).c_str(), nullptr);
     },
     "", ERROR_ACCESS_DENIED},
};

class ChangedAheadTest : public testing::TestWithParam<AheadChangeCase> {};

// The change is allowed as when nothing was read ahead, and the turn takes the file as it is then.
TEST_P(ChangedAheadTest, IsAllowedAndTheTurnTakesTheFileAsItIsThen) {
  TempDir dir;
  MakeDirectory(dir / "store");
  Store files = ManyFiles(20);
  WriteStore(dir / "store", files);
  const std::vector<std::string> order = test::ListingOrder(dir / "store");
  const std::string changed = order[4];
  bool allowed = false;
  PausingReport report(1, [&] { allowed = GetParam().change(dir / "store/" + changed); });
  if (GetParam().text.empty()) {
    const IoFailure failure = FailedExport(dir / "store", dir / "out.mbx", report);
    ASSERT_TRUE(allowed) << ::GetLastError();
    EXPECT_EQ(failure.Code(), static_cast<int>(GetParam().failure));
    EXPECT_EQ(failure.Operation(), IoOperation::kOpenMessage);
    EXPECT_EQ(failure.Path(), dir / "store/" + changed);
    EXPECT_EQ(report.Exported(), FirstOf(order, 5));
    EXPECT_EQ(report.calls.size(), 5u);
    EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, FirstOf(order, 4)));
  } else {
    ExportMsgFolder(dir / "store", dir / "out.mbx", report);
    ASSERT_TRUE(allowed) << ::GetLastError();
    files[changed] = GetParam().text;
    EXPECT_EQ(report.Exported(), order);
    EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, order));
  }
  EXPECT_FALSE(report.RunThreadLeft());
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedAheadTest, testing::ValuesIn(kAheadChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace msg2mbx
