/*
 * Builds the program's own message box from an empty dialog template. ShowBox passes a BoxData
 * through DialogBoxIndirectParamW; WM_INITDIALOG stores it in DWLP_USER, and LayOut creates the
 * icon, the owner-drawn text and the buttons and sizes the box around them. BoxProc paints the
 * text and ends the dialog with the code of the choice made. Show, Ask and ShowSystem first check
 * a process-wide interceptor: when one is set, they hand it a Box and show nothing.
 */
#include "message_box.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "win32_support.h"

namespace msg2mbx {
namespace {

// Shared by Show, Ask and ShowSystem, which each test it before opening a box; it is replaced only
// through SetInterceptor.
MessageBoxes::Interceptor& CurrentInterceptor() {
  static MessageBoxes::Interceptor interceptor;
  return interceptor;
}

// The answer Ask returns while an interceptor is set; false until SetAnswer changes it.
bool& PresetAnswer() {
  static bool yes = false;
  return yes;
}

// Pixels around and between the box's parts, and the button's size.
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
// The same flags measure and draw the text, so the measured rectangle fits what is drawn; with
// DT_NOPREFIX an ampersand shows as it is.
constexpr UINT kTextFormat = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS;

// Lives on ShowBox's stack through the whole modal loop, so the pointer kept in DWLP_USER stays
// valid while BoxProc runs; LayOut fills in the font.
struct BoxData {
  MessageBoxes::Icon icon;
  std::wstring text;
  FontHandle font;
  bool question = false;  // "Yes" and "No" instead of "OK"
};

// kInformation, and any other value, gets the asterisk icon.
const wchar_t* SystemIcon(MessageBoxes::Icon icon) {
  switch (icon) {
    case MessageBoxes::Icon::kCritical:
      return IDI_HAND;
    case MessageBoxes::Icon::kWarning:
      return IDI_EXCLAMATION;
    case MessageBoxes::Icon::kInformation:
      break;
  }
  return IDI_ASTERISK;
}

FontHandle MessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return FontHandle(::CreateFontIndirectW(&metrics.lfMessageFont));
  }
  // An empty handle when the system's metrics cannot be read.
  return {};
}

// The rectangle becomes a position and a size, the id travels in the HMENU argument as the child's
// control number, and a null font is not sent.
HWND MakeChild(HWND box, const wchar_t* kind, const wchar_t* text, DWORD style, int id, RECT r,
               HFONT font) {
  const HWND child = ::CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                                       r.right - r.left, r.bottom - r.top, box,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                       ::GetModuleHandleW(nullptr), nullptr);
  if (font != nullptr) ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return child;
}

// Example: text measured at 200 by 30 gives textLeft 56 and textTop 13. contentBottom is 44,
// buttonTop 56, the height 91 and the width 268, so a single OK button starts at x = 96.
void LayOut(HWND box, BoxData& data) {
  data.font = MessageFont();
  // The text's lines are at most half the screen wide.
  RECT text{0, 0, ::GetSystemMetrics(SM_CXSCREEN) / 2, 0};
  const HDC dc = ::GetDC(box);
  const HGDIOBJ old = ::SelectObject(dc, data.font.get());
  ::DrawTextW(dc, data.text.c_str(), -1, &text, kTextFormat | DT_CALCRECT);
  ::SelectObject(dc, old);
  ::ReleaseDC(box, dc);

  const int textLeft = kMargin + kIconSize + kMargin;
  // At least 1, so an empty text still gets a control of some height.
  const int textHeight = std::max<int>(text.bottom, 1);
  // A text lower than the icon stands at its middle.
  const int textTop = kMargin + std::max(0, (kIconSize - textHeight) / 2);
  const int contentBottom = std::max(kMargin + kIconSize, textTop + textHeight);
  const int buttons = data.question ? 2 : 1;
  const int buttonsWidth = buttons * kButtonWidth + (buttons - 1) * kButtonGap;
  // The box is at least wide enough for its buttons and margins: 99 pixels with OK, 180 with Yes
  // and No.
  const int width = std::max<int>(textLeft + text.right + kMargin, buttonsWidth + 2 * kMargin);
  const int buttonTop = contentBottom + kMargin;
  const int height = buttonTop + kButtonHeight + kMargin;

  const HWND icon =
      MakeChild(box, L"STATIC", nullptr, SS_ICON, MessageBoxes::kIconId,
                {kMargin, kMargin, kMargin + kIconSize, kMargin + kIconSize}, nullptr);
  ::SendMessageW(icon, STM_SETICON,
                 reinterpret_cast<WPARAM>(::LoadIconW(nullptr, SystemIcon(data.icon))), 0);
  // Owner-drawn, so BoxProc paints the text in the same format it was measured with.
  MakeChild(box, L"STATIC", data.text.c_str(), SS_OWNERDRAW, MessageBoxes::kTextId,
            {textLeft, textTop, textLeft + text.right, textTop + textHeight}, data.font.get());
  const int buttonLeft = (width - buttonsWidth) / 2;
  const auto button = [&](int index, const wchar_t* caption, DWORD style, int id) {
    const int left = buttonLeft + index * (kButtonWidth + kButtonGap);
    return MakeChild(box, L"BUTTON", caption, style | WS_TABSTOP, id,
                     {left, buttonTop, left + kButtonWidth, buttonTop + kButtonHeight},
                     data.font.get());
  };
  const HWND first = data.question ? button(0, L"&Yes", BS_DEFPUSHBUTTON, IDYES)
                                   : button(0, L"OK", BS_DEFPUSHBUTTON, IDOK);
  if (data.question) {
    button(1, L"&No", BS_PUSHBUTTON, IDNO);
    ::SendMessageW(box, DM_SETDEFID, IDYES, 0);
  }

  PlaceCentred(box, width, height);
  ::SetFocus(first);
}

INT_PTR CALLBACK BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive before WM_INITDIALOG stores it.
  auto* data = reinterpret_cast<BoxData*>(::GetWindowLongPtrW(box, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      ::SetWindowLongPtrW(box, DWLP_USER, lParam);
      LayOut(box, *reinterpret_cast<BoxData*>(lParam));
      return FALSE;  // the focus is set: on OK
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Other owner-drawn items fall through to FALSE.
      if (data == nullptr || item->CtlID != static_cast<UINT>(MessageBoxes::kTextId)) break;
      RECT rect = item->rcItem;
      ::FillRect(item->hDC, &rect, ::GetSysColorBrush(COLOR_BTNFACE));
      const HGDIOBJ old = ::SelectObject(item->hDC, data->font.get());
      ::SetBkMode(item->hDC, TRANSPARENT);
      ::SetTextColor(item->hDC, ::GetSysColor(COLOR_BTNTEXT));
      ::DrawTextW(item->hDC, data->text.c_str(), -1, &rect, kTextFormat);
      ::SelectObject(item->hDC, old);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDYES:
          ::EndDialog(box, data != nullptr && data->question ? IDYES : IDOK);
          return TRUE;
        case IDCANCEL:  // Esc, and the close box
        case IDNO:
          ::EndDialog(box, data != nullptr && data->question ? IDNO : IDOK);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

// Shows the box and returns the button that closed it.
INT_PTR ShowBox(HWND owner, MessageBoxes::Icon icon, const std::string& caption,
                const std::string& text, bool question) {
  BoxData data{icon, WideLines(text), {}, question};
  // The vector keeps the template alive for the length of the modal call.
  std::vector<WORD> words = EmptyDialogTemplate(Wide(caption));
  // Returns the EndDialog code, or -1 when the dialog cannot be made, which Ask reads as No.
  return ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr),
                                   reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner,
                                   BoxProc, reinterpret_cast<LPARAM>(&data));
}

}  // namespace

void MessageBoxes::Show(HWND owner, Icon icon, const std::string& caption,
                        const std::string& text) {
  if (const Interceptor& interceptor = CurrentInterceptor()) {
    interceptor(Box{icon, caption, text, owner, false});
    return;
  }
  ShowBox(owner, icon, caption, text, false);
}

bool MessageBoxes::Ask(HWND owner, Icon icon, const std::string& caption, const std::string& text) {
  if (const Interceptor& interceptor = CurrentInterceptor()) {
    // The interceptor gets the box, but the answer is the one SetAnswer last set.
    interceptor(Box{icon, caption, text, owner, false, true});
    return PresetAnswer();
  }
  return ShowBox(owner, icon, caption, text, true) == IDYES;
}

void MessageBoxes::SetAnswer(bool yes) { PresetAnswer() = yes; }

void MessageBoxes::ShowSystem(HWND over, const std::string& caption, const std::string& text) {
  if (const Interceptor& interceptor = CurrentInterceptor()) {
    // The icon is always kCritical, as in the real box.
    interceptor(Box{Icon::kCritical, caption, text, over, true});
    return;
  }
  // No owner and task-modal: every window of the program is disabled while the box is up.
  ::MessageBoxW(nullptr, WideLines(text).c_str(), Wide(caption).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

// Replaces any earlier interceptor for every later box in the process.
void MessageBoxes::SetInterceptor(Interceptor interceptor) {
  CurrentInterceptor() = std::move(interceptor);
}

}  // namespace msg2mbx
