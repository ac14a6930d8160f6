#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace msg2mbx {

// Every message box of the program goes through here, so that tests can see the boxes instead of
// having them shown.
class MessageBoxes {
 public:
  enum class Icon { kCritical, kInformation, kWarning };

  // A box as it would be shown.
  struct Box {
    Icon icon = Icon::kInformation;
    std::string caption;
    std::string text;
    HWND owner = nullptr;   // the window it is shown over
    bool system = false;    // the system's own message box (the default error report)
    bool question = false;  // asked with Ask: "Yes" and "No" instead of "OK"
  };
  using Interceptor = std::function<void(const Box&)>;

  MessageBoxes() = delete;

  // The export's messages: a modal box owned by `owner`, with the icon at its top left, the text
  // (shown as it is, "&" too) in the system's message font wrapped at half the screen's width,
  // long names too, and one "OK" centred under it, which Enter and Esc press too; the box is
  // centred on the screen. Returns when it is closed.
  static void Show(HWND owner, Icon icon, const std::string& caption, const std::string& text);

  // The default error report's box: the system's message box with the stop icon and one "OK",
  // every window of the program disabled while it is up. `over` is the window it reports for.
  static void ShowSystem(HWND over, const std::string& caption, const std::string& text);

  // Show's box with the buttons "Yes" (the default, pressed by Enter) and "No" (pressed by Esc)
  // instead of "OK"; true when the user answered Yes.
  static bool Ask(HWND owner, Icon icon, const std::string& caption, const std::string& text);

  // While an interceptor is set, these hand every box to it and return at once, showing nothing;
  // Ask then gives the answer last set with SetAnswer (No unless set). An empty interceptor shows
  // real boxes again.
  static void SetInterceptor(Interceptor interceptor);
  static void SetAnswer(bool yes);

  // The control numbers of Show's box, for tests that look at a real one.
  static constexpr int kIconId = 100;
  static constexpr int kTextId = 101;
};

}  // namespace msg2mbx
