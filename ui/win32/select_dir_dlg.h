#pragma once

// The folder chooser "Select Directory" on the Windows API: a small modal dialog that walks the
// folders, moving the process's current directory to each folder it shows, and returns the one
// shown last.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "io_failure.h"
#include "win32_support.h"

namespace msg2mbx {

// Shows a failure of the chooser to the user in a box over `owner`: the chooser while it is open,
// the caller's window when it cannot open. The window passes its default error report.
using FailureReport = std::function<void(HWND owner, const IoFailure& failure)>;

// Runs the chooser modally over `parent`, starting from `folder` by the start-folder rules
// (EnterStartFolder): a text that names a drive that cannot be entered goes to `report` over
// `parent`, and the chooser does not open. The chooser moves the current directory to every
// folder it shows and leaves it at the last one, whether the user confirms or cancels; a folder or
// drive that cannot be entered goes to `report` and the chooser stays where it was.
//
// On OK, `folder` becomes the folder shown, in the form CurrentDirectory gives, and the result is
// true. On Cancel, or when the chooser does not open, `folder` keeps its text and the result is
// false.
bool SelectDirectory(HWND parent, std::string& folder, const FailureReport& report);

// The dialog SelectDirectory runs. Its controls carry the numbers below, in the order of
// layout::kChooserControls, which is also their tab order.
class TSelectDirDlg {
 public:
  static constexpr int kFirstControlId = 2000;  // the first of kChooserControls; the rest follow
  static constexpr int kPathLabelId = kFirstControlId + 1;
  static constexpr int kDirectoryListId = kFirstControlId + 3;
  static constexpr int kFileListId = kFirstControlId + 5;
  static constexpr int kDriveListId = kFirstControlId + 7;
  static constexpr int kNetworkButtonId = kFirstControlId + 8;
  // OK and Cancel are IDOK and IDCANCEL.

  // Shows `folder`, which must be the current directory as CurrentDirectory gives it.
  TSelectDirDlg(std::string folder, FailureReport report);
  TSelectDirDlg(const TSelectDirDlg&) = delete;
  TSelectDirDlg& operator=(const TSelectDirDlg&) = delete;

  // Runs the dialog modally over `parent`; true when the user confirmed.
  bool Run(HWND parent);

  // The folder shown in the path line, which is also the current directory.
  const std::string& Folder() const { return m_folder; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void FillDrives();
  void OpenItem(int index);
  void ChooseDrive(int index);
  // Runs `enter`, which moves the current directory, and shows where it led; on failure
  // reports, and shows what it showed before, listed again.
  bool OpenFolder(const std::function<void()>& enter);
  void ShowFolder();
  void SelectDriveHoldingFolder();
  void DrawDirectoryItem(const DRAWITEMSTRUCT& item);

  struct Item {
    std::string path;
    int depth = 0;
    bool open = false;  // a folder on the way down to the one shown
  };

  std::string m_folder;
  FailureReport m_report;
  HWND m_dialog = nullptr;
  HWND m_pathLabel = nullptr;
  HWND m_directoryList = nullptr;
  HWND m_fileList = nullptr;
  HWND m_driveList = nullptr;
  HWND m_tooltip = nullptr;
  FontHandle m_font;
  std::vector<Item> m_items;  // the directory list's entries
  int m_deepest = 0;
  IconHandle m_ownedOpenIcon;
  IconHandle m_ownedClosedIcon;
  COLORREF m_fileTextColour = 0;
  DWORD(WINAPI* m_connectDialog)(HWND, DWORD) = nullptr;
};

}  // namespace msg2mbx
