/*
 * Window procedures for the bevel, speed button and picture classes, which RegisterControlClasses
 * registers once. Bevels keep no state: they only draw an edge and let the pointer and the
 * background through. Speed buttons and pictures share ClickableProc. Their WM_NCCREATE stores a
 * new ControlState in the window's extra slot, WM_NCDESTROY deletes it, and the exported setters
 * reach it through StateOf. TrackPointer turns a left press and release over the control into a
 * WM_COMMAND to the parent, and painting reads the same tracking and inside flags to draw the
 * pressed look.
 */
#include "controls.h"

#include <mutex>
#include <string>

#include "win32_support.h"

namespace msg2mbx {
namespace {

// What a speed button or a picture keeps, in its window's extra bytes.
struct ControlState {
  // Never deleted here; whoever calls SetControlBitmap keeps it alive.
  HBITMAP bitmap = nullptr;
  // Set by WM_SETFONT and not owned; when it is null, a speed button paints with DEFAULT_GUI_FONT.
  HFONT font = nullptr;
  bool glyphRight = false;
  bool tracking = false;  // the left button went down over it and is held
  bool inside = false;    // the pointer is over it while tracking
};

// Reads the pointer ClickableProc stored at offset 0 of the extra bytes. It is null before
// WM_NCCREATE, after WM_NCDESTROY, and for bevels, whose class has no extra bytes, so every caller
// checks it.
ControlState* StateOf(HWND window) {
  return reinterpret_cast<ControlState*>(::GetWindowLongPtrW(window, 0));
}

// Builds the same WM_COMMAND a system control sends: the control number in the low word, the code
// in the high word and the control's handle in lParam. SendMessage runs the parent's handler
// before returning.
void Notify(HWND control, WORD code) {
  ::SendMessageW(::GetParent(control), WM_COMMAND,
                 MAKEWPARAM(static_cast<WORD>(::GetDlgCtrlID(control)), code),
                 reinterpret_cast<LPARAM>(control));
}

// Gives a zero size for a null bitmap or when GetObjectW fails; callers take cx == 0 to mean there
// is nothing to draw.
SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP header{};
  if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof header, &header) == 0) return {};
  return {header.bmWidth, header.bmHeight};
}

// Copies the bitmap unscaled through a memory DC. The old object is selected back before DeleteDC
// so the bitmap does not stay selected in a deleted DC.
void DrawBitmap(HDC dc, HBITMAP bitmap, int x, int y) {
  const SIZE size = BitmapSize(bitmap);
  if (size.cx == 0) return;
  const HDC memory = ::CreateCompatibleDC(dc);
  const HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(dc, x, y, size.cx, size.cy, memory, 0, 0, SRCCOPY);
  ::SelectObject(memory, old);
  ::DeleteDC(memory);
}

// A box edges the whole client rectangle; a line draws only the top edge, so a line control can be
// a few pixels high.
void PaintBevel(HWND window, bool box) {
  PAINTSTRUCT paint;
  const HDC dc = ::BeginPaint(window, &paint);
  RECT rect;
  ::GetClientRect(window, &rect);
  // A lowered box: dark at the top and left, light at the bottom and right; a line along the top:
  // dark over light.
  if (box) {
    ::DrawEdge(dc, &rect, BDR_SUNKENOUTER, BF_RECT);
  } else {
    ::DrawEdge(dc, &rect, EDGE_ETCHED, BF_TOP);
  }
  ::EndPaint(window, &paint);
}

// Shared by both bevel classes; `box` picks the kind of edge to draw.
LRESULT BevelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool box) {
  switch (message) {
    case WM_NCHITTEST:
      return HTTRANSPARENT;  // the pointer goes to what lies under the bevel
    case WM_ERASEBKGND:
      return 1;  // only the edges are drawn; the window's background shows through
    case WM_PAINT:
      PaintBevel(window, box);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK BevelBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return BevelProc(window, message, wParam, lParam, true);
}

LRESULT CALLBACK BevelLineProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return BevelProc(window, message, wParam, lParam, false);
}

// Example: a 100-pixel-wide button with a 16-pixel glyph and 40 pixels of text gives a width of 60
// and x = 20, so the glyph sits at 20 and the text at 40. With glyphRight set, the text sits at 20
// and the glyph at 64.
void PaintSpeedButton(HWND window, const ControlState& state) {
  PAINTSTRUCT paint;
  const HDC dc = ::BeginPaint(window, &paint);
  RECT rect;
  ::GetClientRect(window, &rect);
  // Drawn down only while the button is held and the pointer is still over it, so dragging off
  // shows it raised again.
  const bool down = state.tracking && state.inside;
  ::DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (down ? DFCS_PUSHED : 0));
  const std::wstring caption = Wide(WindowTextOf(window));
  const SIZE glyph = BitmapSize(state.bitmap);
  const HGDIOBJ oldFont =
      ::SelectObject(dc, state.font ? state.font : ::GetStockObject(DEFAULT_GUI_FONT));
  SIZE text{};
  if (!caption.empty()) {
    RECT measured{0, 0, 0, 0};
    ::DrawTextW(dc, caption.c_str(), -1, &measured, DT_SINGLELINE | DT_CALCRECT);
    text = {measured.right - measured.left, measured.bottom - measured.top};
  }
  // The glyph and the caption side by side, 4 pixels apart, centred together; pressed, both move
  // one pixel down and right.
  const int spacing = glyph.cx > 0 && text.cx > 0 ? 4 : 0;
  const int shift = down ? 1 : 0;
  const int width = glyph.cx + spacing + text.cx;
  // When the content is wider than the button, x goes negative and the drawing is clipped at both
  // sides.
  const int x = (rect.right - width) / 2 + shift;
  const int middle = rect.bottom / 2 + shift;
  const int glyphX = state.glyphRight ? x + text.cx + spacing : x;
  const int textX = state.glyphRight ? x : x + glyph.cx + spacing;
  DrawBitmap(dc, state.bitmap, glyphX, middle - glyph.cy / 2);
  if (!caption.empty()) {
    RECT textRect{textX, middle - text.cy / 2, textX + text.cx, middle - text.cy / 2 + text.cy};
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(::IsWindowEnabled(window) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    ::DrawTextW(dc, caption.c_str(), -1, &textRect, DT_SINGLELINE);
  }
  ::SelectObject(dc, oldFont);
  ::EndPaint(window, &paint);
}

// The pointer's part of a speed button or a picture: a click is the left button pressed and
// released over it.
void TrackPointer(HWND window, UINT message, LPARAM lParam, ControlState& state, WORD code) {
  switch (message) {
    case WM_LBUTTONDOWN:
      state.tracking = true;
      state.inside = true;
      ::SetCapture(window);
      ::InvalidateRect(window, nullptr, FALSE);
      return;
    case WM_MOUSEMOVE:
      if (state.tracking) {
        RECT rect;
        ::GetClientRect(window, &rect);
        // The coordinates are cast through short because, under capture, a pointer left or above
        // the control has negative coordinates that LOWORD alone would turn into large positive
        // values.
        const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        const bool inside = ::PtInRect(&rect, point) != FALSE;
        // The control repaints only when the pointer crosses its edge, not on every move.
        if (inside != state.inside) {
          state.inside = inside;
          ::InvalidateRect(window, nullptr, FALSE);
        }
      }
      return;
    case WM_LBUTTONUP: {
      const bool clicked = state.tracking && state.inside;
      state.tracking = false;
      // ReleaseCapture sends WM_CAPTURECHANGED; tracking is already false by then, so that message
      // changes nothing.
      if (::GetCapture() == window) ::ReleaseCapture();
      ::InvalidateRect(window, nullptr, FALSE);
      // Sent after the state is reset and the capture is released, so the parent's handler sees
      // the button no longer pressed.
      if (clicked) Notify(window, code);
      return;
    }
    // When another window takes the capture, for example a message box, the press is cancelled and
    // no click is sent.
    case WM_CAPTURECHANGED:
      if (state.tracking) {
        state.tracking = false;
        ::InvalidateRect(window, nullptr, FALSE);
      }
      return;
    default:
      return;
  }
}

LRESULT ClickableProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool button) {
  ControlState* state = StateOf(window);
  switch (message) {
    case WM_NCCREATE:
      ::SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(new ControlState));
      return ::DefWindowProcW(window, message, wParam, lParam);
    case WM_NCDESTROY:
      delete state;
      ::SetWindowLongPtrW(window, 0, 0);
      return ::DefWindowProcW(window, message, wParam, lParam);
    case WM_SETFONT:
      if (state) state->font = reinterpret_cast<HFONT>(wParam);
      // lParam is WM_SETFONT's redraw flag.
      if (lParam) ::InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state ? state->font : nullptr);
    case WM_SETTEXT: {
      // The caption is painted from the window text, so a new text needs a repaint.
      const LRESULT result = ::DefWindowProcW(window, message, wParam, lParam);
      ::InvalidateRect(window, nullptr, TRUE);
      return result;
    }
    case WM_GETDLGCODE:
      // A dialog manager treats a speed button as a push button that is not the default, and a
      // picture as a static.
      return button ? DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON : DLGC_STATIC;
    case BM_CLICK:
      // The keyboard path to a click; a picture ignores BM_CLICK.
      if (button) Notify(window, BN_CLICKED);
      return 0;
    case WM_SETCURSOR:
      // Pictures show the hand cursor; speed buttons fall back to the class's arrow.
      if (!button) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      return ::DefWindowProcW(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (state) TrackPointer(window, message, lParam, *state, button ? BN_CLICKED : STN_CLICKED);
      return 0;
    case WM_ERASEBKGND:
      if (!button) return 1;  // the picture covers its box
      return ::DefWindowProcW(window, message, wParam, lParam);
    case WM_PAINT:
      // With no state, DefWindowProc validates the area without drawing.
      if (state == nullptr) break;
      if (button) {
        PaintSpeedButton(window, *state);
      } else {
        PAINTSTRUCT paint;
        const HDC dc = ::BeginPaint(window, &paint);
        RECT rect;
        ::GetClientRect(window, &rect);
        ::FillRect(dc, &rect, ::GetSysColorBrush(COLOR_BTNFACE));
        DrawBitmap(dc, state->bitmap, 0, 0);
        ::EndPaint(window, &paint);
      }
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK SpeedButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ClickableProc(window, message, wParam, lParam, true);
}

LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ClickableProc(window, message, wParam, lParam, false);
}

}  // namespace

void RegisterControlClasses() {
  // call_once makes repeated calls and calls from several threads register the classes a single
  // time.
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof kind;
    kind.hInstance = ::GetModuleHandleW(nullptr);
    kind.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);

    // The bevels draw their edges alone over what lies under them; the speed buttons and the
    // pictures keep a ControlState and fill their boxes.
    const struct {
      const wchar_t* name;
      WNDPROC procedure;
      bool keepsState;
    } classes[] = {{kBevelBoxClass, BevelBoxProc, false},
                   {kBevelLineClass, BevelLineProc, false},
                   {kSpeedButtonClass, SpeedButtonProc, true},
                   {kPictureClass, PictureProc, true}};
    for (const auto& windowClass : classes) {
      kind.lpszClassName = windowClass.name;
      kind.lpfnWndProc = windowClass.procedure;
      // A single LONG_PTR slot, which holds the ControlState pointer at offset 0.
      kind.cbWndExtra = windowClass.keepsState ? sizeof(LONG_PTR) : 0;
      // Bevels have no brush and erase nothing. A speed button's WM_ERASEBKGND reaches
      // DefWindowProc, which fills with this brush.
      kind.hbrBackground = windowClass.keepsState ? ::GetSysColorBrush(COLOR_BTNFACE) : nullptr;
      ::RegisterClassExW(&kind);
    }
  });
}

// Does nothing for a window without state, such as a bevel.
void SetControlBitmap(HWND control, HBITMAP bitmap) {
  if (ControlState* state = StateOf(control)) {
    state->bitmap = bitmap;
    ::InvalidateRect(control, nullptr, TRUE);
  }
}

HBITMAP ControlBitmap(HWND control) {
  const ControlState* state = StateOf(control);
  return state != nullptr ? state->bitmap : nullptr;
}

// Causes no repaint; the change shows at the next paint.
void SetGlyphRight(HWND speedButton, bool right) {
  if (ControlState* state = StateOf(speedButton)) state->glyphRight = right;
}

// The same condition PaintSpeedButton uses for its pressed look.
bool IsPressed(HWND speedButton) {
  const ControlState* state = StateOf(speedButton);
  return state != nullptr && state->tracking && state->inside;
}

}  // namespace msg2mbx
