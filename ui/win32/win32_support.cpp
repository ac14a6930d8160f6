/*
 * Converts texts between the program's UTF-8 and the system's UTF-16 and wraps the Win32 calls
 * that the window's parts share: window texts, fonts sized for the screen, text measurement,
 * tooltips, empty dialog templates and centring. Text bound for controls and tips passes through
 * WideLines, so that their lines end in CR LF. Adding a tip and changing one go through one helper
 * and differ only in the message sent. The font and measuring calls get the screen's device
 * context and release it before returning.
 */
#include "win32_support.h"

#include <commctrl.h>

#include <algorithm>

#include "wide_text.h"

namespace msg2mbx {

std::wstring Wide(std::string_view text) {
  std::wstring wide;
  if (!Utf8ToWide(text, wide)) {
    // Not UTF-8: every byte stands for itself, so that nothing is lost from sight.
    wide.assign(text.begin(), text.end());
  }
  return wide;
}

std::wstring WideLines(std::string_view text) {
  std::wstring lines;
  for (const wchar_t c : Wide(text)) {
    // For example, "a\nb" becomes "a\r\nb".
    if (c == L'\n') lines += L'\r';
    lines += c;
  }
  return lines;
}

std::string Utf8(std::wstring_view text) { return WideToUtf8(text); }

std::string WindowTextOf(HWND window) {
  // The extra character leaves room for the null that GetWindowTextW writes. Resizing to the count
  // it returns drops that null: a length of 5 gives a buffer of 6 that is cut back to 5.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf8(text);
}

void SetWindowTextOf(HWND window, std::string_view text) {
  ::SetWindowTextW(window, WideLines(text).c_str());
}

FontHandle CreateWindowFont(const layout::Font& font) {
  LOGFONTW logical{};
  const HDC screen = ::GetDC(nullptr);
  // A negative height asks for the character height rather than the cell height, from points × dpi
  // / 72. For example, 9 points at 96 dpi gives MulDiv(9, 96, 72) = 12, stored as -12.
  logical.lfHeight = -::MulDiv(font.points, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
  ::ReleaseDC(nullptr, screen);
  logical.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
  logical.lfItalic = font.italic ? TRUE : FALSE;
  logical.lfCharSet = DEFAULT_CHARSET;
  logical.lfOutPrecision = OUT_DEFAULT_PRECIS;
  logical.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  logical.lfQuality = DEFAULT_QUALITY;
  logical.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
  const std::wstring family = Wide(font.family);
  // At most LF_FACESIZE - 1 characters are copied, so a longer name is cut short. The zeroed
  // struct supplies the terminating null.
  family.copy(logical.lfFaceName, std::min<std::size_t>(family.size(), LF_FACESIZE - 1));
  return FontHandle(::CreateFontIndirectW(&logical));
}

SIZE TextExtent(HFONT font, std::wstring_view text) {
  SIZE size{};
  const HDC screen = ::GetDC(nullptr);
  // Text is measured in whatever font the context holds. Putting the old object back before the
  // release leaves the shared screen context as it was.
  const HGDIOBJ old = ::SelectObject(screen, font);
  ::GetTextExtentPoint32W(screen, text.data(), static_cast<int>(text.size()), &size);
  ::SelectObject(screen, old);
  ::ReleaseDC(nullptr, screen);
  return size;
}

HWND CreateToolTips(HWND owner) {
  const HWND tooltips = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                          WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner,
                                          nullptr, ::GetModuleHandleW(nullptr), nullptr);
  // A width limit makes the tips break their lines where their texts do.
  ::SendMessageW(tooltips, TTM_SETMAXTIPWIDTH, 0, 400);
  return tooltips;
}

namespace {

void SendToolTip(HWND tooltips, UINT message, HWND owner, HWND control, std::string_view text) {
  // Kept in a local so that lpszText points at a live buffer while the synchronous SendMessageW
  // runs.
  std::wstring tip = WideLines(text);
  TOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;  // what every version of the common controls takes
  // TTF_IDISHWND makes uId the control's handle. TTF_SUBCLASS lets the tooltip see the control's
  // mouse messages without forwarding.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = tip.data();
  ::SendMessageW(tooltips, message, 0, reinterpret_cast<LPARAM>(&tool));
}

}  // namespace

void AddToolTip(HWND tooltips, HWND owner, HWND control, std::string_view text) {
  SendToolTip(tooltips, TTM_ADDTOOLW, owner, control, text);
}

void SetToolTip(HWND tooltips, HWND owner, HWND control, std::string_view text) {
  SendToolTip(tooltips, TTM_UPDATETIPTEXTW, owner, control, text);
}

std::vector<WORD> EmptyDialogTemplate(std::wstring_view caption) {
  // The header is all zeros apart from the style, so position, size and control count are 0.
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  auto* header = reinterpret_cast<DLGTEMPLATE*>(words.data());
  header->style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  words.push_back(0);  // no menu
  words.push_back(0);  // the dialog class
  words.insert(words.end(), caption.begin(), caption.end());
  words.push_back(0);
  return words;
}

void PlaceCentred(HWND window, int clientWidth, int clientHeight) {
  RECT frame{0, 0, clientWidth, clientHeight};
  ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
  RECT area{};
  // If the work area cannot be read, the whole primary screen is used instead.
  if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
    area = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  ::SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace msg2mbx
