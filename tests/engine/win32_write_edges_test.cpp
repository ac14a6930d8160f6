// The export through the Windows file layer with a mailbox that fills up at every edge, as the
// edge tests do in memory: WriteFile is replaced through the program's import table by one that
// takes what fits and then refuses, or refuses any write that does not fit whole, with the code
// of a full disk, so that what the layer makes of a refusal is in what is compared.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "export_msg_folder.h"
#include "fault_model.h"
#include "io_failure.h"
#include "test_support.h"

// The import table's slot for WriteFile, through which the file layer calls it.
extern "C" void* __imp_WriteFile;

namespace msg2mbx {
namespace {

using test::FullMailbox;
using test::MailboxLimit;
using test::MemoryMessage;
using test::RunOutcome;

using WriteFileFunction = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
WriteFileFunction g_realWriteFile = nullptr;
MailboxLimit g_limit;

// Disk files only: the test's own output goes to a pipe or a console.
BOOL WINAPI LimitedWriteFile(HANDLE handle, LPCVOID data, DWORD size, LPDWORD written,
                             LPOVERLAPPED overlapped) {
  if (::GetFileType(handle) == FILE_TYPE_DISK) {
    LARGE_INTEGER position;
    position.QuadPart = 0;
    LARGE_INTEGER zero = position;
    ::SetFilePointerEx(handle, zero, &position, FILE_CURRENT);
    const auto at = static_cast<std::uint64_t>(position.QuadPart);
    const std::uint64_t free = g_limit.room > at ? g_limit.room - at : 0;
    if (size > free) {
      if (g_limit.full == FullMailbox::kWholeOrRefused || free == 0) {
        if (written != nullptr) *written = 0;
        ::SetLastError(ERROR_DISK_FULL);
        return FALSE;
      }
      size = static_cast<DWORD>(free);
    }
  }
  return g_realWriteFile(handle, data, size, written, overlapped);
}

// Puts LimitedWriteFile in the slot while it lives.
class WriteFileLimit {
 public:
  explicit WriteFileLimit(const MailboxLimit& limit) {
    g_limit = limit;
    g_realWriteFile = reinterpret_cast<WriteFileFunction>(__imp_WriteFile);
    Set(reinterpret_cast<void*>(&LimitedWriteFile));
  }
  ~WriteFileLimit() { Set(reinterpret_cast<void*>(g_realWriteFile)); }
  WriteFileLimit(const WriteFileLimit&) = delete;
  WriteFileLimit& operator=(const WriteFileLimit&) = delete;

 private:
  static void Set(void* function) {
    DWORD old = 0;
    ::VirtualProtect(&__imp_WriteFile, sizeof(void*), PAGE_READWRITE, &old);
    __imp_WriteFile = function;
    ::VirtualProtect(&__imp_WriteFile, sizeof(void*), old, &old);
  }
};

// The separator lines the mboxrd form makes for the edge store's texts, which name no sender and
// no date: the files' modification time, which the model takes as 0.
const std::string kMadeSeparator = "From MAILER-DAEMON ";
const std::string kModelDate = "Thu Jan  1 00:00:00 1970";

// The run as the edge tests record it: the summary and beep as "count:N", a refused write as the
// model's failure, the dates of made separator lines (also of one cut short) as the model's.
RunOutcome RealRun(const std::string& folder, const std::string& mailbox, const MailboxLimit& limit,
                   MailboxForm form) {
  RunOutcome outcome;
  test::RecordingReport report;
  try {
    const WriteFileLimit injected(limit);
    ExportMsgFolder(folder, mailbox, report, form);
  } catch (const IoFailure& failure) {
    report.calls.push_back("failure:" + std::to_string(failure.Code()) + " " + failure.Text() +
                           " (" + failure.Path() + ")");
  }
  outcome.calls = report.calls;
  if (outcome.calls.size() >= 2 && outcome.calls.end()[-2] == "beep") {
    const std::string summary = outcome.calls.back();
    outcome.calls.resize(outcome.calls.size() - 2);
    outcome.calls.push_back("count:" + summary.substr(5, summary.find(' ') - 5));
  }
  outcome.mailbox = test::ReadFile(mailbox);
  for (std::size_t at = 0; (at = outcome.mailbox.find(kMadeSeparator, at)) != std::string::npos;) {
    at += kMadeSeparator.size();
    const std::size_t date = std::min(kModelDate.size(), outcome.mailbox.size() - at);
    outcome.mailbox.replace(at, date, kModelDate, 0, date);
  }
  return outcome;
}

RunOutcome ModelRun(const std::vector<MemoryMessage>& files, const MailboxLimit& limit,
                    const std::string& mailbox, MailboxForm form) {
  RunOutcome outcome = test::LineByLineRun(files, limit, form);
  const std::string modelFailure = "failure:" + std::to_string(test::kWriteFailureCode) + " " +
                                   IoFailureText(test::kWriteFailureCode) + " (mailbox)";
  for (std::string& call : outcome.calls) {
    if (call == modelFailure) {
      call = "failure:112 " + IoFailureText(ERROR_DISK_FULL) + " (" + mailbox + ")";
    }
  }
  return outcome;
}

class Win32WriteEdgesTest : public testing::TestWithParam<MailboxForm> {};

TEST_P(Win32WriteEdgesTest, AFullDiskAtEveryEdgeGivesTheLineByLineOutcome) {
  const MailboxForm form = GetParam();
  for (const FullMailbox full : {FullMailbox::kShortThenRefused, FullMailbox::kWholeOrRefused}) {
    test::TempDir dir;
    test::MakeDirectory(dir / "store");
    std::vector<MemoryMessage> store = test::EdgeStore();
    // As in memory: a line longer than the writer's buffer is left to the test there.
    if (full == FullMailbox::kWholeOrRefused) store.erase(store.begin() + 1);
    for (const MemoryMessage& file : store)
      test::WriteFile(dir / ("store/" + file.name), file.bytes);
    std::vector<MemoryMessage> files;
    for (const std::string& name : test::ListingOrder(dir / "store")) {
      for (const MemoryMessage& file : store) {
        if (file.name == name) files.push_back(file);
      }
    }
    ASSERT_EQ(files.size(), store.size());
    const std::string mailbox = dir / "out.mbx";
    const RunOutcome whole = test::ExportRun(files, {}, {}, form);
    ASSERT_EQ(RealRun(dir / "store", mailbox, {}, form), ModelRun(files, {}, mailbox, form));
    std::vector<std::uint64_t> edges = test::MailboxLineEnds(whole.mailbox, form);
    edges.insert(edges.end(), whole.writeEnds.begin(), whole.writeEnds.end());
    for (const std::uint64_t room : test::AroundEach(edges)) {
      SCOPED_TRACE("room " + std::to_string(room) +
                   (full == FullMailbox::kWholeOrRefused ? ", whole writes or none" : ""));
      MailboxLimit limit;
      limit.room = room;
      limit.full = full;
      const RunOutcome got = RealRun(dir / "store", mailbox, limit, form);
      const RunOutcome want = ModelRun(files, limit, mailbox, form);
      EXPECT_TRUE(got == want) << "got " << test::Describe(got) << "\nwant "
                               << test::Describe(want);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, Win32WriteEdgesTest,
                         testing::Values(MailboxForm::kTexts, MailboxForm::kMboxrd),
                         [](const auto& info) {
                           return info.param == MailboxForm::kTexts ? "Texts" : "Mboxrd";
                         });

}  // namespace
}  // namespace msg2mbx
