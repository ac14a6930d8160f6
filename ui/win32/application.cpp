#include "application.h"

#include <commctrl.h>

#include <mutex>

#include "Unit1.h"
#include "controls.h"
#include "form_layout.h"
#include "pictures.h"
#include "win32_support.h"

namespace msg2mbx {
namespace {

constexpr wchar_t kApplicationClass[] = L"msg2mbxApplication";

LRESULT CALLBACK ApplicationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ACTIVATE:
      // Activated from the taskbar: the program's window last active takes over.
      if (LOWORD(wParam) != WA_INACTIVE) {
        const HWND last = ::GetLastActivePopup(window);
        if (last != window && ::IsWindowEnabled(last)) ::SetActiveWindow(last);
      }
      return 0;
    case WM_SYSCOMMAND:
      // Closed from the taskbar: the window is asked to close, as its own close box does.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        const HWND last = ::GetLastActivePopup(window);
        if (last != window) ::PostMessageW(last, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// The application's window with its icons, for the life of the process.
class Application {
 public:
  Application() {
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof kind;
    kind.lpfnWndProc = ApplicationProc;
    kind.hInstance = ::GetModuleHandleW(nullptr);
    kind.lpszClassName = kApplicationClass;
    ::RegisterClassExW(&kind);
    m_bigIcon = LoadApplicationIcon(32);
    m_smallIcon = LoadApplicationIcon(16);
    // Visible, so that the taskbar shows it, but of no size, so that nothing of it shows else.
    const RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    m_window = ::CreateWindowExW(0, kApplicationClass, Wide(layout::kApplicationTitle).c_str(),
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                 screen.right / 2, screen.bottom / 2, 0, 0, nullptr, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon.get()));
    ::SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon.get()));
  }
  ~Application() {
    if (m_window != nullptr) ::DestroyWindow(m_window);
  }
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  HWND Window() const { return m_window; }

 private:
  IconHandle m_bigIcon;
  IconHandle m_smallIcon;
  HWND m_window = nullptr;
};

Application& TheApplication() {
  static Application application;
  return application;
}

}  // namespace

void SetUpApplication() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A drive without its medium fails as an I/O failure of its own, without the system's box
    // asking for a disk.
    ::SetErrorMode(::SetErrorMode(0) | SEM_FAILCRITICALERRORS);
    INITCOMMONCONTROLSEX common{};
    common.dwSize = sizeof common;
    common.dwICC = ICC_BAR_CLASSES;  // the tooltips
    ::InitCommonControlsEx(&common);
    RegisterControlClasses();
    TheApplication();
  });
}

HWND ApplicationWindow() { return TheApplication().Window(); }

void HandleMessage(TForm1& form, MSG& message) {
  if (form.PreTranslateMessage(message)) return;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

int RunMessageLoop(TForm1& form) {
  MSG message;
  for (;;) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    HandleMessage(form, message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace msg2mbx
