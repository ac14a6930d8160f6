#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export_report.h"
#include "io_failure.h"
#include "status_throttle.h"
#include "win32_support.h"

namespace msg2mbx {

// The program's one window on the Windows API: the message folder and the mailbox name, the
// Start button that exports the folder into the mailbox, and the status line the export writes
// to. It is the export's report: status on the status line, messages in message boxes, the
// default beep. Its controls are those of layout::Form1Controls, under their names.
class TForm1 : public ExportReport {
 public:
  // Makes the window and its controls, centred on the screen and hidden, and fills in the edit
  // boxes (FormCreate).
  TForm1();
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return m_window; }
  // Shows the window with the keyboard focus in edMsgDir.
  void Show();
  // Whether closing the window ends the program's message loop (the program's own window).
  void SetQuitsOnClose(bool quits) { m_quitsOnClose = quits; }
  // The window's keyboard interface, which the message loop asks before translating a message:
  // Tab and Shift+Tab move between the edit boxes, Alt and a caption's access key (Alt+S) press
  // its button, Enter and Esc do nothing. True when the message is handled.
  bool PreTranslateMessage(const MSG& message);

  // The controls, back to front; the window owns them.
  HWND Bevel1 = nullptr;
  HWND Label1 = nullptr;
  HWND Label2 = nullptr;
  HWND Label3 = nullptr;
  HWND sbtStart = nullptr;
  HWND Label4 = nullptr;
  HWND Label5 = nullptr;
  HWND Label6 = nullptr;
  HWND sbtSelDir = nullptr;
  HWND Bevel2 = nullptr;
  HWND Image1 = nullptr;
  HWND Label7 = nullptr;
  HWND Image2 = nullptr;
  HWND Label8 = nullptr;
  HWND Label9 = nullptr;
  HWND Bevel3 = nullptr;
  HWND edMsgDir = nullptr;
  HWND edMBXName = nullptr;

  // ExportReport. The status line is painted at once, as StatusThrottle allows; each paint of the
  // status also paints what else of the window waits to be painted, the edit boxes excepted.
  void ShowStatus(const std::string& text) override;
  void ShowMessage(MessageKind kind, const std::string& text) override;
  void Beep() override;
  // Paints a status kept back, and the window's pending areas, once StatusThrottle::kInterval has
  // passed since the last paint: a long file does not hold back its own name.
  void StillExporting() override;

  // Fills in the two edit boxes from the current directory; run once, while the window is made.
  void FormCreate();
  // Exports the folder of edMsgDir into the mailbox edMBXName; a failure goes to the default
  // error report and leaves the window as it was.
  void sbtStartClick();
  // The folder button.
  void sbtSelDirClick();
  // A click on either picture; `sender` is the picture clicked.
  void Image1Click(HWND sender);

  // The text the status line's tooltip shows: the whole status when it is cut at the line's edge.
  const std::string& StatusTip() const { return m_statusTip; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK StatusLineProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  HWND* MemberNamed(std::string_view name);
  HFONT FontFor(const layout::Font& font);
  void MoveFocus(bool backwards);
  void TakePendingStatus();
  void PaintPendingStatus();
  void PaintPendingAreas();

  std::vector<FontHandle> m_fonts;  // the dialog font first
  std::vector<BitmapHandle> m_pictures;
  HWND m_window = nullptr;
  HWND m_tooltip = nullptr;
  WNDPROC m_statusLineProc = nullptr;
  HWND m_lastFocus = nullptr;  // the control that had the focus when the window was deactivated
  std::vector<HWND> m_tabOrder;
  StatusThrottle m_status;
  std::string m_statusTip;
  std::optional<IoFailure> m_startFailure;  // reported once the message loop runs
  bool m_quitsOnClose = false;
};

}  // namespace msg2mbx
