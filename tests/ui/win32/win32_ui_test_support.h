#pragma once

// Helpers shared by the tests of the Windows window: the message loop run for a while, message
// boxes seen instead of shown, web addresses seen instead of opened, a script run inside a modal
// window's own loop, keys as the user types them, the sample store.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Unit1.h"
#include "application.h"
#include "form_layout.h"
#include "message_box.h"

namespace msg2mbx::test {

// Runs the program's message loop for `form` (HandleMessage) until `done` holds or `timeout`
// has passed; false on the timeout.
bool PumpUntil(TForm1& form, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Runs it until no message is left.
void PumpMessages(TForm1& form);
// Shows the window and runs the loop until it is the foreground window with the focus in edMsgDir,
// where keys pressed go; false when it does not get there in time.
bool ShowAndActivate(TForm1& form);

// While it lives, every message box is recorded in `boxes` (and handed to `onBox` first, when
// given) instead of being shown.
class InterceptedBoxes {
 public:
  explicit InterceptedBoxes(std::function<void(const MessageBoxes::Box&)> onBox = {});
  ~InterceptedBoxes();
  InterceptedBoxes(const InterceptedBoxes&) = delete;
  InterceptedBoxes& operator=(const InterceptedBoxes&) = delete;

  std::vector<MessageBoxes::Box> boxes;
};

// While it lives, the addresses the window would hand to the shell are recorded in `opened`.
class BrowserStandIn {
 public:
  BrowserStandIn();
  ~BrowserStandIn();
  BrowserStandIn(const BrowserStandIn&) = delete;
  BrowserStandIn& operator=(const BrowserStandIn&) = delete;

  std::vector<std::string> opened;
};

// Runs `script` with the next window of this thread captioned `caption` once it is shown, enabled
// and the foreground window (a modal dialog or box, inside its own message loop). When none gets
// there within `timeoutMs`, the script is not run and a window of that caption is closed, so that
// it cannot hang the test; `ran` (when given) tells which.
void WhenShown(const std::wstring& caption, std::function<void(HWND)> script, bool* ran = nullptr,
               int timeoutMs = 5000);

// Stops waiting for the window WhenShown waits for, if it has not come.
void StopWaitingForShown();

// A control's place in its parent's client area.
layout::Rect PlaceOf(HWND control);
// The text of a control, or of the tooltip `form` shows for it.
std::string TextOf(HWND window);
std::string TipOf(HWND tooltipOwner, HWND control);

// Keys as the user types them, into the window that has the focus (SendInput): one key with
// Shift or Alt held, or a text of letters.
void PressKey(WORD key, bool shift = false, bool alt = false);
void TypeText(const std::wstring& text);

// A left click on the control (its button pressed and released over it).
void Click(HWND control);

// The pointer as the user moves it (SendInput): to the middle of the control, and a left click
// there.
void MovePointerTo(HWND control);
void ClickWithThePointer(HWND control);
// The left button pressed, or released, with the pointer over the middle of the control.
void PointerButton(HWND control, bool down);

// The sample store's files copied into `to`, which is made, and what an export of it gives.
void CopySampleStore(const std::string& to);
std::string ExpectedSampleMailbox(const std::string& folder);

}  // namespace msg2mbx::test
