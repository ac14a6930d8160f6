/*
 * Implements the folder chooser as a dialog whose controls are built from layout::kChooserControls
 * when WM_INITDIALOG arrives. SelectDirectory enters the start folder, then runs TSelectDirDlg,
 * whose static DialogProc finds the object through DWLP_USER and hands each message to
 * HandleMessage. Every move, whether a double-clicked directory entry or a chosen drive, goes
 * through OpenFolder. OpenFolder moves the process's current directory with the given callback and
 * lists a folder again with ShowFolder, whether the move worked or not. ShowFolder rebuilds
 * m_items, which the owner-drawn directory list reads for each entry's path, depth and open state.
 */
#include "select_dir_dlg.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <utility>

#include "colours.h"
#include "file_layer.h"
#include "folder_listing.h"
#include "folder_steps.h"
#include "form_layout.h"
#include "path_glue.h"
#include "start_folder.h"

namespace msg2mbx {
namespace {

// The folder icons' drawn size, also the least height of a directory entry.
constexpr int kIconSize = 16;
// How high the drive list is when dropped down; closed, it is as high as the layout says.
constexpr int kDroppedDriveListHeight = 200;

// OK and Cancel take IDOK and IDCANCEL, which Enter (through DM_SETDEFID) and Esc send. The others
// take kFirstControlId plus their table index, so the class's k...Id numbers hold only while the
// table keeps its order: index 3 gives 2003, kDirectoryListId.
int ControlId(std::size_t index) {
  const std::string_view name = layout::kChooserControls[index].name;
  if (name == "okButton") return IDOK;
  if (name == "cancelButton") return IDCANCEL;
  return TSelectDirDlg::kFirstControlId + static_cast<int>(index);
}

struct ControlKind {
  const wchar_t* windowClass;
  DWORD style;
  DWORD exStyle;
};

// Picks a control's window class and styles by its table name; any name not listed becomes a plain
// left-aligned label.
ControlKind KindOf(std::string_view name) {
  if (name == "pathLabel") {
    // The system shortens a path that does not fit, keeping its start and its last part.
    return {L"STATIC", SS_LEFT | SS_PATHELLIPSIS | SS_NOPREFIX | SS_NOTIFY, 0};
  }
  // Owner drawn at a fixed height, yet keeping its texts so DrawDirectoryItem can read them back
  // with LB_GETTEXT. LBS_NOINTEGRALHEIGHT keeps the layout's height instead of rounding it to
  // whole entries. Without LBS_SORT, entries stay in the order ShowFolder adds them.
  if (name == "directoryList") {
    return {L"LISTBOX",
            LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL |
                WS_TABSTOP,
            WS_EX_CLIENTEDGE};
  }
  if (name == "fileList") {
    // For looking only: nothing in it can be selected.
    return {L"LISTBOX", LBS_NOSEL | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP,
            WS_EX_CLIENTEDGE};
  }
  // A drop-down list has no edit field, so only a listed drive can be chosen.
  if (name == "driveList") return {L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0};
  if (name == "okButton") return {L"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 0};
  if (name == "cancelButton" || name == "networkButton") {
    return {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0};
  }
  return {L"STATIC", SS_LEFT, 0};
}

// ReadableGrey works on layout colours, not on COLORREF.
layout::Colour ColourOf(COLORREF colour) {
  return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

// The shell's small folder icon, open or closed.
IconHandle FolderIcon(bool open) {
  SHFILEINFOW info{};
  const UINT flags =
      SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES | (open ? SHGFI_OPENICON : 0u);
  // SHGFI_USEFILEATTRIBUTES has the shell answer from the attribute alone, so the name need not
  // exist. On failure the handle is empty, and DrawDirectoryItem then draws no icon.
  if (::SHGetFileInfoW(L"folder", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, flags) == 0) {
    return {};
  }
  return IconHandle(info.hIcon);
}

// The network connection dialog, where the system still offers it through the old entry point
// user32's WNETGETCAPS (0xFFFF gives the network driver); none on today's systems.
using WNetGetCaps = UINT_PTR(WINAPI*)(UINT);
using ConnectDialog = DWORD(WINAPI*)(HWND, DWORD);
// Each step gives null when what it looks for is missing, and CreateControls then hides the
// network button.
ConnectDialog FindConnectDialog() {
  const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  const auto caps = reinterpret_cast<WNetGetCaps>(
      reinterpret_cast<void (*)()>(::GetProcAddress(user32, "WNETGETCAPS")));
  if (caps == nullptr) return nullptr;
  const auto driver = reinterpret_cast<HMODULE>(caps(0xFFFF));
  if (driver == nullptr) return nullptr;
  return reinterpret_cast<ConnectDialog>(
      reinterpret_cast<void (*)()>(::GetProcAddress(driver, "WNETCONNECTDIALOG")));
}

// `names` in the order the lists show them: by their texts, letter case aside, then as they are.
void SortForDisplay(std::vector<std::wstring>& names) {
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    // Names equal apart from case are ordered by exact comparison, so the order is strict: "Abc"
    // and "abc" tie ignoring case, then "Abc" comes first since 'A' is below 'a'.
    const int order = ::lstrcmpiW(a.c_str(), b.c_str());
    return order != 0 ? order < 0 : a < b;
  });
}

}  // namespace

// The start folder is entered before any dialog exists, because the dialog's constructor needs the
// current directory; a failure here is reported over `parent` and nothing opens.
bool SelectDirectory(HWND parent, std::string& folder, const FailureReport& report) {
  std::string start;
  try {
    EnterStartFolder(folder);
    start = CurrentDirectory();
  } catch (const IoFailure& failure) {
    if (report) report(parent, failure);
    return false;
  }
  TSelectDirDlg dialog(std::move(start), report);
  if (!dialog.Run(parent)) return false;
  // Only on OK is `folder` overwritten.
  folder = dialog.Folder();
  return true;
}

TSelectDirDlg::TSelectDirDlg(std::string folder, FailureReport report)
    : m_folder(std::move(folder)), m_report(std::move(report)) {}

bool TSelectDirDlg::Run(HWND parent) {
  // The template gives only the caption; the controls come from CreateControls.
  // DialogBoxIndirectParamW returns only when the dialog ends, so the local template and `this`
  // stay valid throughout; `this` arrives as WM_INITDIALOG's lParam.
  const std::vector<WORD> words = EmptyDialogTemplate(Wide(layout::kChooserCaption));
  const INT_PTR result = ::DialogBoxIndirectParamW(
      ::GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(words.data()), parent,
      &TSelectDirDlg::DialogProc, reinterpret_cast<LPARAM>(this));
  return result == IDOK;
}

INT_PTR CALLBACK TSelectDirDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  // WM_INITDIALOG is the first message that brings `this`. It is stored in DWLP_USER for every
  // later message; any message before it finds zero there and gets FALSE, the default handling.
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    reinterpret_cast<TSelectDirDlg*>(lParam)->m_dialog = dialog;
  }
  auto* chooser = reinterpret_cast<TSelectDirDlg*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  if (chooser == nullptr) return FALSE;
  return chooser->HandleMessage(message, wParam, lParam);
}

void TSelectDirDlg::CreateControls() {
  m_font = CreateWindowFont(layout::kDialogFont);
  m_tooltip = CreateToolTips(m_dialog);
  // In the table's order, which is the tab order; a label stands before what it names, so that
  // its access key leads there.
  for (std::size_t i = 0; i < std::size(layout::kChooserControls); ++i) {
    const layout::ChooserControl& entry = layout::kChooserControls[i];
    const ControlKind kind = KindOf(entry.name);
    // For a drop-down list the window's height is that of the list when dropped. The system sets
    // the closed box's height, which is adjusted below.
    const bool dropDown = entry.name == "driveList";
    const HWND control =
        ::CreateWindowExW(kind.exStyle, kind.windowClass, Wide(entry.text).c_str(),
                          WS_CHILD | WS_VISIBLE | kind.style, entry.rect.left, entry.rect.top,
                          entry.rect.width, dropDown ? kDroppedDriveListHeight : entry.rect.height,
                          m_dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(i))),
                          ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.get()), FALSE);
    // Handles kept for the controls the other methods work on.
    if (entry.name == "pathLabel") m_pathLabel = control;
    if (entry.name == "directoryList") m_directoryList = control;
    if (entry.name == "fileList") m_fileList = control;
    if (entry.name == "driveList") m_driveList = control;
  }
  // The drive list's closed box as high as the layout has it. The system makes the box a few
  // pixels higher than its field, by its own rule: the field's height that gives the box's is
  // looked for, from the field as it is.
  const int wanted = layout::ChooserControlNamed("driveList").rect.height;
  const auto closedHeight = [this] {
    RECT closed;
    ::GetWindowRect(m_driveList, &closed);
    return static_cast<int>(closed.bottom - closed.top);
  };
  const auto field =
      static_cast<int>(::SendMessageW(m_driveList, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
  // Tries field heights from field - 8 to field + 8, checking the box before each try, so a box
  // that is already right is left alone; if none fits, field + 8 stays. Suppose the system made
  // the box 6 pixels higher than a 15-pixel field and 20 is wanted: the tries 7 through 14 bring
  // it to 20, and the check then ends the loop.
  for (int height = field - 8; height <= field + 8 && closedHeight() != wanted; ++height) {
    if (height > 0) {
      ::SendMessageW(m_driveList, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
    }
  }

  // The network button is shown only where the connect dialog was found.
  m_connectDialog = FindConnectDialog();
  ::ShowWindow(::GetDlgItem(m_dialog, kNetworkButtonId),
               m_connectDialog != nullptr ? SW_SHOW : SW_HIDE);
  ::SendMessageW(m_dialog, DM_SETDEFID, IDOK, 0);

  m_ownedOpenIcon = FolderIcon(true);
  m_ownedClosedIcon = FolderIcon(false);
  // The files list's grey text, as dark as it takes to be read.
  const layout::Colour grey = ReadableGrey(ColourOf(::GetSysColor(COLOR_GRAYTEXT)),
                                           ColourOf(::GetSysColor(COLOR_WINDOWTEXT)),
                                           ColourOf(::GetSysColor(COLOR_WINDOW)));
  // Kept for WM_CTLCOLORLISTBOX, which colours the files list.
  m_fileTextColour = RGB(grey.red, grey.green, grey.blue);

  // The path label's tip starts empty; ShowFolder gives it the path each time.
  AddToolTip(m_tooltip, m_dialog, m_pathLabel, {});
}

INT_PTR TSelectDirDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The controls must exist before the folder is listed or the drives filled, as both send
      // messages to them.
      CreateControls();
      PlaceCentred(m_dialog, layout::kChooserWidth, layout::kChooserHeight);
      ShowFolder();
      FillDrives();
      ::SetFocus(m_directoryList);
      return FALSE;  // the focus is set
    // For a fixed owner-drawn list this arrives while CreateControls is still creating the list,
    // after m_font is made. An entry is as high as the taller of icon and text, plus 2: 18 when
    // the text is 13 high.
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (item->CtlID != static_cast<UINT>(kDirectoryListId)) return FALSE;
      const SIZE text = TextExtent(m_font ? m_font.get() : nullptr, L"Xg");
      item->itemHeight = static_cast<UINT>(std::max<int>(kIconSize, text.cy) + 2);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlID != static_cast<UINT>(kDirectoryListId)) return FALSE;
      DrawDirectoryItem(*item);
      return TRUE;
    }
    case WM_CTLCOLORLISTBOX:
      // Only the files list gets the grey text. Returning a brush is how a dialog procedure
      // answers this message; FALSE leaves other lists their default colours.
      if (reinterpret_cast<HWND>(lParam) == m_fileList) {
        const auto dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, m_fileTextColour);
        ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_WINDOW));
      }
      return FALSE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
      // A double click opens an entry; a single selection changes nothing.
      if (id == kDirectoryListId && code == LBN_DBLCLK) {
        OpenItem(static_cast<int>(::SendMessageW(m_directoryList, LB_GETCURSEL, 0, 0)));
      } else if (id == kDriveListId && code == CBN_SELCHANGE) {
        ChooseDrive(static_cast<int>(::SendMessageW(m_driveList, CB_GETCURSEL, 0, 0)));
      } else if (id == kNetworkButtonId && code == BN_CLICKED && m_connectDialog != nullptr) {
        // The connection may have added a drive letter, so the drive list is filled again.
        m_connectDialog(m_dialog, 1);
        FillDrives();
      } else if (id == IDOK || id == IDCANCEL) {
        ::EndDialog(m_dialog, id);
      } else {
        // Commands not handled here return FALSE, leaving them to the dialog manager.
        return FALSE;
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void TSelectDirDlg::FillDrives() {
  ::SendMessageW(m_driveList, CB_RESETCONTENT, 0, 0);
  // Bit 0 is A:, bit 1 is B: and so on, so a mask of 0b1100 gives C: and D:. The list is emptied
  // first, so a refill after the connect dialog adds no duplicates.
  const DWORD drives = ::GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    if ((drives & (1u << letter)) == 0) continue;
    const wchar_t name[] = {static_cast<wchar_t>(L'A' + letter), L':', L'\0'};
    ::SendMessageW(m_driveList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  // Emptying the list dropped its selection, so the shown folder's drive is selected again.
  SelectDriveHoldingFolder();
}

void TSelectDirDlg::OpenItem(int index) {
  // -1 is what LB_GETCURSEL gives with no selection. Since the list is unsorted, its index is also
  // the index into m_items.
  if (index < 0 || static_cast<std::size_t>(index) >= m_items.size()) return;
  // A copy: OpenFolder's ShowFolder clears m_items, which a reference into it would not survive.
  const std::string path = m_items[static_cast<std::size_t>(index)].path;
  OpenFolder([&path] { ChangeDirectory(path); });
}

void TSelectDirDlg::ChooseDrive(int index) {
  // -1 means no drive is selected.
  if (index < 0) return;
  wchar_t name[8] = {};
  // A text of 8 or more characters would not fit `name` with its terminator, so it is skipped; a
  // drive name such as C: has 2.
  if (::SendMessageW(m_driveList, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0) >= 8) return;
  ::SendMessageW(m_driveList, CB_GETLBTEXT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(name));
  // The drive's current folder: the one last current on it, else its root. After a failure the
  // list keeps showing the drive chosen, while the folder stays.
  const std::string drive = Utf8(name);
  OpenFolder([&drive] { EnterDrive(drive); });
}

bool TSelectDirDlg::OpenFolder(const std::function<void()>& enter) {
  std::string shown;
  try {
    // `shown` is set only when entering succeeds, so on failure m_folder keeps the folder it had.
    shown = EnterAndTell(enter, m_folder);
  } catch (const IoFailure& failure) {
    if (m_report) m_report(m_dialog, failure);
    // What failed may have gone from the folder shown: list it as it is now.
    ShowFolder();
    return false;
  }
  m_folder = std::move(shown);
  ShowFolder();
  // A move can change drive, so the drive list follows m_folder; after a failure it is left as it
  // was.
  SelectDriveHoldingFolder();
  return true;
}

void TSelectDirDlg::ShowFolder() {
  // The path line shortens a long path; its tip shows it whole.
  ::SetWindowTextW(m_pathLabel, Wide(m_folder).c_str());
  SetToolTip(m_tooltip, m_dialog, m_pathLabel, m_folder);

  // The names as the system gives them; hidden and system entries left out.
  std::vector<std::wstring> folders;
  std::vector<std::wstring> files;
  try {
    // A listing failure leaves both vectors empty, yet the path steps below are still shown.
    // Entries of any other kind are left out.
    for (const FolderEntry& entry : ListFolder(m_folder)) {
      if (entry.hidden) continue;
      if (entry.kind == FolderEntry::Kind::kFolder) folders.push_back(Wide(entry.name));
      if (entry.kind == FolderEntry::Kind::kFile) files.push_back(Wide(entry.name));
    }
  } catch (const IoFailure&) {
    // A folder that cannot be listed shows no entries.
  }
  SortForDisplay(folders);
  SortForDisplay(files);

  ::SendMessageW(m_directoryList, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(m_directoryList, LB_RESETCONTENT, 0, 0);
  m_items.clear();
  // LB_ADDSTRING in an unsorted list returns the new entry's index. Its item data is the entry's
  // index in m_items, which DrawDirectoryItem reads back.
  const auto add = [this](const std::wstring& text, Item item) {
    const LRESULT index =
        ::SendMessageW(m_directoryList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ::SendMessageW(m_directoryList, LB_SETITEMDATA, static_cast<WPARAM>(index),
                   static_cast<LPARAM>(m_items.size()));
    m_items.push_back(std::move(item));
  };
  // The steps down to the shown folder get depths 0, 1, 2 and so on, and are drawn open; its
  // subfolders all share the next depth, closed. With three steps, subfolders sit at depth 3 and
  // m_deepest is 3, or 2 when there are none.
  const std::vector<FolderStep> steps = FolderSteps(m_folder);
  int depth = 0;
  for (const FolderStep& step : steps) add(Wide(step.name), {step.path, depth++, true});
  for (const std::wstring& name : folders)
    add(name, {GluePath(m_folder, Utf8(name)), depth, false});
  m_deepest = folders.empty() ? depth - 1 : depth;
  ::SendMessageW(m_directoryList, LB_SETCURSEL, steps.size() - 1, 0);
  ::SendMessageW(m_directoryList, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(m_directoryList, nullptr, TRUE);

  ::SendMessageW(m_fileList, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(m_fileList, LB_RESETCONTENT, 0, 0);
  for (const std::wstring& name : files) {
    ::SendMessageW(m_fileList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  ::SendMessageW(m_fileList, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(m_fileList, nullptr, TRUE);
}

void TSelectDirDlg::SelectDriveHoldingFolder() {
  int held = -1;
  // Only a path starting with a letter and a colon names a drive; any other path leaves `held` at
  // -1, which clears the selection, as does a letter not in the list. The letter is uppercased to
  // match the entries FillDrives adds.
  if (m_folder.size() >= 2 && m_folder[1] == ':') {
    const wchar_t name[] = {static_cast<wchar_t>(std::towupper(static_cast<wint_t>(m_folder[0]))),
                            L':', L'\0'};
    held = static_cast<int>(::SendMessageW(m_driveList, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(name)));
  }
  ::SendMessageW(m_driveList, CB_SETCURSEL, static_cast<WPARAM>(held), 0);
}

void TSelectDirDlg::DrawDirectoryItem(const DRAWITEMSTRUCT& item) {
  // itemID is -1 when an empty list draws only its focus; such calls, and item data beyond
  // m_items, draw nothing.
  if (item.itemID == static_cast<UINT>(-1) || item.itemData >= m_items.size()) return;
  const Item& entry = m_items[item.itemData];
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  RECT rect = item.rcItem;
  ::FillRect(item.hDC, &rect, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  RECT list;
  ::GetClientRect(m_directoryList, &list);
  // The indent comes from FolderIndent, given the entry's depth, the deepest depth shown and the
  // list's width; 2 more pixels keep it off the edge.
  const int left = rect.left + 2 + FolderIndent(entry.depth, m_deepest, list.right);
  const HICON icon = entry.open ? m_ownedOpenIcon.get() : m_ownedClosedIcon.get();
  // The icon is centred in height: in an 18-pixel entry it starts 1 pixel down, (18 - 16) / 2.
  if (icon != nullptr) {
    ::DrawIconEx(item.hDC, left, rect.top + (rect.bottom - rect.top - kIconSize) / 2, icon,
                 kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
  }
  const LRESULT length = ::SendMessageW(m_directoryList, LB_GETTEXTLEN, item.itemID, 0);
  // Leaves room for the terminator LB_GETTEXT writes, which is cut off afterwards; a failed length
  // (LB_ERR) counts as 0.
  std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
  ::SendMessageW(m_directoryList, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
  // The text begins 3 pixels after the icon and ends in an ellipsis when too long; DT_NOPREFIX
  // shows "&" as it is.
  RECT textRect{left + kIconSize + 3, rect.top, rect.right, rect.bottom};
  ::SetBkMode(item.hDC, TRANSPARENT);
  ::SetTextColor(item.hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  ::DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  // The focus rectangle marks the keyboard focus over the whole entry.
  if ((item.itemState & ODS_FOCUS) != 0) ::DrawFocusRect(item.hDC, &rect);
}

}  // namespace msg2mbx
