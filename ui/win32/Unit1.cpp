/*
 * Builds the main export window with plain Win32 calls from the table layout::Form1Controls, whose
 * index gives each control its id, its place in the z-order and, through MemberNamed, the HWND
 * member it fills. The form's window procedure is swapped for WindowProc, which routes messages to
 * HandleMessage, and the status line is subclassed so that a status kept in m_status is taken
 * whenever the line paints. The form passes itself to ExportOfferingMboxrd; its ShowStatus,
 * StillExporting, ShowMessage and Beep paint what is waiting without taking input. Tab, Enter, Esc
 * and access keys are handled in PreTranslateMessage before dispatch.
 */
#include "Unit1.h"

#include <commctrl.h>

#include <algorithm>
#include <cwctype>
#include <exception>
#include <mutex>

#include "application.h"
#include "controls.h"
#include "error_report.h"
#include "export_names.h"
#include "form_layout.h"
#include "mboxrd_offer.h"
#include "message_box.h"
#include "pictures.h"
#include "select_dir_dlg.h"
#include "start_folder.h"
#include "web_links.h"

namespace msg2mbx {
namespace {

constexpr wchar_t kFormClass[] = L"msg2mbxTForm1";
constexpr wchar_t kFormProperty[] = L"msg2mbx.TForm1";
// A control's id is this value plus its index in the table, so ControlOf maps an HWND back to its
// entry by subtraction: id 1004 is entry 4.
constexpr int kFirstControlId = 1000;
// Posted to the window when the current directory could not be read at start.
constexpr UINT kReportStartFailure = WM_APP + 1;

// A frame that is not resized, with the system menu and the close box only, and no icon in its
// caption. The taskbar shows the application's window, which owns this one.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME;

// Maps a table kind to a window class: the custom classes for bevels, speed buttons and pictures,
// the system EDIT class, and STATIC for labels and the status line, which reach the return after
// the switch.
const wchar_t* ClassOf(layout::ControlKind kind) {
  switch (kind) {
    case layout::ControlKind::kBevelBox:
      return kBevelBoxClass;
    case layout::ControlKind::kBevelLine:
      return kBevelLineClass;
    case layout::ControlKind::kSpeedButton:
      return kSpeedButtonClass;
    case layout::ControlKind::kPicture:
      return kPictureClass;
    case layout::ControlKind::kEdit:
      return L"EDIT";
    case layout::ControlKind::kLabel:
    case layout::ControlKind::kStatusLine:
      break;
  }
  return L"STATIC";
}

// Every control is a visible child clipped by its siblings; only entries with a non-negative tab
// order also get WS_TABSTOP.
DWORD StyleOf(const layout::Control& control) {
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  switch (control.kind) {
    case layout::ControlKind::kLabel:
      style |= control.alignment == layout::Alignment::kCentre  ? SS_CENTER
               : control.alignment == layout::Alignment::kRight ? SS_RIGHT
                                                                : SS_LEFT;
      break;
    case layout::ControlKind::kStatusLine:
      // One line shown as it is, "&" too, cut at its right edge; SS_NOTIFY lets its tooltip see
      // the pointer.
      style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY;
      break;
    case layout::ControlKind::kEdit:
      style |= ES_AUTOHSCROLL;
      break;
    default:
      break;
  }
  if (control.tabOrder >= 0) style |= WS_TABSTOP;
  return style;
}

bool SameFont(const layout::Font& a, const layout::Font& b) {
  return a.family == b.family && a.points == b.points && a.bold == b.bold && a.italic == b.italic;
}

// The access key a caption marks with "&", lower case; 0 when it has none.
wchar_t AccessKey(const std::string& caption) {
  // Each "&&" is an escaped ampersand, and the search skips it by starting again two places past
  // it, so "Save && &Go" gives 'g'; a trailing '&' ends the loop and gives 0.
  for (std::size_t at = caption.find('&'); at != std::string::npos && at + 1 < caption.size();
       at = caption.find('&', at + 2)) {
    if (caption[at + 1] != '&') return static_cast<wchar_t>(std::towlower(caption[at + 1]));
  }
  return 0;
}

// Gives null for any window whose id falls outside the table.
const layout::Control* ControlOf(HWND control) {
  const int index = ::GetDlgCtrlID(control) - kFirstControlId;
  const std::vector<layout::Control>& controls = layout::Form1Controls();
  if (index < 0 || index >= static_cast<int>(controls.size())) return nullptr;
  return &controls[static_cast<std::size_t>(index)];
}

void RegisterFormClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof kind;
    kind.lpfnWndProc = ::DefWindowProcW;  // replaced by TForm1's own when a window is made
    kind.hInstance = ::GetModuleHandleW(nullptr);
    kind.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    kind.lpszClassName = kFormClass;
    ::RegisterClassExW(&kind);
  });
}

}  // namespace

// The order matters: the class must exist before CreateWindowExW, and GWLP_USERDATA is set before
// the procedure is swapped, so WindowProc finds the form; messages sent while the window is being
// created go to DefWindowProcW.
TForm1::TForm1() {
  SetUpApplication();
  RegisterFormClass();
  // The dialog font is always m_fonts.front(); FontFor reuses it for entries in that font and adds
  // a new font for each entry in any other font.
  m_fonts.push_back(CreateWindowFont(layout::kDialogFont));

  m_window = ::CreateWindowExW(kFormExStyle, kFormClass, Wide(layout::Form1Caption()).c_str(),
                               kFormStyle, 0, 0, layout::kForm1Width, layout::kForm1Height,
                               ApplicationWindow(), nullptr, ::GetModuleHandleW(nullptr), nullptr);
  PlaceCentred(m_window, layout::kForm1Width, layout::kForm1Height);
  ::SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TForm1::WindowProc));
  ::SendMessageW(m_window, WM_SETFONT, reinterpret_cast<WPARAM>(m_fonts.front().get()), FALSE);

  // The controls must exist before FormCreate, because FormCreate fills edMsgDir and edMBXName,
  // which CreateControls sets.
  CreateControls();
  FormCreate();
}

TForm1::~TForm1() {
  if (m_window != nullptr) ::DestroyWindow(m_window);
}

void TForm1::Show() {
  ::ShowWindow(ApplicationWindow(), SW_SHOWNOACTIVATE);
  ::ShowWindow(m_window, SW_SHOWNORMAL);
  ::SetForegroundWindow(m_window);
  ::SetFocus(edMsgDir);
  ::UpdateWindow(m_window);
}

// Pairs table entries with members by position, so the array has to list the members in the
// table's order; a name not found among the paired entries gives null.
HWND* TForm1::MemberNamed(std::string_view name) {
  HWND* const members[] = {&Bevel1, &Label1, &Label2,    &Label3, &sbtStart, &Label4,
                           &Label5, &Label6, &sbtSelDir, &Bevel2, &Image1,   &Label7,
                           &Image2, &Label8, &Label9,    &Bevel3, &edMsgDir, &edMBXName};
  const std::vector<layout::Control>& controls = layout::Form1Controls();
  for (std::size_t i = 0; i < controls.size() && i < std::size(members); ++i) {
    if (controls[i].name == name) return members[i];
  }
  return nullptr;
}

HFONT TForm1::FontFor(const layout::Font& font) {
  if (SameFont(font, layout::kDialogFont)) return m_fonts.front().get();
  m_fonts.push_back(CreateWindowFont(font));
  return m_fonts.back().get();
}

void TForm1::CreateControls() {
  m_tooltip = CreateToolTips(m_window);

  const std::vector<layout::Control>& controls = layout::Form1Controls();
  // Collected as (tab order, control) pairs and sorted, so m_tabOrder ends up in ascending tab
  // order.
  std::vector<std::pair<int, HWND>> tabStops;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const layout::Control& entry = controls[i];
    const HWND control = ::CreateWindowExW(
        entry.kind == layout::ControlKind::kEdit ? WS_EX_CLIENTEDGE : 0, ClassOf(entry.kind),
        WideLines(entry.text).c_str(), StyleOf(entry), entry.rect.left, entry.rect.top,
        entry.rect.width, entry.rect.height, m_window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + static_cast<int>(i))),
        ::GetModuleHandleW(nullptr), nullptr);
    // Each control in front of those made before it: the table is back to front.
    ::SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    const HFONT font = FontFor(entry.font);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // A control that grows to its text keeps its table size as a minimum and only widens or
    // heightens as far as its text needs.
    if (entry.growsToText) {
      const SIZE needed = TextExtent(font, Wide(entry.text));
      ::SetWindowPos(control, nullptr, 0, 0, std::max<int>(entry.rect.width, needed.cx),
                     std::max<int>(entry.rect.height, needed.cy),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (entry.picture != layout::Picture::kNone) {
      std::optional<COLORREF> background;
      // A transparent picture is loaded over the button-face colour, which is the colour the form
      // paints behind it.
      if (entry.transparent) background = ::GetSysColor(COLOR_BTNFACE);
      m_pictures.push_back(LoadPicture(entry.picture, background));
      SetControlBitmap(control, m_pictures.back().get());
    }
    if (entry.glyphRight) SetGlyphRight(control, true);
    // EM_SETLIMITTEXT with 0 gives the edit box its largest limit, so a long path is not cut at
    // the default length.
    if (entry.kind == layout::ControlKind::kEdit) ::SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
    if (!entry.hint.empty()) AddToolTip(m_tooltip, m_window, control, entry.hint);
    if (entry.tabOrder >= 0) tabStops.emplace_back(entry.tabOrder, control);
    *MemberNamed(entry.name) = control;
  }
  std::sort(tabStops.begin(), tabStops.end());
  for (const auto& stop : tabStops) m_tabOrder.push_back(stop.second);

  // The status line takes a status kept back whenever it paints, and shows a cut one whole as
  // its tooltip.
  AddToolTip(m_tooltip, m_window, Label6, {});
  ::SetPropW(Label6, kFormProperty, this);
  // The original procedure is kept so that StatusLineProc can pass every message on to it and put
  // it back on WM_NCDESTROY.
  m_statusLineProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
      Label6, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TForm1::StatusLineProc)));
}

void TForm1::FormCreate() {
  const Form1Defaults defaults = DefaultTexts();
  if (defaults.failure) {
    // The current directory is gone: the boxes start empty and the report follows as soon as
    // the message loop runs, over the window.
    m_startFailure = defaults.failure;
    ::PostMessageW(m_window, kReportStartFailure, 0, 0);
  }
  SetWindowTextOf(edMsgDir, defaults.folder);
  SetWindowTextOf(edMBXName, defaults.mailbox);
}

// A status still kept when the export throws is painted before the error box opens; the final call
// paints whatever is left after either ending.
void TForm1::sbtStartClick() {
  const ExportNames names = NamesOfBoxes(WindowTextOf(edMsgDir), WindowTextOf(edMBXName));
  const auto ask = [this](const MboxrdOffer& offer) {
    return offer.mailLost ? MessageBoxes::Ask(m_window, MessageBoxes::Icon::kWarning,
                                              kWarningCaption, offer.text)
                          : MessageBoxes::Ask(m_window, MessageBoxes::Icon::kInformation,
                                              layout::kInformationCaption, offer.text);
  };
  try {
    ExportOfferingMboxrd(names.folder, names.mailbox, *this, ask);
  } catch (const std::exception& failure) {
    PaintPendingStatus();
    ShowErrorReport(failure, m_window);
  }
  PaintPendingStatus();
}

void TForm1::sbtSelDirClick() {
  RunReportingFailures(m_window, [this] {
    // Only the folder box is read; the mailbox name is passed empty because the chooser needs just
    // the folder.
    std::string folder = NamesOfBoxes(WindowTextOf(edMsgDir), {}).folder;
    // The chooser's own failures are reported over the chooser, which stays open.
    const auto reportOver = [](HWND owner, const IoFailure& failure) {
      ShowErrorReport(failure, owner);
    };
    // The box changes only on OK; on Cancel it keeps its text, even though the chooser may have
    // moved the current directory.
    if (SelectDirectory(m_window, folder, reportOver)) SetWindowTextOf(edMsgDir, folder);
  });
}

void TForm1::Image1Click(HWND sender) {
  OpenWebLink(sender == Image1 ? WebLink::kMakerSite : WebLink::kReaderDownload);
}

void TForm1::ShowStatus(const std::string& text) {
  // A text that Keep does not mark as due stays kept; a later PaintPendingStatus shows it, or a
  // paint of the status line does.
  if (m_status.Keep(text)) PaintPendingStatus();
}

void TForm1::ShowMessage(MessageKind kind, const std::string& text) {
  PaintPendingStatus();
  if (kind == MessageKind::kError) {
    MessageBoxes::Show(m_window, MessageBoxes::Icon::kCritical, layout::kErrorCaption, text);
  } else {
    MessageBoxes::Show(m_window, MessageBoxes::Icon::kInformation, layout::kInformationCaption,
                       text);
  }
}

void TForm1::Beep() {
  PaintPendingStatus();
  ::MessageBeep(0);
}

void TForm1::StillExporting() {
  switch (m_status.StillExporting()) {
    case StatusThrottle::Due::kStatus:
      PaintPendingStatus();
      break;
    case StatusThrottle::Due::kPendingAreas:
      // One long file: nothing new to show, but the window may have been uncovered meanwhile.
      PaintPendingAreas();
      m_status.Painted();
      break;
    case StatusThrottle::Due::kNothing:
      break;
  }
}

// Shows the kept status and sets the line's tooltip only when the text is wider than the line: a
// text 500 pixels wide on a 400-pixel line gets the whole text as its tip, while a text that fits
// clears the tip.
void TForm1::TakePendingStatus() {
  const std::string* pending = m_status.Take();
  if (pending == nullptr) return;
  const std::wstring status = Wide(*pending);
  ::SetWindowTextW(Label6, status.c_str());
  RECT line;
  ::GetClientRect(Label6, &line);
  const bool cut = TextExtent(m_fonts.front().get(), status).cx > line.right;
  m_statusTip = cut ? *pending : std::string();
  SetToolTip(m_tooltip, m_window, Label6, m_statusTip);
}

void TForm1::PaintPendingStatus() {
  if (!m_status.Pending()) return;
  TakePendingStatus();
  ::RedrawWindow(Label6, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  PaintPendingAreas();
  m_status.Painted();
}

void TForm1::PaintPendingAreas() {
  // What of the window waits to be painted (an area uncovered, a button let go), the edit boxes
  // excepted, without taking any input: the run goes on as if no message had come.
  ::RedrawWindow(m_window, nullptr, nullptr, RDW_UPDATENOW | RDW_NOCHILDREN);
  for (HWND child = ::GetWindow(m_window, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (child != edMsgDir && child != edMBXName) {
      ::RedrawWindow(child, nullptr, nullptr, RDW_UPDATENOW);
    }
  }
  // A look at the queue, which takes nothing from it, tells the system the program still
  // responds: a long run is not shown as hung.
  MSG ignored;
  ::PeekMessageW(&ignored, nullptr, 0, 0, PM_NOREMOVE);
}

void TForm1::MoveFocus(bool backwards) {
  if (m_tabOrder.empty()) return;
  const auto at = std::find(m_tabOrder.begin(), m_tabOrder.end(), ::GetFocus());
  // Focus outside the tab stops goes to the first one; otherwise the index wraps around, so going
  // back from 0 of 3 gives (0+3-1)%3 = 2 and going forward from 2 gives 0.
  std::size_t next = 0;
  if (at != m_tabOrder.end()) {
    const std::size_t index = static_cast<std::size_t>(at - m_tabOrder.begin());
    const std::size_t count = m_tabOrder.size();
    next = backwards ? (index + count - 1) % count : (index + 1) % count;
  }
  ::SetFocus(m_tabOrder[next]);
  // Tabbed into, a box's text is selected, ready to be typed over.
  ::SendMessageW(m_tabOrder[next], EM_SETSEL, 0, -1);
}

bool TForm1::PreTranslateMessage(const MSG& message) {
  // Only messages for the form or one of its children are handled here; false lets the caller
  // translate and dispatch the message as usual.
  if (m_window == nullptr || (message.hwnd != m_window && !::IsChild(m_window, message.hwnd))) {
    return false;
  }
  switch (message.message) {
    case WM_KEYDOWN:
      // Ctrl+Tab is left alone, while Tab and Shift+Tab move through m_tabOrder and are consumed.
      if (message.wParam == VK_TAB && ::GetKeyState(VK_CONTROL) >= 0) {
        MoveFocus(::GetKeyState(VK_SHIFT) < 0);
        return true;
      }
      return false;
    case WM_CHAR:
      // Enter and Esc have nothing to do in this window; an edit box would only beep.
      return message.wParam == L'\r' || message.wParam == 0x1B;
    // Alt plus a letter clicks the first speed button whose caption marks that key; a disabled
    // button still consumes the key but gets no click.
    case WM_SYSCHAR: {
      const auto key = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(message.wParam)));
      for (const layout::Control& entry : layout::Form1Controls()) {
        if (entry.kind != layout::ControlKind::kSpeedButton || AccessKey(entry.text) != key) {
          continue;
        }
        const HWND button = *MemberNamed(entry.name);
        if (::IsWindowEnabled(button)) ::SendMessageW(button, BM_CLICK, 0, 0);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = reinterpret_cast<TForm1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  return form->HandleMessage(message, wParam, lParam);
}

LRESULT CALLBACK TForm1::StatusLineProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = static_cast<TForm1*>(::GetPropW(window, kFormProperty));
  if (form == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  // The original procedure is read before the WM_NCDESTROY branch puts it back, so that this last
  // message still reaches it.
  const WNDPROC original = form->m_statusLineProc;
  // Taking the pending status on WM_PAINT sets the text before the static control paints it.
  if (message == WM_PAINT) form->TakePendingStatus();
  if (message == WM_NCDESTROY) {
    ::RemovePropW(window, kFormProperty);
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  }
  return ::CallWindowProcW(original, window, message, wParam, lParam);
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = m_window;
  switch (message) {
    case WM_COMMAND: {
      const auto control = reinterpret_cast<HWND>(lParam);
      const WORD code = HIWORD(wParam);
      if (control == sbtStart && code == BN_CLICKED) {
        sbtStartClick();
      } else if (control == sbtSelDir && code == BN_CLICKED) {
        sbtSelDirClick();
      } else if ((control == Image1 || control == Image2) && code == STN_CLICKED) {
        RunReportingFailures(window, [this, control] { Image1Click(control); });
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      // Every static control gets the button-face background and brush; an entry with its own
      // colour gets that text colour, and any other gets the system's button text colour.
      const layout::Control* entry = ControlOf(reinterpret_cast<HWND>(lParam));
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      ::SetTextColor(dc, entry != nullptr && entry->colour
                             ? RGB(entry->colour->red, entry->colour->green, entry->colour->blue)
                             : ::GetSysColor(COLOR_BTNTEXT));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_ACTIVATE:
      // The focus comes back to the box that had it before a message box or the chooser.
      if (LOWORD(wParam) == WA_INACTIVE) {
        // Focus is recorded only when it lies inside the form, so the form never restores a focus
        // that was in another window.
        const HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(window, focus)) m_lastFocus = focus;
      } else {
        ::SetFocus(m_lastFocus != nullptr ? m_lastFocus : edMsgDir);
      }
      return 0;
    case kReportStartFailure:
      // The failure is moved out before it is shown, so if the message comes again while the
      // report box runs its own loop, nothing is shown twice.
      if (m_startFailure) {
        const IoFailure failure = *m_startFailure;
        m_startFailure.reset();
        ShowErrorReport(failure, window);
      }
      return 0;
    case WM_DESTROY:
      // Only a form with m_quitsOnClose set ends the message loop when it is destroyed.
      if (m_quitsOnClose) ::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      // Cleared on the last message, so the destructor does not destroy the window a second time
      // and PreTranslateMessage ignores it from then on.
      m_window = nullptr;
      return ::DefWindowProcW(window, message, wParam, lParam);
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace msg2mbx
