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
  QMessageBox box(icon == Icon::kCritical ? QMessageBox::Critical : QMessageBox::Information,
                  caption, WithBreaksInLongRuns(text), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  // One "OK" centred under the text.
  if (auto* buttons = box.findChild<QDialogButtonBox*>()) buttons->setCenterButtons(true);
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

void MessageBox::SetInterceptor(Interceptor interceptor) {
  CurrentInterceptor() = std::move(interceptor);
}

}  // namespace msg2mbx
