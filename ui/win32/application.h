#pragma once

#include <windows.h>

namespace msg2mbx {

class TForm1;

// Sets up what the window needs, once, before the first window: the system's common controls
// (the tooltips), the window classes of the window and its own controls, and the application's
// window.
void SetUpApplication();

// The application's window, as the taskbar knows the program: the application's title and icon,
// never shown at a size of its own; the windows of the program are owned by it, so that they have
// no taskbar button of their own, and the taskbar's clicks on it go to the window last active.
HWND ApplicationWindow();

// Hands `message` to the window's keyboard interface, else translates and dispatches it: what the
// program's message loop does with each message.
void HandleMessage(TForm1& form, MSG& message);

// Runs the program's message loop until it ends (the window closed); returns its exit code.
int RunMessageLoop(TForm1& form);

}  // namespace msg2mbx
