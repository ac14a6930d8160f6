#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "export_report.h"
#include "status_throttle.h"

class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

namespace msg2mbx {

class ClickableImage;

// The program's one window: the message folder and the mailbox name, the Start button that
// exports the folder into the mailbox, and the status line the export writes to. It is the
// export's report: status on the status line, messages in message boxes, the default beep.
class TForm1 : public QWidget, public ExportReport {
  Q_OBJECT

 public:
  // `startFolder`, when given, takes the current directory's place in the two boxes' defaults.
  explicit TForm1(std::optional<std::string> startFolder = std::nullopt, QWidget* parent = nullptr);

  // The controls, back to front; the window owns them.
  QFrame* Bevel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QToolButton* sbtStart = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QToolButton* sbtSelDir = nullptr;
  QFrame* Bevel2 = nullptr;
  ClickableImage* Image1 = nullptr;
  QLabel* Label7 = nullptr;
  ClickableImage* Image2 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Label9 = nullptr;
  QFrame* Bevel3 = nullptr;
  QLineEdit* edMsgDir = nullptr;
  QLineEdit* edMBXName = nullptr;

  // ExportReport. The status line is painted at once, as StatusThrottle allows; each paint of the
  // status also paints what else of the window waits to be painted.
  void ShowStatus(const std::string& text) override;
  void ShowMessage(MessageKind kind, const std::string& text) override;
  void Beep() override;
  // Paints a status kept back, and the window's pending areas, once StatusThrottle::kInterval has
  // passed since the last paint: a long file does not hold back its own name.
  void StillExporting() override;

  static constexpr int kStatusPaintInterval =
      static_cast<int>(StatusThrottle::kInterval.count());  // milliseconds

 public slots:
  // Fills in the two edit boxes from the current directory (or the start folder); run once,
  // while the window is made.
  void FormCreate();
  // Exports the folder of edMsgDir into the mailbox edMBXName; a failure goes to the default
  // error report and leaves the window as it was.
  void sbtStartClick();
  // The folder button.
  void sbtSelDirClick();
  // A click on either picture; `sender` is the picture clicked.
  void Image1Click(QObject* sender);

 protected:
  // Hands a kept status to the status line before it paints.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void TakePendingStatus();
  void PaintPendingStatus();
  void PaintPendingAreas();

  StatusThrottle m_status;
  std::optional<std::string> m_startFolder;
};

}  // namespace msg2mbx
