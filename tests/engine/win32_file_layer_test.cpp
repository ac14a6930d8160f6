// What only means something on Windows: attributes, letter case, drive roots, share modes, short
// names and the system's error codes, through the export and the file layer.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>

#include "export_msg_folder.h"
#include "file_layer.h"
#include "io_failure.h"
#include "msg_line_reader.h"
#include "system_name_win32.h"
#include "test_support.h"

namespace msg2mbx {
namespace {

using test::CurrentDirectoryGuard;
using test::FailedExport;
using test::MakeDirectory;
using test::ReadFile;
using test::RecordingReport;
using test::Sorted;
using test::TempDir;
using test::WindowsPath;
using test::WriteFile;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void SetAttributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), attributes)) << path;
}

constexpr DWORD kRefusingAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The last part of the short form of `path`: the file's short name (8.3 alias), or its long name
// when it has none.
std::string ShortNameOf(const std::string& path) {
  char alias[MAX_PATH];
  const DWORD length = ::GetShortPathNameA(path.c_str(), alias, sizeof alias);
  if (length == 0 || length >= sizeof alias) return {};
  const std::string shortPath(alias, length);
  return shortPath.substr(shortPath.find_last_of('\\') + 1);
}

// An open handle of another program's, closed at the end of the scope.
class OtherProgram {
 public:
  OtherProgram(const std::string& path, DWORD access, DWORD share)
      : m_handle(::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr)),
        m_error(m_handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0) {}
  ~OtherProgram() {
    if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool Opened() const { return m_handle != INVALID_HANDLE_VALUE; }
  DWORD Error() const { return m_error; }

 private:
  HANDLE m_handle;
  DWORD m_error;
};

// ---- Which entries are taken

struct EntryCase {
  const char* name;
  std::function<void(const std::string& path)> make;  // makes the entry "case.msg" at `path`
  bool taken;
  friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }
};

void FileWith(const std::string& path, DWORD attributes) {
  WriteFile(path, "case\r\n");
  SetAttributes(path, attributes);
}

const EntryCase kEntryCases[] = {
    {"ReadOnlyIsRead", [](const std::string& path) { FileWith(path, FILE_ATTRIBUTE_READONLY); },
     true},
    {"Archive", [](const std::string& path) { FileWith(path, FILE_ATTRIBUTE_ARCHIVE); }, true},
    {"Hidden", [](const std::string& path) { FileWith(path, FILE_ATTRIBUTE_HIDDEN); }, false},
    {"System", [](const std::string& path) { FileWith(path, FILE_ATTRIBUTE_SYSTEM); }, false},
    {"HiddenReadOnly",
     [](const std::string& path) {
       FileWith(path, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
     },
     false},
    {"AFolder",
     [](const std::string& path) {
       MakeDirectory(path);
       WriteFile(path + "\\inner.msg", "inner\r\n");
     },
     false},
};

class EntryTest : public testing::TestWithParam<EntryCase> {};

TEST_P(EntryTest, TakenOrLeftOutByItsAttributes) {
  TempDir dir;
  WriteFile(dir / "plain.msg", "plain\r\n");
  GetParam().make(dir / "case.msg");
  RecordingReport report;
  ExportMsgFolder(dir.Path(), dir / "out.mbx", report);
  const std::vector<std::string> order = report.Exported();
  if (GetParam().taken) {
    ASSERT_EQ(Sorted(order), (std::vector<std::string>{"case.msg", "plain.msg"}));
    EXPECT_EQ(ReadFile(dir / "out.mbx"),
              order[0] == "plain.msg" ? "plain\r\ncase\r\n" : "case\r\nplain\r\n");
  } else {
    EXPECT_EQ(order, std::vector<std::string>{"plain.msg"});
    EXPECT_EQ(ReadFile(dir / "out.mbx"), "plain\r\n");
  }
  EXPECT_EQ(CountMsgFiles(dir.Path(), dir / "out.mbx"), GetParam().taken ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryTest, testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Win32FileLayerTest, LetterCaseDoesNotMatterAndNamesComeAsStored) {
  TempDir dir;
  for (const char* name : {"UPPER.MSG", "lower.msg", "Mixed.mSg", "other.txt"}) {
    WriteFile(dir / name, "x\r\n");
  }
  for (const std::string& folder : {dir.Path(), Upper(dir.Path())}) {
    RecordingReport report;
    ExportMsgFolder(folder, dir / "out.mbx", report);
    EXPECT_EQ(Sorted(report.Exported()),
              (std::vector<std::string>{"Mixed.mSg", "UPPER.MSG", "lower.msg"}))
        << folder;
    EXPECT_EQ(ReadFile(dir / "out.mbx"), "x\r\nx\r\nx\r\n");
  }
}

// Names are UTF-8 inside, whatever the code page: status, summary and the file's own name.
TEST(Win32FileLayerTest, ANonAsciiNameKeepsItsCharacters) {
  TempDir dir;
  const std::string name =
      "K\xc3\xa4se \xc3\x86"
      "bler.msg";  // an a umlaut, an AE ligature
  WriteFile(dir / name, "x\r\n");
  const std::string mailbox = dir / "M\xc3\xa4il.mbx";
  RecordingReport report;
  ExportMsgFolder(dir.Path(), mailbox, report);
  EXPECT_EQ(report.Exported(), std::vector<std::string>{name});
  EXPECT_EQ(report.calls.back(), "info:1 files converted to " + mailbox + "!");
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileW(WindowsPath(dir / "M*.mbx").c_str(), &entry);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  ::FindClose(find);
  EXPECT_EQ(std::wstring(entry.cFileName), L"M\u00e4il.mbx");
  EXPECT_EQ(ReadFile(mailbox), "x\r\n");
}

// ---- Every listed name opens exactly the file listed

// The cases below run in each code page the Wine run sets (MSG2MBX_TEST_CODE_PAGE): names must
// not depend on it.
TEST(Win32FileLayerTest, RunsInTheCodePageItWasGiven) {
  const char* page = std::getenv("MSG2MBX_TEST_CODE_PAGE");
  if (page == nullptr) GTEST_SKIP() << "MSG2MBX_TEST_CODE_PAGE names no code page";
  EXPECT_EQ(::GetACP(), static_cast<UINT>(std::atoi(page)));
}

struct NameCase {
  const char* name;
  std::vector<std::string> files;  // made in the folder, each holding its own name as its text
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class ListedNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ListedNameTest, EachFileIsTakenOnceWithItsOwnText) {
  TempDir dir;
  for (const std::string& file : GetParam().files) WriteFile(dir / file, "[" + file + "]\r\n");
  RecordingReport report;
  ExportMsgFolder(dir.Path(), dir / "out.mbx", report);
  std::string expected;
  for (const std::string& name : report.Exported()) expected += "[" + name + "]\r\n";
  EXPECT_EQ(Sorted(report.Exported()), Sorted(GetParam().files));
  EXPECT_EQ(ReadFile(dir / "out.mbx"), expected);
  EXPECT_EQ(CountMsgFiles(dir.Path(), dir / "out.mbx"),
            static_cast<std::int32_t>(GetParam().files.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListedNameTest,
    testing::Values(
        // Not in code page 1252 nor 932 (an a with ogonek), and not in 1252 (Japanese).
        NameCase{"OutsideTheCodePage", {"a.msg", "\xc4\x85.msg"}},
        NameCase{"Japanese", {"\xe6\x97\xa5\xe6\x9c\xac.msg"}},
        NameCase{"TrailingDot", {"x.msg", "x.msg."}},
        NameCase{"TrailingBlank", {"y.msg", "y.msg "}}, NameCase{"TrailingDotAlone", {"z.msg."}},
        NameCase{"NulDevice", {"nul.msg", "nul .msg", "NUL.x.msg"}},
        NameCase{"ConsoleDevice", {"CON.msg"}}, NameCase{"PrinterDevice", {"lpt1.msg"}},
        NameCase{"SerialDevice", {"aux.msg"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Paths longer than the 260 characters of the old functions, folder and mailbox alike.
TEST(Win32FileLayerTest, ALongPathIsTakenAsItIs) {
  TempDir dir;
  std::string folder = dir.Path();
  while (folder.size() < 300) {
    folder += "\\" + std::string(40, 'f');
    MakeDirectory(folder);
  }
  WriteFile(folder + "\\a.msg", "a\r\n");
  RecordingReport report;
  ExportMsgFolder(folder, folder + "\\out.mbx", report);
  EXPECT_EQ(report.Exported(), std::vector<std::string>{"a.msg"});
  EXPECT_EQ(ReadFile(folder + "\\out.mbx"), "a\r\n");
}

// In code page 932 the second byte of many characters is 0x5C, the backslash's: the folder
// "\xe8\xa1\xa8" (0x95 0x5C there) must not lose it to the gluing, nor its subfolder's separator.
TEST(Win32FileLayerTest, AFolderWhoseNameEndsInABackslashByteInCodePage932) {
  TempDir dir;
  const std::string table = "\xe8\xa1\xa8";
  MakeDirectory(dir / table);
  MakeDirectory(dir / (table + "/sub"));
  MakeDirectory(dir / (table + "sub"));
  WriteFile(dir / (table + "/a.msg"), "outer\r\n");
  WriteFile(dir / (table + "/sub/b.msg"), "inner\r\n");
  WriteFile(dir / (table + "sub/c.msg"), "wrong\r\n");
  WriteFile(dir / (table + "x.msg"), "wrong\r\n");
  const struct {
    std::string folder;
    std::string text;
  } cases[] = {{dir / table, "outer\r\n"},
               {dir / (table + "/"), "outer\r\n"},
               {dir / (table + "/sub"), "inner\r\n"},
               {dir / (table + "//sub"), "inner\r\n"}};
  for (const auto& c : cases) {
    RecordingReport report;
    ExportMsgFolder(c.folder, dir / "out.mbx", report);
    EXPECT_EQ(ReadFile(dir / "out.mbx"), c.text) << c.folder;
  }
}

// The system's match counts a file's short name (8.3 alias) too: "x.msgs" may have one ending in
// ".MSG". Volumes can be set to make no short names; then only the long name counts.
TEST(Win32FileLayerTest, AShortNameCountsAndTheLongNameIsUsed) {
  TempDir dir;
  WriteFile(dir / "x.msgs", "short\r\n");
  WriteFile(dir / "A long name.msg", "long\r\n");
  const std::string shortName = Upper(ShortNameOf(dir / "x.msgs"));
  const bool aliasMatches =
      shortName.size() > 4 && shortName.compare(shortName.size() - 4, 4, ".MSG") == 0;

  RecordingReport report;
  ExportMsgFolder(dir.Path(), dir / "out.mbx", report);
  std::vector<std::string> expected = {"A long name.msg"};
  if (aliasMatches) expected.push_back("x.msgs");
  EXPECT_EQ(Sorted(report.Exported()), expected) << "short name " << shortName;
}

// ---- The mailbox

struct MailboxCase {
  const char* name;
  DWORD attributes;  // 0: the mailbox name is a folder
  friend void PrintTo(const MailboxCase& c, std::ostream* os) { *os << c.name; }
};

class MailboxRefusedTest : public testing::TestWithParam<MailboxCase> {};

TEST_P(MailboxRefusedTest, FileAccessDeniedAndTheFileUntouched) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  const std::string mailbox = dir / "out.mbx";
  if (GetParam().attributes == 0) {
    MakeDirectory(mailbox);
  } else {
    WriteFile(mailbox, "keep me");
    SetAttributes(mailbox, GetParam().attributes);
  }
  RecordingReport report;
  const IoFailure failure = FailedExport(dir.Path(), mailbox, report);
  EXPECT_EQ(failure.Code(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(failure.Text(), "File access denied");
  EXPECT_EQ(failure.Operation(), IoOperation::kCreateMailbox);
  EXPECT_TRUE(report.calls.empty());
  if (GetParam().attributes == 0) {
    EXPECT_NE(::GetFileAttributesA(mailbox.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  } else {
    EXPECT_EQ(::GetFileAttributesA(mailbox.c_str()) & kRefusingAttributes, GetParam().attributes);
    EXPECT_EQ(ReadFile(mailbox), "keep me");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MailboxRefusedTest,
                         testing::Values(MailboxCase{"ReadOnly", FILE_ATTRIBUTE_READONLY},
                                         MailboxCase{"Hidden", FILE_ATTRIBUTE_HIDDEN},
                                         MailboxCase{"System", FILE_ATTRIBUTE_SYSTEM},
                                         MailboxCase{"AFolder", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OtherNameCase {
  const char* name;
  // Makes the folder's files besides "a.msg" and returns the mailbox name, which denotes one of
  // them; empty to skip (no short names on this volume).
  std::function<std::string(const TempDir&)> prepare;
  friend void PrintTo(const OtherNameCase& c, std::ostream* os) { *os << c.name; }
};

class MailboxNeverReadTest : public testing::TestWithParam<OtherNameCase> {};

TEST_P(MailboxNeverReadTest, WhateverNameItIsGivenBy) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  const std::string mailbox = GetParam().prepare(dir);
  if (mailbox.empty()) GTEST_SKIP() << "this system cannot make that name";
  EXPECT_EQ(CountMsgFiles(dir.Path(), mailbox), 1);
  RecordingReport report;
  ExportMsgFolder(dir.Path(), mailbox, report);
  EXPECT_EQ(report.Exported(), std::vector<std::string>{"a.msg"});
  EXPECT_EQ(ReadFile(mailbox), "a\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailboxNeverReadTest,
    testing::Values(
        OtherNameCase{"ItsOwnName", [](const TempDir& dir) { return dir / "out.msg"; }},
        OtherNameCase{"OtherLetterCase",
                      [](const TempDir& dir) {
                        WriteFile(dir / "out.msg", "stale\r\n");
                        return dir / "OUT.MSG";
                      }},
        OtherNameCase{"ItsShortName",
                      [](const TempDir& dir) {
                        WriteFile(dir / "the mailbox.msg", "stale\r\n");
                        const std::string shortName = ShortNameOf(dir / "the mailbox.msg");
                        return shortName == "the mailbox.msg" ? std::string() : dir / shortName;
                      }},
        // A second name that is no hard link: the file has one link only.
        // A second name that is no hard link: the file has one link only. (Wine makes none;
        // see TheMailboxByASymbolicLinkIsNeverRead.)
        OtherNameCase{"ASymbolicLink",
                      [](const TempDir& dir) {
                        WriteFile(dir / "out.mbx", "stale\r\n");
                        const std::wstring link = WindowsPath(dir / "link.msg");
                        ::CreateSymbolicLinkW(link.c_str(), WindowsPath(dir / "out.mbx").c_str(),
                                              0);
                        return ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES
                                   ? std::string()
                                   : dir / "out.mbx";
                      }},
        OtherNameCase{"AHardLink",
                      [](const TempDir& dir) {
                        WriteFile(dir / "b.msg", "stale\r\n");
                        EXPECT_TRUE(::CreateHardLinkA((dir / "out.mbx").c_str(),
                                                      (dir / "b.msg").c_str(), nullptr));
                        return dir / "out.mbx";
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// Makes the second entry listed a hard link to the mailbox when its status is shown, just before
// it is opened.
class LinkingReport : public RecordingReport {
 public:
  LinkingReport(std::string folder, std::string mailbox)
      : m_folder(std::move(folder)), m_mailbox(std::move(mailbox)) {}
  void ShowStatus(const std::string& text) override {
    RecordingReport::ShowStatus(text);
    if (calls.size() != 2) return;
    const std::wstring path = WindowsPath(m_folder + "\\" + Exported().back());
    linked = ::DeleteFileW(path.c_str()) &&
             ::CreateHardLinkW(path.c_str(), WindowsPath(m_mailbox).c_str(), nullptr);
  }
  bool linked = false;

 private:
  std::string m_folder;
  std::string m_mailbox;
};

class MailboxInPlaceTest : public testing::TestWithParam<MailboxForm> {};

// The entry opened is the mailbox (open for writing, which a message file's share mode refuses):
// it is left out as the listing leaves the mailbox out, in either form.
TEST_P(MailboxInPlaceTest, IsLeftOutWhenOpened) {
  TempDir dir;
  MakeDirectory(dir / "store");
  for (const char* name : {"a.msg", "b.msg", "c.msg"}) {
    WriteFile(dir / "store/" + name, std::string(name) + " text\r\n");
  }
  const std::string mailbox = dir / "out.mbx";
  WriteFile(mailbox, "an old export\r\n");
  LinkingReport report(dir / "store", mailbox);
  ExportMsgFolder(dir / "store", mailbox, report, GetParam());
  ASSERT_TRUE(report.linked) << ::GetLastError();
  const std::vector<std::string> order = report.Exported();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(report.calls.back(), "info:2 files converted to " + mailbox + "!");
  // What the other two files give by themselves, in the same form.
  ASSERT_TRUE(::DeleteFileW(WindowsPath(dir / "store/" + order[1]).c_str()));
  RecordingReport reference;
  ExportMsgFolder(dir / "store", dir / "reference.mbx", reference, GetParam());
  EXPECT_EQ(ReadFile(mailbox), ReadFile(dir / "reference.mbx"));
}

INSTANTIATE_TEST_SUITE_P(Forms, MailboxInPlaceTest,
                         testing::Values(MailboxForm::kTexts, MailboxForm::kMboxrd),
                         [](const auto& info) {
                           return info.param == MailboxForm::kMboxrd ? "Mboxrd" : "Texts";
                         });

TEST(Win32FileLayerTest, ANameTooLongForTheSystemIsRefusedNotCut) {
  TempDir dir;
  const std::string mailbox = dir / (std::string(300, 'm') + ".mbx");
  RecordingReport report;
  const IoFailure failure = FailedExport(dir.Path(), mailbox, report);
  EXPECT_NE(failure.Code(), 0);
  EXPECT_EQ(failure.Operation(), IoOperation::kCreateMailbox);
  // Nothing was made under a shorter name.
  WIN32_FIND_DATAA entry;
  EXPECT_EQ(::FindFirstFileA((dir / "m*").c_str(), &entry), INVALID_HANDLE_VALUE);
}

// ---- Share modes

TEST(Win32FileLayerTest, AMessageFileIsSharedForReadingOnly) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  MsgLineReader reader;
  reader.Open(dir / "a.msg");
  {
    const OtherProgram writer(dir / "a.msg", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_FALSE(writer.Opened());
    EXPECT_EQ(writer.Error(), ERROR_SHARING_VIOLATION);
    const OtherProgram otherReader(dir / "a.msg", GENERIC_READ, FILE_SHARE_READ);
    EXPECT_TRUE(otherReader.Opened());
  }
  reader.Close();
  const OtherProgram writer(dir / "a.msg", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_TRUE(writer.Opened());
}

TEST(Win32FileLayerTest, AMessageFileBeingWrittenEndsTheRunWithASharingViolation) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  const OtherProgram writer(dir / "a.msg", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(writer.Opened());
  RecordingReport report;
  const IoFailure failure = FailedExport(dir.Path(), dir / "out.mbx", report);
  EXPECT_EQ(failure.Code(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(failure.Text(), "I/O error 32");
  EXPECT_EQ(failure.Operation(), IoOperation::kOpenMessage);
  EXPECT_EQ(failure.Path(), dir / "a.msg");
  EXPECT_EQ(report.calls, std::vector<std::string>{"status:Exporting a.msg"});
}

// Opens the mailbox as other programs would, while the run has it open.
class MailboxSharingReport : public RecordingReport {
 public:
  explicit MailboxSharingReport(std::string mailbox) : m_mailbox(std::move(mailbox)) {}
  void ShowStatus(const std::string& text) override {
    RecordingReport::ShowStatus(text);
    const OtherProgram sharing(m_mailbox, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE);
    sharedOpen = sharing.Opened();
    const OtherProgram exclusive(m_mailbox, GENERIC_READ, 0);
    exclusiveError = exclusive.Opened() ? 0 : exclusive.Error();
  }
  bool sharedOpen = false;
  DWORD exclusiveError = 0;

 private:
  std::string m_mailbox;
};

TEST(Win32FileLayerTest, TheMailboxIsSharedForReadingAndWriting) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  MailboxSharingReport report(dir / "out.mbx");
  ExportMsgFolder(dir.Path(), dir / "out.mbx", report);
  EXPECT_TRUE(report.sharedOpen);
  EXPECT_EQ(report.exclusiveError, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadFile(dir / "out.mbx"), "a\r\n");
}

// ---- Paths

struct WindowsFolderForm {
  const char* name;
  std::function<std::string(const std::string& store)> text;
  friend void PrintTo(const WindowsFolderForm& c, std::ostream* os) { *os << c.name; }
};

class WindowsFolderTextTest : public testing::TestWithParam<WindowsFolderForm> {};

TEST_P(WindowsFolderTextTest, FindsTheFiles) {
  TempDir dir;
  MakeDirectory(dir / "store");
  WriteFile(dir / "store/1.msg", "one\r\n");
  WriteFile(dir / "store/2.msg", "two\r\n");
  CurrentDirectoryGuard cwd(dir.Path());  // on the store's drive
  const std::string folder = GetParam().text(dir / "store");
  RecordingReport report;
  ExportMsgFolder(folder, dir / "out.mbx", report);
  EXPECT_EQ(Sorted(report.Exported()), (std::vector<std::string>{"1.msg", "2.msg"})) << folder;
  const std::string mailbox = ReadFile(dir / "out.mbx");
  EXPECT_TRUE(mailbox == "one\r\ntwo\r\n" || mailbox == "two\r\none\r\n") << mailbox;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WindowsFolderTextTest,
    testing::Values(
        WindowsFolderForm{"TrailingBackslash",
                          [](const std::string& store) { return store + "\\"; }},
        WindowsFolderForm{"DoubledBackslashes",
                          [](const std::string& store) {
                            std::string doubled;
                            for (const char c : store) {
                              doubled += c;
                              if (c == '\\') doubled += c;
                            }
                            return doubled + "\\\\";
                          }},
        // "\Users\...": the root of the current drive, kept by the gluing.
        WindowsFolderForm{"RootOfTheCurrentDrive",
                          [](const std::string& store) {
                            EXPECT_EQ(Upper(store.substr(0, 2)),
                                      Upper(CurrentDirectory().substr(0, 2)));
                            return store.substr(2);
                          }},
        // "\\?\C:\...": two leading backslashes are kept, as a network share name needs them.
        WindowsFolderForm{"TwoLeadingBackslashes",
                          [](const std::string& store) { return "\\\\?\\" + store; }},
        WindowsFolderForm{"ForwardSlashes",
                          [](const std::string& store) {
                            std::string text = store;
                            std::replace(text.begin(), text.end(), '\\', '/');
                            return text;
                          }}),
    [](const auto& info) { return std::string(info.param.name); });

// A drive whose root is an empty scratch folder, named by MSG2MBX_TEST_DRIVE ("R:", say); the
// Wine test run maps one. Writing into the root of a real system drive needs rights a test should
// not ask for.
std::string ScratchDrive() {
  const char* drive = std::getenv("MSG2MBX_TEST_DRIVE");
  return drive != nullptr ? drive : "";
}

TEST(Win32FileLayerTest, ADriveRootAsFolderTextOrCurrentDirectory) {
  const std::string drive = ScratchDrive();
  if (drive.empty()) GTEST_SKIP() << "MSG2MBX_TEST_DRIVE names no scratch drive";
  const std::string root = drive + "\\";
  WriteFile(root + "a.msg", "a\r\n");
  WriteFile(root + "b.msg", "b\r\n");
  TempDir dir;
  CurrentDirectoryGuard cwd(root);
  EXPECT_EQ(CurrentDirectory(), root) << "a root ends in a backslash";
  for (const std::string& folder : {root, drive, std::string(), std::string("/")}) {
    RecordingReport report;
    ExportMsgFolder(folder, dir / "out.mbx", report);
    EXPECT_EQ(Sorted(report.Exported()), (std::vector<std::string>{"a.msg", "b.msg"})) << folder;
    const std::string mailbox = ReadFile(dir / "out.mbx");
    EXPECT_TRUE(mailbox == "a\r\nb\r\n" || mailbox == "b\r\na\r\n") << folder;
  }
  {
    // The message path glued to the root has one backslash: the failure names it.
    const OtherProgram writer(root + "a.msg", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    RecordingReport report;
    const IoFailure failure = FailedExport(root, dir / "out.mbx", report);
    EXPECT_EQ(failure.Path(), root + "a.msg");
  }
  ::DeleteFileA((root + "a.msg").c_str());
  ::DeleteFileA((root + "b.msg").c_str());
}

// The names the wide functions are given: full paths in the "\\?\" form, a share's in the
// "\\?\UNC\" form with both of its leading backslashes gone.
TEST(Win32FileLayerTest, SystemNamesAreFullPathsTakenAsTheyStand) {
  const struct {
    std::string name;
    LastPart lastPart;
    std::wstring systemName;
  } cases[] = {
      {"\\\\server\\share\\store\\a.msg", LastPart::kAsTyped,
       L"\\\\?\\UNC\\server\\share\\store\\a.msg"},
      {"\\\\server\\share\\store\\*.Msg", LastPart::kAsListed,
       L"\\\\?\\UNC\\server\\share\\store\\*.Msg"},
      {"//server/share/out.mbx", LastPart::kAsTyped, L"\\\\?\\UNC\\server\\share\\out.mbx"},
      {"\\\\server\\share\\store\\..\\out.mbx", LastPart::kAsTyped,
       L"\\\\?\\UNC\\server\\share\\out.mbx"},
      {"C:\\store\\a.msg", LastPart::kAsTyped, L"\\\\?\\C:\\store\\a.msg"},
      {"C:\\store\\a.msg.", LastPart::kAsListed, L"\\\\?\\C:\\store\\a.msg."},
      {"\\\\?\\C:\\store\\a.msg", LastPart::kAsTyped, L"\\\\?\\C:\\store\\a.msg"},
      {"\\\\.\\NUL", LastPart::kAsTyped, L"\\\\.\\NUL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SystemName(c.name, c.lastPart, IoOperation::kOpenMessage), c.systemName) << c.name;
  }
}

// A network share, named by MSG2MBX_TEST_SHARE (\\server\share, say); the Wine test run
// stands one in for a scratch folder. Folder and mailbox given as "\\server\share\..." reach the
// wide functions as "\\?\UNC\server\share\...", the listing and the message paths as well.
TEST(Win32FileLayerTest, AShareAsFolderAndMailbox) {
  const char* share = std::getenv("MSG2MBX_TEST_SHARE");
  if (share == nullptr) GTEST_SKIP() << "MSG2MBX_TEST_SHARE names no share";
  const std::string folder =
      std::string(share) + "\\store" + std::to_string(::GetCurrentProcessId());
  MakeDirectory(folder);
  WriteFile(folder + "\\a.msg", "a\r\n");
  WriteFile(folder + "\\b.msg", "b\r\n");
  const std::string mailbox = folder + "\\out.mbx";
  for (const std::string& text : {folder, folder + "\\"}) {
    RecordingReport report;
    ExportMsgFolder(text, mailbox, report);
    EXPECT_EQ(Sorted(report.Exported()), (std::vector<std::string>{"a.msg", "b.msg"})) << text;
    const std::string got = ReadFile(mailbox);
    EXPECT_TRUE(got == "a\r\nb\r\n" || got == "b\r\na\r\n") << text << ": " << got;
  }
  EXPECT_EQ(CountMsgFiles(folder, mailbox), 2);
  for (const char* name : {"a.msg", "b.msg", "out.mbx"}) {
    ::DeleteFileW(WindowsPath(folder + "\\" + name).c_str());
  }
  ::RemoveDirectoryW(WindowsPath(folder).c_str());
}

// The Wine run makes "linked" on the scratch drive with a Unix symbolic link "link.msg" to
// "out.mbx" there (Wine's programs cannot make one), beside "a.msg".
TEST(Win32FileLayerTest, TheMailboxByASymbolicLinkIsNeverRead) {
  const std::string drive = ScratchDrive();
  if (drive.empty()) GTEST_SKIP() << "MSG2MBX_TEST_DRIVE names no scratch drive";
  const std::string folder = drive + "\\linked";
  if (::GetFileAttributesW(WindowsPath(folder).c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << folder << " is not there";
  }
  WriteFile(folder + "\\out.mbx", "stale\r\n");
  EXPECT_EQ(CountMsgFiles(folder, folder + "\\out.mbx"), 1);
  RecordingReport report;
  ExportMsgFolder(folder, folder + "\\out.mbx", report);
  EXPECT_EQ(report.Exported(), std::vector<std::string>{"a.msg"});
  EXPECT_EQ(ReadFile(folder + "\\out.mbx"), "a\r\n");
}

// ---- Error codes and texts

struct TextCase {
  int code;
  const char* text;
};

TEST(Win32FileLayerTest, ErrorTexts) {
  const TextCase cases[] = {
      {ERROR_FILE_NOT_FOUND, "File not found"},
      {ERROR_PATH_NOT_FOUND, "Invalid filename"},
      {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
      {ERROR_ACCESS_DENIED, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {ERROR_SHARING_VIOLATION, "I/O error 32"},
      {ERROR_DISK_FULL, "I/O error 112"},
      {ERROR_FILENAME_EXCED_RANGE, "I/O error 206"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(IoFailureText(c.code), c.text) << c.code;
}

TEST(Win32FileLayerTest, OpeningAMessageFileFailsWithTheSystemsCode) {
  TempDir dir;
  MakeDirectory(dir / "folder.msg");
  const struct {
    std::string path;
    int code;
    const char* text;
  } cases[] = {
      {dir / "missing.msg", ERROR_FILE_NOT_FOUND, "File not found"},
      {dir / "missing/a.msg", ERROR_PATH_NOT_FOUND, "Invalid filename"},
      {dir / "folder.msg", ERROR_ACCESS_DENIED, "File access denied"},
      {"", ERROR_PATH_NOT_FOUND, "Invalid filename"},
  };
  for (const auto& c : cases) {
    MsgLineReader reader;
    try {
      reader.Open(c.path);
      ADD_FAILURE() << "opened " << c.path;
    } catch (const IoFailure& failure) {
      EXPECT_EQ(failure.Code(), c.code) << c.path;
      EXPECT_EQ(failure.Text(), c.text) << c.path;
      EXPECT_EQ(failure.Operation(), IoOperation::kOpenMessage);
    }
  }
}

TEST(Win32FileLayerTest, ChangingToAMissingFolderFails) {
  TempDir dir;
  ExpectIoFailure([&] { ChangeDirectory(dir / "missing"); }, "File not found",
                  IoOperation::kChangeDirectory);
}

// A pipe whose writer has closed refuses the read with 109: the end of the bytes, not a failure.
TEST(Win32FileLayerTest, ABrokenPipeIsTheEndOfTheBytes) {
  const std::string name = "\\\\.\\pipe\\msg2mbx-test-" + std::to_string(::GetCurrentProcessId());
  const HANDLE server = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1,
                                           4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  MsgLineReader reader;
  reader.Open(name);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(server, "A\r\nB", 4, &written, nullptr));
  ::CloseHandle(server);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  reader.Close();
  EXPECT_EQ(lines, (std::vector<std::string>{"A", "B"}));
}

// Counting the files (for the progress line) never opens the mailbox: a pipe's server may take
// one connection only, which the export needs.
TEST(Win32FileLayerTest, CountingTheFilesLeavesAPipeMailboxUnopened) {
  TempDir dir;
  WriteFile(dir / "a.msg", "a\r\n");
  const std::wstring name =
      L"\\\\.\\pipe\\msg2mbx-count-" + std::to_wstring(::GetCurrentProcessId());
  const HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const std::string mailbox(name.begin(), name.end());
  EXPECT_EQ(CountMsgFiles(dir.Path(), mailbox), 1);
  EXPECT_FALSE(::ConnectNamedPipe(server, nullptr));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING)) << "a client came";
  RecordingReport report;
  ExportMsgFolder(dir.Path(), mailbox, report);
  char bytes[16];
  DWORD got = 0;
  EXPECT_TRUE(::ReadFile(server, bytes, sizeof bytes, &got, nullptr));
  EXPECT_EQ(std::string(bytes, got), "a\r\n");
  ::CloseHandle(server);
}

}  // namespace
}  // namespace msg2mbx
