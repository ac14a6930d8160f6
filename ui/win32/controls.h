#pragma once

// The window classes of the controls the system has no class for: the bevel, the speed button and
// the clickable picture. Each is a child window with a control number; a speed button tells its
// parent of a click with WM_COMMAND and BN_CLICKED, a picture with STN_CLICKED, as the system's
// buttons and notifying statics do.

#include <windows.h>

namespace msg2mbx {

inline constexpr wchar_t kBevelBoxClass[] = L"msg2mbxBevelBox";
inline constexpr wchar_t kBevelLineClass[] = L"msg2mbxBevelLine";
inline constexpr wchar_t kSpeedButtonClass[] = L"msg2mbxSpeedButton";
inline constexpr wchar_t kPictureClass[] = L"msg2mbxPicture";

// Registers the classes above once for the process.
void RegisterControlClasses();

// Sets the bitmap a speed button or a picture shows: a speed button its glyph beside its caption,
// a picture the bitmap at its top left. The control does not take the bitmap over: it must live
// as long as the control.
void SetControlBitmap(HWND control, HBITMAP bitmap);

// The bitmap SetControlBitmap gave the control; null when none.
HBITMAP ControlBitmap(HWND control);

// A speed button's glyph stands right of its caption when `right` (left by default).
void SetGlyphRight(HWND speedButton, bool right);

// Whether a speed button is drawn pressed now.
bool IsPressed(HWND speedButton);

}  // namespace msg2mbx
