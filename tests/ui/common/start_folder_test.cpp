// Where the folder chooser starts, by the text it is opened with: the rules both windows share.

#include "start_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "file_layer.h"
#include "io_failure.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace msg2mbx {
namespace {

using test::CurrentDirectoryGuard;
using test::MakeDirectory;
using test::Native;
using test::TempDir;
using test::WriteFile;

// A scratch folder holding store/a.msg and store/sub, current while it lives.
class StartFolderTest : public testing::Test {
 protected:
  TempDir dir;
  std::string base = dir.Path();
  CurrentDirectoryGuard inBase{base};
  void SetUp() override {
    base = CurrentDirectory();
    MakeDirectory(base + Native("/store"));
    MakeDirectory(base + Native("/store/sub"));
    WriteFile(base + Native("/store/a.msg"), "a\r\n");
  }
};

TEST_F(StartFolderTest, TheTextNamesTheFolderOrAFileInIt) {
  const struct {
    std::string text;
    std::string start;  // under the scratch folder; "" is the scratch folder itself
  } cases[] = {
      {"", ""},
      {"store", "/store"},
      {Native("store/sub/"), "/store/sub"},
      {Native("store/sub/.."), "/store"},
      {Native("store/a.msg"), "/store"},
      {Native("store/none.msg"), ""},
      {Native("store/a.msg/x"), ""},
      {Native("nothing/here"), ""},
  };
  for (const auto& c : cases) {
    ChangeDirectory(base);
    EnterStartFolder(c.text);
    EXPECT_EQ(CurrentDirectory(), base + Native(c.start)) << c.text;
  }
}

#ifdef _WIN32
// Windows' drives: R: is a scratch drive the test script maps (MSG2MBX_TEST_DRIVE).
class DriveStartFolderTest : public StartFolderTest {
 protected:
  void SetUp() override {
    StartFolderTest::SetUp();
    const char* drive = std::getenv("MSG2MBX_TEST_DRIVE");
    if (drive == nullptr) GTEST_SKIP() << "no scratch drive (MSG2MBX_TEST_DRIVE)";
    testDrive = drive;
    root = testDrive + "\\";
    folder = root + "start-folder-" + std::to_string(::GetCurrentProcessId());
    MakeDirectory(folder);
    MakeDirectory(folder + "\\sub");
    WriteFile(folder + "\\sub\\A.msg", "a\r\n");
    // The scratch drive has no current folder of its own yet: its root.
    ::SetEnvironmentVariableW((L"=" + std::wstring(testDrive.begin(), testDrive.end())).c_str(),
                              nullptr);
  }
  void TearDown() override {
    ChangeDirectory(base);
    if (!folder.empty()) std::filesystem::remove_all(std::filesystem::u8path(folder));
  }

  std::string testDrive;  // "R:"
  std::string root;       // "R:\"
  std::string folder;     // a folder on it
};

TEST_F(DriveStartFolderTest, TheDrivesRootNamesOnlyTheDrive) {
  EnterStartFolder(root);
  EXPECT_EQ(CurrentDirectory(), root);
  // Once a folder of the drive has been current, the root leads back to it.
  ChangeDirectory(folder + "\\sub");
  ChangeDirectory(base);
  EnterStartFolder(root);
  EXPECT_EQ(CurrentDirectory(), folder + "\\sub");
  ChangeDirectory(base);
  EnterStartFolder(testDrive);
  EXPECT_EQ(CurrentDirectory(), folder + "\\sub");
}

TEST_F(DriveStartFolderTest, AFolderOrAFileOfTheDriveStartsThere) {
  const struct {
    std::string text;
    std::string start;
  } cases[] = {
      {folder + "\\sub", folder + "\\sub"},
      // Letter case does not matter in a Windows name; the folder is as the text gives it, as the
      // system reports it.
      {folder + "\\SUB\\a.MSG", folder + "\\SUB"},
      // A folder that is not there: the drive's current folder.
      {folder + "\\missing", folder},
      {testDrive + "sub", folder + "\\sub"},
  };
  for (const auto& c : cases) {
    // The drive's current folder is `folder`; the current directory is on another drive.
    ChangeDirectory(folder);
    ChangeDirectory(base);
    EnterStartFolder(c.text);
    EXPECT_EQ(CurrentDirectory(), c.start) << c.text;
  }
}

TEST_F(DriveStartFolderTest, ADriveThatCannotBeEnteredFailsAndLeavesTheCurrentDirectory) {
  // The first letter from the end that names no drive.
  const DWORD drives = ::GetLogicalDrives();
  char letter = 'Y';
  while (letter > 'D' && (drives & (1u << (letter - 'A'))) != 0) --letter;
  const std::string missing = std::string(1, letter) + ":\\store";
  ExpectIoFailure([&] { EnterStartFolder(missing); }, "Invalid filename",
                  IoOperation::kChangeDirectory);
  EXPECT_EQ(CurrentDirectory(), base);
  ExpectIoFailure([&] { EnterDrive(missing.substr(0, 2)); }, "Invalid filename",
                  IoOperation::kChangeDirectory);
  EXPECT_EQ(CurrentDirectory(), base);
}

TEST_F(DriveStartFolderTest, ATextOnNoDriveStartsAtTheCurrentFolder) {
  for (const std::string& text : {std::string("\\\\server\\share\\store"), "\\\\?\\" + folder}) {
    EnterStartFolder(text);
    EXPECT_EQ(CurrentDirectory(), base) << text;
  }
}
#endif

}  // namespace
}  // namespace msg2mbx
