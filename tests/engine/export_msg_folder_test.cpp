#include "export_msg_folder.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "io_failure.h"
#include "mailbox_writer.h"
#include "msg_line_reader.h"
#include "test_support.h"

namespace msg2mbx {
namespace {

using test::CurrentDirectoryGuard;
using test::ExpectedMailbox;
using test::MakeDirectory;
using test::MakeReadOnly;
using test::Native;
using test::ReadFile;
using test::RecordingReport;
using test::ReferenceMailboxText;
using test::Sorted;
using test::TempDir;
using test::WriteFile;
using test::WriteStore;

const std::string kMarker(kBoundaryMarker);

// A message folder with files of every line-end style.
const std::map<std::string, std::string> kStore = {
    {"crlf.msg", "From a\r\nSubject: one\r\n\r\nbody\r\n" + kMarker + "0001\r\n\x01\x02junk"},
    {"cr.msg", "From b\rSubject: two\r\rbody\r" + kMarker + "\rjunk\r"},
    {"lf.msg", "From c\nno boundary here\n" + kMarker + "\nstill one line\n"},
    {"ctrlz.msg",
     "From d\r\nlast line without end\x1a"
     "after\r\n"},
    {"boundary-first.msg", kMarker + "\r\nnothing else\r\n"},
    {"empty.msg", ""},
    {"no-end.msg", "From e\r\nunterminated"},
};

std::vector<std::string> NamesOf(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& entry : files) names.push_back(entry.first);
  return names;
}

TEST(ExportMsgFolderTest, JoinsTheTextsLineByLineInListingOrder) {
  TempDir dir;
  WriteStore(dir.Path(), kStore);
  RecordingReport report;
  const std::string mailbox = dir / "out.mbx";
  ExportMsgFolder(dir.Path(), mailbox, report);

  const std::vector<std::string> order = report.Exported();
  EXPECT_EQ(Sorted(order), NamesOf(kStore));
  EXPECT_EQ(ReadFile(mailbox), ExpectedMailbox(kStore, order));
  ASSERT_GE(report.calls.size(), 2u);
  EXPECT_EQ(report.calls[report.calls.size() - 2], "beep");
  EXPECT_EQ(report.calls.back(), "info:7 files converted to " + mailbox + "!");
}

// Notes the mailbox's size at each status.
class SizeReport : public RecordingReport {
 public:
  explicit SizeReport(std::string mailbox) : m_mailbox(std::move(mailbox)) {}
  void ShowStatus(const std::string& text) override {
    RecordingReport::ShowStatus(text);
    std::error_code error;
    const auto size = std::filesystem::file_size(m_mailbox, error);
    sizes.push_back(error ? -1 : static_cast<long long>(size));
  }
  std::vector<long long> sizes;

 private:
  std::string m_mailbox;
};

// Where no room can be reserved ahead (here a file-size limit below one block of the writer's;
// on Windows always), each file's bytes are written when it ends: at each status the mailbox
// holds the files before.
TEST(ExportMsgFolderTest, AtEachStatusTheMailboxHoldsTheFilesBefore) {
  TempDir dir;
  std::map<std::string, std::string> files = kStore;
  files["large.msg"] = std::string(300000, 'x') + "\r\n" + kMarker + "\r\n";
  WriteStore(dir.Path(), files);
  const auto run = [&dir] {
    SizeReport report(dir / "out.mbx");
    ExportMsgFolder(dir.Path(), dir / "out.mbx", report);
    std::vector<std::string> records;
    for (std::size_t i = 0; i < report.sizes.size(); ++i) {
      records.push_back(report.Exported()[i]);
      records.push_back(std::to_string(report.sizes[i]));
    }
    return test::EncodeRecords(records);
  };
#ifdef _WIN32
  const std::vector<std::string> records = test::DecodeRecords(run());
#else
  test::ProcessOptions options;
  options.fileSizeLimit = static_cast<long>(MailboxWriter::kDefaultCapacity) - 1;
  const test::ProcessResult result = test::RunInChild(run, options);
  ASSERT_EQ(result.exitCode, 0) << result.out;
  const std::vector<std::string> records = test::DecodeRecords(result.out);
#endif
  std::vector<long long> sizes;
  std::vector<long long> expected;
  long long size = 0;
  for (std::size_t i = 0; i + 1 < records.size(); i += 2) {
    sizes.push_back(std::stoll(records[i + 1]));
    expected.push_back(size);
    size += static_cast<long long>(ReferenceMailboxText(files.at(records[i])).size());
  }
  ASSERT_EQ(sizes.size(), files.size());
  EXPECT_EQ(sizes, expected);
}

// Notes where the run says each file begins.
class StartsReport : public RecordingReport {
 public:
  void FileStarted(const std::string& name, std::uint64_t mailboxOffset) override {
    starts.emplace_back(name, mailboxOffset);
  }
  std::vector<std::pair<std::string, std::uint64_t>> starts;
};

// msg2mbx-cli --check finds each file's text in the mailbox by this: with the files buffered
// across their ends, the mailbox's size at a status says nothing about it.
TEST(ExportMsgFolderTest, TheRunTellsWhereEachFileBegins) {
  TempDir dir;
  std::map<std::string, std::string> files = kStore;
  files["large.msg"] = std::string(300000, 'x') + "\r\n" + kMarker + "\r\n";
  WriteStore(dir.Path(), files);
  StartsReport report;
  ExportMsgFolder(dir.Path(), dir / "out.mbx", report);
  std::vector<std::pair<std::string, std::uint64_t>> expected;
  std::uint64_t size = 0;
  for (const std::string& name : report.Exported()) {
    expected.emplace_back(name, size);
    size += ReferenceMailboxText(files.at(name)).size();
  }
  EXPECT_EQ(report.starts, expected);
  EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, report.Exported()));
}

// Notes, in the order of the calls, each file's status and how the copy of its text ended.
class EndsReport : public RecordingReport {
 public:
  void TextEnded(bool atBoundaryLine) override {
    calls.push_back(atBoundaryLine ? "ended:boundary" : "ended:other");
  }
};

// msg2mbx-cli --check reads again, for a Ctrl-Z that cut it short, only a file whose text did not
// end at its boundary line: each file's end is told once, after its status, in both forms.
TEST(ExportMsgFolderTest, TheRunTellsWhetherEachTextEndedAtItsBoundaryLine) {
  TempDir dir;
  WriteStore(dir.Path(), kStore);
  for (const MailboxForm form : {MailboxForm::kTexts, MailboxForm::kMboxrd}) {
    SCOPED_TRACE(form == MailboxForm::kMboxrd ? "mboxrd" : "texts");
    EndsReport report;
    ExportMsgFolder(dir.Path(), dir / "out.mbx", report, form);
    std::map<std::string, std::string> ends;
    std::string current;
    for (const std::string& call : report.calls) {
      if (call.rfind("status:Exporting ", 0) == 0) {
        current = call.substr(std::string("status:Exporting ").size());
      } else if (call.rfind("ended:", 0) == 0) {
        EXPECT_EQ(ends.count(current), 0u) << current;
        ends[current] = call.substr(6);
      }
    }
    // The mboxrd form's lines end at LF too: lf.msg's marker begins a line there.
    const std::string lf = form == MailboxForm::kMboxrd ? "boundary" : "other";
    EXPECT_EQ(ends, (std::map<std::string, std::string>{{"crlf.msg", "boundary"},
                                                        {"cr.msg", "boundary"},
                                                        {"lf.msg", lf},
                                                        {"ctrlz.msg", "other"},
                                                        {"boundary-first.msg", "boundary"},
                                                        {"empty.msg", "other"},
                                                        {"no-end.msg", "other"}}));
  }
}

#ifndef _WIN32
// Windows has its own entry kinds and attributes: win32_file_layer_test.cpp.
TEST(ExportMsgFolderTest, TakesOnlyRegularMsgFiles) {
  TempDir dir;
  for (const char* name :
       {"a.msg", "B.MSG", "c.Msg", "notes.txt", ".hidden.msg", "msg", "x.msgs", "target.txt"}) {
    WriteFile(dir / name, "text\r\n");
  }
  MakeDirectory(dir / "folder.msg");
  ASSERT_EQ(::mkfifo((dir / "fifo.msg").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("target.txt", (dir / "link.msg").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling.msg").c_str()), 0);
  ASSERT_EQ(::symlink("loop.msg", (dir / "loop.msg").c_str()), 0);
  ASSERT_EQ(::symlink("folder.msg", (dir / "folderlink.msg").c_str()), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "sock.msg";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  RecordingReport report;
  ExportMsgFolder(dir.Path(), dir / "out.mbx", report);
  ::close(sock);
  EXPECT_EQ(Sorted(report.Exported()),
            (std::vector<std::string>{"B.MSG", "a.msg", "c.Msg", "link.msg"}));
  EXPECT_EQ(ReadFile(dir / "out.mbx"), "text\r\ntext\r\ntext\r\ntext\r\n");
}
#endif

struct FolderForm {
  const char* name;
  // The folder text, given the store's absolute path; "/" in it stands for the separator.
  std::function<std::string(const std::string&)> text;
  bool runInStore;  // run with the store as current directory, else in an empty folder beside it
  friend void PrintTo(const FolderForm& c, std::ostream* os) { *os << c.name; }
};

class FolderTextTest : public testing::TestWithParam<FolderForm> {};

TEST_P(FolderTextTest, FindsTheFiles) {
  TempDir dir;
  MakeDirectory(dir / "store");
  MakeDirectory(dir / "elsewhere");
  const std::map<std::string, std::string> files = {{"1.msg", "one\r\n"}, {"2.msg", "two\r"}};
  WriteStore(dir / "store", files);
  CurrentDirectoryGuard cwd(GetParam().runInStore ? dir / "store" : dir / "elsewhere");

  RecordingReport report;
  ExportMsgFolder(Native(GetParam().text(dir / "store")), dir / "out.mbx", report);
  EXPECT_EQ(report.calls.back(), "info:2 files converted to " + dir / "out.mbx" + "!");
  EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, report.Exported()));
}

const FolderForm kFolderForms[] = {
    {"EmptyIsTheCurrentDirectory", [](const std::string&) { return ""; }, true},
    {"Relative", [](const std::string&) { return "../store"; }, false},
    {"TrailingSeparator", [](const std::string&) { return "../store/"; }, false},
    {"DoubledSeparators", [](const std::string&) { return "..//store//"; }, false},
    {"Absolute", [](const std::string& store) { return store; }, false},
#ifndef _WIN32
    // On Windows two leading separators begin a network share name.
    {"AbsoluteWithDoubledRoot", [](const std::string& store) { return "//" + store + "//"; },
     false},
#endif
};

INSTANTIATE_TEST_SUITE_P(Forms, FolderTextTest, testing::ValuesIn(kFolderForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExportMsgFolderTest, SummaryForNoFileAndOneFile) {
  TempDir dir;
  MakeDirectory(dir / "store");
  RecordingReport none;
  ExportMsgFolder(dir / "store", "out.mbx", none);
  EXPECT_EQ(none.calls, (std::vector<std::string>{"beep", "info:0 files converted to out.mbx!"}));

  CurrentDirectoryGuard cwd(dir.Path());
  WriteFile(dir / "store/only.msg", "x\r\n");
  RecordingReport one;
  ExportMsgFolder("store", "out.mbx", one);
  EXPECT_EQ(one.calls, (std::vector<std::string>{"status:Exporting only.msg", "beep",
                                                 "info:1 files converted to out.mbx!"}));
  // A relative mailbox name resolves against the current directory.
  EXPECT_EQ(ReadFile(dir / "out.mbx"), "x\r\n");
}

TEST(ExportMsgFolderTest, EmptiesAnExistingMailboxEvenWithoutFiles) {
  TempDir dir;
  WriteFile(dir / "out.mbx", "old contents\r\n");
  RecordingReport report;
  ExportMsgFolder(dir / "missing-folder", dir / "out.mbx", report);
  EXPECT_EQ(ReadFile(dir / "out.mbx"), "");
  EXPECT_EQ(report.calls.back(), "info:0 files converted to " + dir / "out.mbx" + "!");
}

struct MailboxCase {
  const char* name;
  std::function<std::string(const TempDir&)> prepare;  // returns the mailbox name
  std::string text;
  friend void PrintTo(const MailboxCase& c, std::ostream* os) { *os << c.name; }
};

class MailboxFailureTest : public testing::TestWithParam<MailboxCase> {};

TEST_P(MailboxFailureTest, EndsTheRunBeforeTheSearch) {
  TempDir dir;
  WriteFile(dir / "a.msg", "text\r\n");
  const std::string mailbox = GetParam().prepare(dir);
  RecordingReport report;
  ExpectIoFailure([&] { ExportMsgFolder(dir.Path(), mailbox, report); }, GetParam().text,
                  IoOperation::kCreateMailbox);
  EXPECT_TRUE(report.calls.empty());
}

// The path is not found (Windows' 3): on every system the text for a bad name.
const std::string kMissingFolderText = "Invalid filename";

INSTANTIATE_TEST_SUITE_P(
    Cases, MailboxFailureTest,
    testing::Values(
        MailboxCase{"InAMissingFolder", [](const TempDir& dir) { return dir / "missing/out.mbx"; },
                    kMissingFolderText},
        MailboxCase{"ADirectory",
                    [](const TempDir& dir) {
                      MakeDirectory(dir / "out.mbx");
                      return dir / "out.mbx";
                    },
                    "File access denied"},
        MailboxCase{"AReadOnlyFile",
                    [](const TempDir& dir) {
                      WriteFile(dir / "out.mbx", "keep me");
                      MakeReadOnly(dir / "out.mbx");
                      return dir / "out.mbx";
                    },
                    "File access denied"},
        MailboxCase{"Empty", [](const TempDir&) { return std::string(); }, "Invalid filename"},
        MailboxCase{"UnderAFile", [](const TempDir& dir) { return dir / "a.msg/out.mbx"; },
                    "Invalid filename"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExportMsgFolderTest, ARefusedMailboxKeepsItsBytes) {
  TempDir dir;
  WriteFile(dir / "out.mbx", "keep me");
  MakeReadOnly(dir / "out.mbx");
  RecordingReport report;
  EXPECT_THROW(ExportMsgFolder(dir.Path(), dir / "out.mbx", report), IoFailure);
  EXPECT_EQ(ReadFile(dir / "out.mbx"), "keep me");
}

TEST(ExportMsgFolderTest, NeverReadsTheMailboxItself) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  WriteFile(dir / "b.msg", "b\r\n");
  for (const bool exists : {false, true}) {
    if (exists) WriteFile(dir / "out.msg", "stale\r\n");
    RecordingReport report;
    ExportMsgFolder(dir.Path(), dir / "out.msg", report);
    EXPECT_EQ(Sorted(report.Exported()), (std::vector<std::string>{"a.msg", "b.msg"}));
    EXPECT_EQ(ReadFile(dir / "out.msg").size(), 6u);
    EXPECT_EQ(CountMsgFiles(dir.Path(), dir / "out.msg"), 2);
  }
}

// Removes a file when its status is shown: the status comes before the file is opened.
class RemovingReport : public RecordingReport {
 public:
  explicit RemovingReport(std::string folder) : m_folder(std::move(folder)) {}
  void ShowStatus(const std::string& text) override {
    RecordingReport::ShowStatus(text);
    if (calls.size() == 2) std::remove((m_folder + "/" + Exported().back()).c_str());
  }

 private:
  std::string m_folder;
};

TEST(ExportMsgFolderTest, AFailureEndsTheRunWithoutBeepOrSummary) {
  TempDir dir;
  MakeDirectory(dir / "store");
  const std::map<std::string, std::string> files = {
      {"1.msg", "one\r\n"}, {"2.msg", "two\r\n"}, {"3.msg", "three\r\n"}};
  WriteStore(dir / "store", files);
  RemovingReport report(dir / "store");
  const IoFailure failure =
      ExpectIoFailure([&] { ExportMsgFolder(dir / "store", dir / "out.mbx", report); },
                      "File not found", IoOperation::kOpenMessage);
  EXPECT_EQ(failure.Path(), dir / "store/" + report.Exported().back());
  ASSERT_EQ(report.calls.size(), 2u);  // two statuses, then nothing
  EXPECT_EQ(ReadFile(dir / "out.mbx"), files.at(report.Exported().front()));
}

#ifndef _WIN32
// Windows limits the names the "A" functions take: win32_file_layer_test.cpp. It has no /dev/full
// and no file-size limit either.
TEST(ExportMsgFolderTest, NamesAreNeverCut) {
  TempDir dir;
  const std::string folder = dir / std::string(200, 'f');
  MakeDirectory(folder);
  const std::string name = std::string(251, 'n') + ".msg";  // 255 bytes
  WriteFile(folder + "/" + name, "long\r\n");
  const std::string mailbox = folder + "/" + std::string(250, 'm') + ".mbx";
  ASSERT_GT(mailbox.size(), 259u);
  RecordingReport report;
  ExportMsgFolder(folder, mailbox, report);
  EXPECT_EQ(report.Exported(), std::vector<std::string>{name});
  EXPECT_EQ(ReadFile(mailbox), "long\r\n");
}

TEST(ExportMsgFolderTest, ARefusedWriteIsAFailure) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  RecordingReport report;
  const IoFailure failure =
      ExpectIoFailure([&] { ExportMsgFolder(dir.Path(), "/dev/full", report); }, "I/O error 28",
                      IoOperation::kWriteMailbox);
  EXPECT_EQ(failure.Code(), ENOSPC);
  EXPECT_EQ(report.calls, std::vector<std::string>{"status:Exporting a.msg"});
}

// Runs an export in a child process whose files may grow to `limit` bytes; returns its reports,
// one per line, and the failure's text as the last line.
std::string ExportWithFileSizeLimit(const std::string& folder, const std::string& mailbox,
                                    long limit) {
  test::ProcessOptions options;
  options.fileSizeLimit = limit;
  options.timeoutSeconds = 20;  // a hang fails the test instead of blocking it
  const test::ProcessResult result = test::RunInChild(
      [&] {
        RecordingReport report;
        try {
          ExportMsgFolder(folder, mailbox, report);
        } catch (const IoFailure& failure) {
          report.calls.push_back("failure:" + failure.Text());
        }
        std::string out;
        for (const std::string& call : report.calls) out += call + "\n";
        return out;
      },
      options);
  EXPECT_EQ(result.exitCode, 0) << "child signal " << result.signal;
  return result.out;
}

TEST(ExportMsgFolderTest, AFileSizeLimitIsAShortWriteThenAFailure) {
  TempDir dir;
  MakeDirectory(dir / "store");
  const std::map<std::string, std::string> files = {{"1.msg", std::string(99, '1') + "\r\n"},
                                                    {"2.msg", std::string(99, '2') + "\r\n"},
                                                    {"3.msg", std::string(99, '3') + "\r\n"}};
  WriteStore(dir / "store", files);
  const std::string out = ExportWithFileSizeLimit(dir / "store", dir / "out.mbx", 150);

  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 5u) << out;
  EXPECT_EQ(lines[2], "error:Write error");
  EXPECT_EQ(lines[4], "failure:I/O error 27");
  std::vector<std::string> order;
  for (const std::size_t i : {0u, 1u, 3u})
    order.push_back(lines[i].substr(17));  // "status:Exporting "
  EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, order).substr(0, 150));
}

// Texts larger than the reader's and the writer's buffers reach the mailbox in several writes,
// in pieces of lines or, for one long line, a buffer at a time; a short write in the middle of
// one still keeps exactly the bytes the mailbox took.
TEST(ExportMsgFolderTest, AShortWriteInALargeTextKeepsWhatTheMailboxTook) {
  for (const char* lineEnd : {"\r\n", "\n"}) {
    TempDir dir;
    MakeDirectory(dir / "store");
    std::map<std::string, std::string> files;
    for (const char* name : {"1.msg", "2.msg"}) {
      std::string text;
      while (text.size() < 300000) text += std::string(70, name[0]) + lineEnd;
      files[name] = text + "\r\n" + kMarker + "\r\nnot mail";
    }
    WriteStore(dir / "store", files);
    const long limit = 450000;
    const std::string out = ExportWithFileSizeLimit(dir / "store", dir / "out.mbx", limit);

    const std::string first = out.substr(17, out.find('\n') - 17);  // after "status:Exporting "
    const std::string second = first == "1.msg" ? "2.msg" : "1.msg";
    EXPECT_EQ(out, "status:Exporting " + first + "\nstatus:Exporting " + second +
                       "\nerror:Write error\nbeep\ninfo:" + SummaryText(2, dir / "out.mbx") + "\n");
    EXPECT_EQ(ReadFile(dir / "out.mbx"), ExpectedMailbox(files, {first, second}).substr(0, limit));
  }
}
#endif

}  // namespace
}  // namespace msg2mbx
