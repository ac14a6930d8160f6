/*
 * Drives the Windows window from tests: a message loop run through HandleMessage until a condition
 * holds, message boxes and web links caught for the lifetime of an object, and keys and pointer
 * moves sent with SendInput. WhenShown keeps at most one pending Watch, held in a function-local
 * static slot, and polls for its window with a thread timer every 20 ms. WM_TIMER is dispatched
 * wherever this thread runs a message loop, including inside a modal window's own loop, so a
 * script can act on a dialog that blocks the test's call. A watch is deleted when it fires, when
 * it times out, when a new WhenShown replaces it, or when StopWaitingForShown is called.
 */
#include "win32_ui_test_support.h"

#include <commctrl.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "test_support.h"
#include "web_links.h"
#include "win32_support.h"

namespace msg2mbx::test {
namespace {

// One pending WhenShown request, heap-owned through CurrentWatch until it ends; `timer` is the id
// SetTimer returned, checked on each tick.
struct Watch {
  std::wstring caption;
  std::function<void(HWND)> script;
  bool* ran = nullptr;
  std::chrono::steady_clock::time_point deadline;
  UINT_PTR timer = 0;
};

// The only slot for the pending watch, shared by WhenShown, WatchTimer and StopWaitingForShown.
Watch*& CurrentWatch() {
  static Watch* watch = nullptr;
  return watch;
}

// The visible window of this thread with that caption; with `ready`, only once it is enabled and
// the foreground window, so that keys pressed go to it.
HWND FindShown(const std::wstring& caption, bool ready) {
  struct Search {
    const std::wstring* caption;
    bool ready;
    HWND found;
  } search{&caption, ready, nullptr};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        // A caption longer than 255 characters is cut when it is read, so a window with such a
        // caption never matches.
        wchar_t text[256] = {};
        ::GetWindowTextW(window, text, 256);
        // Returning TRUE goes on to the next window; FALSE stops at the first match.
        if (!::IsWindowVisible(window) || *s->caption != text) return TRUE;
        if (s->ready && (!::IsWindowEnabled(window) || ::GetForegroundWindow() != window)) {
          return TRUE;
        }
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void CALLBACK WatchTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  Watch* watch = CurrentWatch();
  // A tick from a timer that no longer belongs to the current watch, because that watch was
  // replaced or stopped, kills that timer and does nothing else.
  if (watch == nullptr || watch->timer != timer) {
    ::KillTimer(nullptr, timer);
    return;
  }
  const HWND shown = FindShown(watch->caption, true);
  const bool late = std::chrono::steady_clock::now() >= watch->deadline;
  // Neither ready nor past the deadline: wait for the next tick.
  if (shown == nullptr && !late) return;
  ::KillTimer(nullptr, timer);
  // The slot is cleared and the watch owned locally before the script runs, so a script that calls
  // WhenShown again starts a new watch without this one being deleted under it.
  CurrentWatch() = nullptr;
  const std::unique_ptr<Watch> ended(watch);
  if (shown == nullptr) {
    // Never ready: closed unseen, so that no modal window can hang the test.
    if (const HWND stuck = FindShown(ended->caption, false)) {
      ::PostMessageW(stuck, WM_COMMAND, IDCANCEL, 0);
      ::PostMessageW(stuck, WM_CLOSE, 0, 0);
    }
    return;
  }
  // `ran` is set before the script runs, so it already holds when the script closes the modal
  // window and the test's call returns.
  if (ended->ran != nullptr) *ended->ran = true;
  ended->script(shown);
}

// One key event that carries both the virtual key and its scan code.
INPUT KeyInput(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

}  // namespace

bool PumpUntil(TForm1& form, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // A WM_QUIT is skipped, so a quit request cannot end the loop the test is running.
      if (message.message == WM_QUIT) continue;
      HandleMessage(form, message);
    }
    // `done` is checked only after the queue is drained, so even a zero timeout handles every
    // queued message once.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// A condition that always holds and a zero timeout: the queue is drained until PeekMessage finds
// nothing, then the call returns.
void PumpMessages(TForm1& form) {
  PumpUntil(
      form, [] { return true; }, std::chrono::milliseconds(0));
}

bool ShowAndActivate(TForm1& form) {
  form.Show();
  // Uses PumpUntil's default timeout of five seconds.
  return PumpUntil(form, [&form] {
    return ::GetForegroundWindow() == form.Handle() && ::GetFocus() == form.edMsgDir;
  });
}

InterceptedBoxes::InterceptedBoxes(std::function<void(const MessageBoxes::Box&)> onBox) {
  // The lambda captures `this`, which is why the header deletes copying; `onBox` sees each box
  // before it is recorded.
  MessageBoxes::SetInterceptor([this, onBox = std::move(onBox)](const MessageBoxes::Box& box) {
    if (onBox) onBox(box);
    boxes.push_back(box);
  });
}

// An empty interceptor ends the interception.
InterceptedBoxes::~InterceptedBoxes() { MessageBoxes::SetInterceptor({}); }

BrowserStandIn::BrowserStandIn() {
  SetWebLinkOpener([this](const char* address) { opened.emplace_back(address); });
}

BrowserStandIn::~BrowserStandIn() { SetWebLinkOpener({}); }

void WhenShown(const std::wstring& caption, std::function<void(HWND)> script, bool* ran,
               int timeoutMs) {
  if (ran != nullptr) *ran = false;
  // Any earlier watch is deleted here, but its timer is not killed; that timer's next tick no
  // longer matches the current watch, so WatchTimer kills it then.
  delete CurrentWatch();
  auto* watch =
      new Watch{caption, std::move(script), ran,
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), 0};
  CurrentWatch() = watch;
  // A thread timer with no window, ticking every 20 ms, handled by WatchTimer wherever this thread
  // dispatches messages.
  watch->timer = ::SetTimer(nullptr, 0, 20, WatchTimer);
}

void StopWaitingForShown() {
  if (Watch* watch = CurrentWatch()) {
    ::KillTimer(nullptr, watch->timer);
    delete watch;
    CurrentWatch() = nullptr;
  }
}

// GetWindowRect gives screen coordinates, and mapping its two points into the parent gives client
// coordinates; e.g. a control at screen (110,230) in a parent whose client origin is at (100,200)
// comes out at (10,30).
layout::Rect PlaceOf(HWND control) {
  RECT rect;
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

std::string TextOf(HWND window) { return WindowTextOf(window); }

std::string TipOf(HWND tooltipOwner, HWND control) {
  // The tooltip window the owner made: the one of that class it owns.
  HWND tooltip = nullptr;
  // With a null parent, FindWindowExW walks top-level windows of the tooltip class, and each call
  // resumes after the previous match.
  while ((tooltip = ::FindWindowExW(nullptr, tooltip, TOOLTIPS_CLASSW, nullptr)) != nullptr) {
    if (::GetWindow(tooltip, GW_OWNER) == tooltipOwner) break;
  }
  // A marker text instead of an empty string, so a missing tooltip window can be told apart from
  // an empty tip.
  if (tooltip == nullptr) return "<no tooltip window>";
  wchar_t text[1024] = {};
  TOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = tooltipOwner;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  // The 1024 sent with TTM_GETTEXTW is the size of this buffer in characters.
  tool.lpszText = text;
  ::SendMessageW(tooltip, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
  return Utf8(text);
}

// Shift and Alt are pressed before the key and released after it, in reverse order, all in one
// SendInput call so that no other input lands between them.
void PressKey(WORD key, bool shift, bool alt) {
  std::vector<INPUT> inputs;
  if (shift) inputs.push_back(KeyInput(VK_SHIFT, false));
  if (alt) inputs.push_back(KeyInput(VK_MENU, false));
  inputs.push_back(KeyInput(key, false));
  inputs.push_back(KeyInput(key, true));
  if (alt) inputs.push_back(KeyInput(VK_MENU, true));
  if (shift) inputs.push_back(KeyInput(VK_SHIFT, true));
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void TypeText(const std::wstring& text) {
  for (const wchar_t c : text) {
    const SHORT key = ::VkKeyScanW(c);
    // VkKeyScanW's low byte is the virtual key and bit 0x100 says Shift is needed; e.g. 'A' on a
    // US layout gives 0x141, that is key 0x41 with Shift. Its other modifier bits are not used.
    PressKey(static_cast<WORD>(key & 0xFF), (key & 0x100) != 0);
  }
}

void Click(HWND control) {
  // Client point (2,2), near the control's top-left corner. The messages go straight to the
  // control, and the real pointer does not move.
  const LPARAM middle = MAKELPARAM(2, 2);
  ::SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, middle);
  ::SendMessageW(control, WM_LBUTTONUP, 0, middle);
}

namespace {

// A pointer input at the middle of `control`, in the absolute units of the primary screen.
INPUT PointerInput(HWND control, DWORD flags) {
  RECT rect;
  ::GetWindowRect(control, &rect);
  const int x = (rect.left + rect.right) / 2;
  const int y = (rect.top + rect.bottom) / 2;
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Absolute coordinates run from 0 to 65535 across the primary screen, and the division rounds
  // up; e.g. x = 960 on a 1920-pixel screen gives (960*65536+1919)/1920 = 32768.
  input.mi.dx = static_cast<LONG>((x * 65536 + ::GetSystemMetrics(SM_CXSCREEN) - 1) /
                                  ::GetSystemMetrics(SM_CXSCREEN));
  input.mi.dy = static_cast<LONG>((y * 65536 + ::GetSystemMetrics(SM_CYSCREEN) - 1) /
                                  ::GetSystemMetrics(SM_CYSCREEN));
  input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | flags;
  return input;
}

}  // namespace

void MovePointerTo(HWND control) {
  INPUT input = PointerInput(control, MOUSEEVENTF_MOVE);
  ::SendInput(1, &input, sizeof input);
}

void PointerButton(HWND control, bool down) {
  INPUT input = PointerInput(control, down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
  ::SendInput(1, &input, sizeof input);
}

// The move, the press and the release go in one SendInput call, so the pointer is over the control
// before the button goes down.
void ClickWithThePointer(HWND control) {
  INPUT inputs[] = {PointerInput(control, MOUSEEVENTF_MOVE),
                    PointerInput(control, MOUSEEVENTF_LEFTDOWN),
                    PointerInput(control, MOUSEEVENTF_LEFTUP)};
  ::SendInput(3, inputs, sizeof(INPUT));
}

// Only the top level of the sample store is read; each entry is copied through ReadFile and
// WriteFile under its own file name in `to`.
void CopySampleStore(const std::string& to) {
  MakeDirectory(to);
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::u8path(MSG2MBX_SAMPLES "/store"))) {
    WriteFile(to + "\\" + entry.path().filename().u8string(), ReadFile(entry.path().u8string()));
  }
}

std::string ExpectedSampleMailbox(const std::string& folder) {
  // The shared test helper, with the samples root filled in.
  return test::ExpectedSampleMailbox(MSG2MBX_SAMPLES, folder);
}

}  // namespace msg2mbx::test
