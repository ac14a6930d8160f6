#pragma once

// What the Windows window's parts share: texts (the program's are UTF-8, the system's UTF-16,
// converted exactly both ways, a file name's lone surrogate too, see wide_text.h), fonts, handles
// of drawing objects, and the making and placing of dialogs.

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "form_layout.h"

namespace msg2mbx {

std::wstring Wide(std::string_view text);
// `text` with its lines ending in CR LF, as the system's controls show lines.
std::wstring WideLines(std::string_view text);
std::string Utf8(std::wstring_view text);

std::string WindowTextOf(HWND window);
void SetWindowTextOf(HWND window, std::string_view text);

struct GdiObjectDeleter {
  void operator()(void* object) const { ::DeleteObject(static_cast<HGDIOBJ>(object)); }
};
using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;
struct IconDeleter {
  void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

// The font the layout names, at its size on the screen; the system's font mapper stands in for a
// family that is not installed.
FontHandle CreateWindowFont(const layout::Font& font);

// How wide and high `text` (one line) is in `font`, in pixels.
SIZE TextExtent(HFONT font, std::wstring_view text);

// A tooltip window for the controls of `owner`, of more than one line where a tip has them.
HWND CreateToolTips(HWND owner);
// Gives `control` (a child of `owner`) the tip `text`, which may be empty; again, a new text.
void AddToolTip(HWND tooltips, HWND owner, HWND control, std::string_view text);
void SetToolTip(HWND tooltips, HWND owner, HWND control, std::string_view text);

// A dialog template without controls, with this caption: the dialog makes its controls itself
// when it starts (WM_INITDIALOG), at their sizes in pixels.
std::vector<WORD> EmptyDialogTemplate(std::wstring_view caption);

// Gives the window a client area of this size and centres it on the screen's work area.
void PlaceCentred(HWND window, int clientWidth, int clientHeight);

}  // namespace msg2mbx
