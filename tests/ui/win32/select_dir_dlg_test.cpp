// Tests of the Windows folder chooser, driven inside its own modal loop through its messages.

#include "select_dir_dlg.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Unit1.h"
#include "application.h"
#include "colours.h"
#include "file_layer.h"
#include "form_layout.h"
#include "io_failure.h"
#include "test_support.h"
#include "win32_support.h"
#include "win32_ui_test_support.h"

namespace msg2mbx {
namespace {

using test::MakeDirectory;
using test::PlaceOf;
using test::TextOf;
using test::WriteFile;

// Reads every entry of a list box in order. The buffer is sized by LB_GETTEXTLEN plus one for the
// terminator, then cut to the length LB_GETTEXT reports, so no trailing null reaches the compared
// strings.
std::vector<std::string> ListTexts(HWND list) {
  std::vector<std::string> texts;
  const auto count = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    std::wstring text(static_cast<std::size_t>(::SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1,
                      L'\0');
    text.resize(static_cast<std::size_t>(
        ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
    texts.push_back(Utf8(text));
  }
  return texts;
}

// Reads the drive combo box's entries into a 16-wide-char buffer, which holds only short entries
// such as drive names.
std::vector<std::string> DriveTexts(HWND chooser) {
  const HWND drives = ::GetDlgItem(chooser, TSelectDirDlg::kDriveListId);
  std::vector<std::string> texts;
  const auto count = static_cast<int>(::SendMessageW(drives, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t text[16] = {};
    ::SendMessageW(drives, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    texts.push_back(Utf8(text));
  }
  return texts;
}

std::string SelectedDrive(HWND chooser) {
  const HWND drives = ::GetDlgItem(chooser, TSelectDirDlg::kDriveListId);
  const auto index = static_cast<int>(::SendMessageW(drives, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL gives a negative index when no drive is chosen; that case yields an empty string
  // instead of indexing the vector.
  if (index < 0) return {};
  return DriveTexts(chooser)[static_cast<std::size_t>(index)];
}

HWND Directories(HWND chooser) { return ::GetDlgItem(chooser, TSelectDirDlg::kDirectoryListId); }
HWND Files(HWND chooser) { return ::GetDlgItem(chooser, TSelectDirDlg::kFileListId); }
std::string Shown(HWND chooser) {
  return TextOf(::GetDlgItem(chooser, TSelectDirDlg::kPathLabelId));
}

// Position of the first entry equal to `text`, or -1 when absent; DoubleClick passes that -1 to
// LB_SETCURSEL, which then clears the selection.
int IndexOf(const std::vector<std::string>& texts, const std::string& text) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<int>(i);
  }
  return -1;
}

// A double click on the directory list's entry `text`.
void DoubleClick(HWND chooser, const std::string& text) {
  // Setting the selection by message sends the chooser no notification, so the double click is
  // delivered by hand as the WM_COMMAND the list box would send its parent.
  const HWND list = Directories(chooser);
  ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(IndexOf(ListTexts(list), text)), 0);
  ::SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(TSelectDirDlg::kDirectoryListId, LBN_DBLCLK),
                 reinterpret_cast<LPARAM>(list));
}

void ChooseDrive(HWND chooser, const std::string& drive) {
  const HWND drives = ::GetDlgItem(chooser, TSelectDirDlg::kDriveListId);
  // Searches the whole combo box for an exact match, then selects it and sends the CBN_SELCHANGE
  // notification a user's choice would raise.
  const LRESULT index = ::SendMessageW(drives, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(Wide(drive).c_str()));
  ::SendMessageW(drives, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  ::SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(TSelectDirDlg::kDriveListId, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(drives));
}

// Posted, not sent, so the chooser handles the press in its own modal loop after the script
// returns; the high word of wParam is zero, a plain button click.
void Press(HWND chooser, int button) { ::PostMessageW(chooser, WM_COMMAND, button, 0); }

// The scratch drive the test script maps (MSG2MBX_TEST_DRIVE), holding a store with folders and
// files; the chooser runs from there.
class ChooserTest : public testing::Test {
 protected:
  void SetUp() override {
    SetUpApplication();
    // Every test needs the mapped drive; without it the test is skipped before any field is set,
    // which is why TearDown checks for empty strings.
    const char* drive = std::getenv("MSG2MBX_TEST_DRIVE");
    if (drive == nullptr) GTEST_SKIP() << "no scratch drive (MSG2MBX_TEST_DRIVE)";
    testDrive = drive;
    // A folder named after the process id keeps concurrent runs on the same drive apart.
    folderName = "chooser-" + std::to_string(::GetCurrentProcessId());
    base = testDrive + "\\" + folderName;
    store = base + "\\store";
    MakeDirectory(base);
    MakeDirectory(store);
    // Mixed-case names test that the listing sorts without regard to case; "hidden" is marked
    // hidden next and must not appear in the list.
    for (const char* name : {"sub", "alpha", "Beta", "Gamma", "hidden"}) {
      MakeDirectory(store + "\\" + name);
    }
    ::SetFileAttributesW(Wide(store + "\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
    // Written out of order, so the files list must sort them itself: a.msg, b.msg, Notes.txt.
    for (const char* name : {"b.msg", "a.msg", "Notes.txt"}) WriteFile(store + "\\" + name, "x");
    // The starting directory is restored in TearDown because the chooser changes the process's
    // current directory.
    saved = CurrentDirectory();
    ChangeDirectory(base);
  }
  void TearDown() override {
    // Drops any watch still waiting, for example when an assertion left Run early.
    test::StopWaitingForShown();
    if (!saved.empty()) ChangeDirectory(saved);
    if (!base.empty()) std::filesystem::remove_all(std::filesystem::u8path(base));
  }

  // Runs the chooser from `text`, with `script` inside it once it is shown; the script ends it.
  bool Run(std::string& text, std::function<void(HWND)> script) {
    // The watch must be set before SelectDirectory, which blocks in the chooser's loop until the
    // script's button press ends it; `opened` turns true only if the chooser is shown.
    test::WhenShown(Wide(layout::kChooserCaption), std::move(script), &opened);
    // Failures are recorded with their owner window and text instead of being shown, so tests can
    // check both.
    const bool confirmed = SelectDirectory(nullptr, text, [this](HWND owner, const IoFailure& f) {
      reports.push_back({owner, f.Text()});
    });
    // Also ends the watch when the chooser never appeared, so a stale script cannot run in a later
    // Run.
    test::StopWaitingForShown();
    return confirmed;
  }

  struct Report {
    HWND owner;
    std::string text;
  };
  std::vector<Report> reports;
  // Set by the watch once the chooser's caption is seen; stays false when the chooser refuses to
  // open.
  bool opened = false;
  std::string testDrive, folderName, base, store, saved;
};

TEST_F(ChooserTest, LooksAsTheLayoutSays) {
  std::string text = store;
  Run(text, [&](HWND chooser) {
    EXPECT_EQ(TextOf(chooser), "Select Directory");
    RECT client;
    ::GetClientRect(chooser, &client);
    // The client area must be exactly 424 by 255, and the missing thick frame means the chooser
    // cannot be resized.
    EXPECT_EQ(client.right, 424);
    EXPECT_EQ(client.bottom, 255);
    EXPECT_EQ(::GetWindowLongPtrW(chooser, GWL_STYLE) & WS_THICKFRAME, 0);
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < std::size(layout::kChooserControls); ++i) {
      const layout::ChooserControl& entry = layout::kChooserControls[i];
      // OK and Cancel carry the standard ids; every other control's id is kFirstControlId plus its
      // index in kChooserControls, so the entry at index 2 is kFirstControlId + 2.
      const int id = entry.name == "okButton" ? IDOK
                     : entry.name == "cancelButton"
                         ? IDCANCEL
                         : TSelectDirDlg::kFirstControlId + static_cast<int>(i);
      const HWND control = ::GetDlgItem(chooser, id);
      ASSERT_NE(control, nullptr) << entry.name;
      EXPECT_EQ(PlaceOf(control), entry.rect) << entry.name;
      // Collects the fixed captions only; pathLabel shows the current path, so its text varies.
      if (entry.name.find("Label") != std::string_view::npos && entry.name != "pathLabel") {
        labels.push_back(TextOf(control));
      }
    }
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Directory &Name:", "&Directories:", "&Files: (*.*)", "D&rives:"}));
    EXPECT_EQ(TextOf(::GetDlgItem(chooser, IDOK)), "OK");
    EXPECT_EQ(TextOf(::GetDlgItem(chooser, IDCANCEL)), "Cancel");
    // DM_GETDEFID puts the default button's id in its low word.
    EXPECT_EQ(LOWORD(::SendMessageW(chooser, DM_GETDEFID, 0, 0)), IDOK);
    // No network dialog on this system: its button stays hidden, in its place.
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(chooser, TSelectDirDlg::kNetworkButtonId)));
    EXPECT_EQ(TextOf(::GetDlgItem(chooser, TSelectDirDlg::kNetworkButtonId)), "Ne&twork...");
    EXPECT_EQ(::GetFocus(), Directories(chooser));
    EXPECT_NE(::GetWindowLongPtrW(Files(chooser), GWL_STYLE) & LBS_NOSEL, 0);
    Press(chooser, IDCANCEL);
  });
  EXPECT_TRUE(opened);
}

TEST_F(ChooserTest, ListsShowTheWayFromTheRootThenSortedSubfolders) {
  std::string text = store;
  Run(text, [&](HWND chooser) {
    EXPECT_EQ(Shown(chooser), store);
    const std::vector<std::string> folders = ListTexts(Directories(chooser));
    // The way from the root comes first (root, base folder, store), then the subfolders sorted
    // without regard to case; "hidden" is left out.
    EXPECT_EQ(folders, (std::vector<std::string>{testDrive + "\\", folderName, "store", "alpha",
                                                 "Beta", "Gamma", "sub"}));
    // The folder shown is the highlighted one.
    EXPECT_EQ(::SendMessageW(Directories(chooser), LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(ListTexts(Files(chooser)), (std::vector<std::string>{"a.msg", "b.msg", "Notes.txt"}));
    EXPECT_EQ(SelectedDrive(chooser), testDrive);
    Press(chooser, IDCANCEL);
  });
  EXPECT_TRUE(opened);
}

TEST_F(ChooserTest, ADoubleClickOpensAFolderAClickOnlyHighlights) {
  std::string text = store;
  const bool confirmed = Run(text, [&](HWND chooser) {
    const HWND list = Directories(chooser);
    ::SendMessageW(list, LB_SETCURSEL, 3, 0);
    ::SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(TSelectDirDlg::kDirectoryListId, LBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(Shown(chooser), store);
    EXPECT_EQ(CurrentDirectory(), store);
    DoubleClick(chooser, "sub");
    EXPECT_EQ(Shown(chooser), store + "\\sub");
    EXPECT_EQ(CurrentDirectory(), store + "\\sub");
    EXPECT_TRUE(ListTexts(Files(chooser)).empty());
    // Double-clicking an entry on the way up climbs to it: first base, then the root, then back
    // down into base, which OK returns.
    DoubleClick(chooser, folderName);
    EXPECT_EQ(Shown(chooser), base);
    DoubleClick(chooser, testDrive + "\\");
    EXPECT_EQ(Shown(chooser), testDrive + "\\");
    DoubleClick(chooser, folderName);
    Press(chooser, IDOK);
  });
  EXPECT_TRUE(confirmed);
  // OK gives the folder shown, which stays the current directory.
  EXPECT_EQ(text, base);
  EXPECT_EQ(CurrentDirectory(), base);
  EXPECT_TRUE(reports.empty());
}

TEST_F(ChooserTest, CancelKeepsTheTextButTheCurrentDirectoryMoves) {
  // Cancel leaves `text` as given but keeps the directory the chooser moved to.
  std::string text = store + "\\a.msg";  // a file: the chooser starts at its folder
  const bool confirmed = Run(text, [&](HWND chooser) {
    EXPECT_EQ(Shown(chooser), store);
    DoubleClick(chooser, "alpha");
    Press(chooser, IDCANCEL);
  });
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(text, store + "\\a.msg");
  EXPECT_EQ(CurrentDirectory(), store + "\\alpha");
}

TEST_F(ChooserTest, AFolderThatHasGoneIsReportedAndTheChooserStays) {
  std::string text = store;
  Run(text, [&](HWND chooser) {
    // The folder vanishes after listing, so the double click meets a missing directory.
    ASSERT_TRUE(::RemoveDirectoryW(Wide(store + "\\sub").c_str()));
    DoubleClick(chooser, "sub");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].owner, chooser);
    EXPECT_EQ(reports[0].text, "File not found");
    EXPECT_EQ(Shown(chooser), store);
    EXPECT_EQ(CurrentDirectory(), store);
    // Listed again, without the folder that went.
    EXPECT_EQ(IndexOf(ListTexts(Directories(chooser)), "sub"), -1);
    Press(chooser, IDCANCEL);
  });
  EXPECT_TRUE(opened);
}

TEST_F(ChooserTest, EachDriveOpensAtItsOwnCurrentFolder) {
  // C:'s current folder is its Windows folder; the scratch drive's, the store.
  ChangeDirectory("C:\\windows");
  ChangeDirectory(store);
  std::string text = store;
  Run(text, [&](HWND chooser) {
    std::vector<std::string> drives;
    const DWORD present = ::GetLogicalDrives();
    // Bit n of the mask is drive letter 'A' + n; a mask of 0b1100 gives "C:" and "D:".
    for (int letter = 0; letter < 26; ++letter) {
      if ((present & (1u << letter)) != 0) drives.push_back(std::string(1, 'A' + letter) + ":");
    }
    EXPECT_EQ(DriveTexts(chooser), drives);
    EXPECT_EQ(SelectedDrive(chooser), testDrive);
    ChooseDrive(chooser, "C:");
    EXPECT_EQ(Shown(chooser), "C:\\windows");
    EXPECT_EQ(SelectedDrive(chooser), "C:");
    ChooseDrive(chooser, testDrive);
    EXPECT_EQ(Shown(chooser), store);
    // The drive of the folder shown stays at it.
    DoubleClick(chooser, "Gamma");
    // Choosing the drive already shown keeps its current folder, now Gamma, instead of going back
    // to the store.
    ChooseDrive(chooser, testDrive);
    EXPECT_EQ(Shown(chooser), store + "\\Gamma");
    Press(chooser, IDCANCEL);
  });
  EXPECT_TRUE(opened);
  EXPECT_TRUE(reports.empty());
}

TEST_F(ChooserTest, TheStartFolderFollowsTheDriveRules) {
  const struct {
    std::string text;
    std::string start;  // "" is the current directory, on another drive
  } cases[] = {
      // A drive's root names the drive only: its current folder.
      {testDrive + "\\", store + "\\Beta"},
      {testDrive + "\\missing\\folder", store + "\\Beta"},
      {store + "\\a.msg", store},
      {"", saved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The scratch drive's current folder is Beta; the current directory is on another drive.
    ChangeDirectory(store + "\\Beta");
    ChangeDirectory(saved);
    std::string text = c.text;
    std::string shown;
    Run(text, [&](HWND chooser) {
      shown = Shown(chooser);
      Press(chooser, IDCANCEL);
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(shown, c.start);
  }
}

TEST_F(ChooserTest, ADriveThatCannotBeEnteredKeepsTheChooserShut) {
  const DWORD drives = ::GetLogicalDrives();
  char letter = 'Y';
  while (letter > 'D' && (drives & (1u << (letter - 'A'))) != 0) --letter;
  std::string text = std::string(1, letter) + ":\\store";
  // A start folder on a missing drive stops the chooser before it is shown, so the script never
  // runs.
  EXPECT_FALSE(Run(text, [](HWND chooser) { Press(chooser, IDCANCEL); }));
  EXPECT_FALSE(opened);
  ASSERT_EQ(reports.size(), 1u);
  // The report has no owner window because no chooser window exists; `text` and the current
  // directory stay unchanged.
  EXPECT_EQ(reports[0].owner, nullptr);
  EXPECT_EQ(reports[0].text, "Invalid filename");
  EXPECT_EQ(text, std::string(1, letter) + ":\\store");
  EXPECT_EQ(CurrentDirectory(), base);
}

TEST_F(ChooserTest, TheFilesAreGreyAndReadable) {
  std::string text = store;
  Run(text, [&](HWND chooser) {
    const HDC dc = ::CreateCompatibleDC(nullptr);
    ::SendMessageW(chooser, WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc),
                   reinterpret_cast<LPARAM>(Files(chooser)));
    const COLORREF grey = ::GetTextColor(dc);
    ::DeleteDC(dc);
    const COLORREF background = ::GetSysColor(COLOR_WINDOW);
    // The grey must meet kMinFileTextContrast against the window background and differ from normal
    // text; equal red, green and blue make it a true grey.
    EXPECT_GE(ContrastRatio({GetRValue(grey), GetGValue(grey), GetBValue(grey)},
                            {GetRValue(background), GetGValue(background), GetBValue(background)}),
              kMinFileTextContrast);
    EXPECT_NE(grey, ::GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_TRUE(GetRValue(grey) == GetGValue(grey) && GetGValue(grey) == GetBValue(grey));
    Press(chooser, IDCANCEL);
  });
  EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace msg2mbx
