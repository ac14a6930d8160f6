#include "message_box.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <utility>

namespace msg2mbx {
namespace {

MessageBox::Interceptor& CurrentInterceptor() {
  static MessageBox::Interceptor interceptor;
  return interceptor;
}

bool& PresetAnswer() {
  static bool yes = false;
  return yes;
}

QMessageBox::Icon QtIcon(MessageBox::Icon icon) {
  switch (icon) {
    case MessageBox::Icon::kCritical:
      return QMessageBox::Critical;
    case MessageBox::Icon::kWarning:
      return QMessageBox::Warning;
    case MessageBox::Icon::kInformation:
      break;
  }
  return QMessageBox::Information;
}

// Shows a box whose buttons are `buttons`, centred under the text, `enter` the default and
// `escape` pressed by Esc; returns the button pressed.
QMessageBox::StandardButton Exec(QWidget* parent, MessageBox::Icon icon, const QString& caption,
                                 const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton enter,
                                 QMessageBox::StandardButton escape) {
  QMessageBox box(QtIcon(icon), caption, MessageBox::WithBreaksInLongRuns(text), buttons, parent);
  box.setTextFormat(Qt::PlainText);
  if (auto* row = box.findChild<QDialogButtonBox*>()) row->setCenterButtons(true);
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(enter);
  box.setEscapeButton(escape);
  const int pressed = box.exec();
  return box.clickedButton() == nullptr ? escape
                                        : static_cast<QMessageBox::StandardButton>(pressed);
}

// Runs of more characters than this without a space get a break opportunity after each
// character, so that a long name wraps instead of widening the box past half the screen.
constexpr int kLongestUnbrokenRun = 24;

}  // namespace

QString MessageBox::WithBreaksInLongRuns(const QString& text) {
  const QChar zeroWidthSpace(0x200B);
  QString shown;
  shown.reserve(text.size());
  qsizetype runStart = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !text[i].isSpace()) continue;
    const QStringView run = QStringView(text).mid(runStart, i - runStart);
    if (run.size() <= kLongestUnbrokenRun) {
      shown += run;
    } else {
      for (qsizetype j = 0; j < run.size(); ++j) {
        shown += run[j];
        // Never between the two halves of a character outside the basic plane.
        if (j + 1 < run.size() && !run[j].isHighSurrogate()) shown += zeroWidthSpace;
      }
    }
    if (i < text.size()) shown += text[i];
    runStart = i + 1;
  }
  return shown;
}

void MessageBox::Show(QWidget* parent, Icon icon, const QString& caption, const QString& text) {
  if (const Interceptor& interceptor = CurrentInterceptor()) {
    interceptor(Box{icon, caption, text, parent});
    return;
  }
  Exec(parent, icon, caption, text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok);
}

bool MessageBox::Ask(QWidget* parent, Icon icon, const QString& caption, const QString& text) {
  if (const Interceptor& interceptor = CurrentInterceptor()) {
    interceptor(Box{icon, caption, text, parent, true});
    return PresetAnswer();
  }
  return Exec(parent, icon, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
              QMessageBox::No) == QMessageBox::Yes;
}

void MessageBox::SetAnswer(bool yes) { PresetAnswer() = yes; }

void MessageBox::SetInterceptor(Interceptor interceptor) {
  CurrentInterceptor() = std::move(interceptor);
}

}  // namespace msg2mbx
