/*
 * Shows plain-text, application-modal message boxes with a single OK button that answers both
 * Enter and Escape, unless an interceptor is set; the box's contents then go to it and nothing is
 * shown.
 */
#include "message_box.h"

#include <QMessageBox>
#include <utility>

namespace msg2mbx {
namespace {

MessageBox::Interceptor& CurrentInterceptor() {
  static MessageBox::Interceptor interceptor;
  return interceptor;
}

}  // namespace

void MessageBox::Show(QWidget* parent, Icon icon, const QString& caption, const QString& text) {
  // An empty std::function tests false, so setting an empty interceptor brings the real boxes
  // back.
  if (const Interceptor& interceptor = CurrentInterceptor()) {
    interceptor(Box{icon, caption, text, parent});
    return;
  }
  QMessageBox box(icon == Icon::kCritical ? QMessageBox::Critical : QMessageBox::Information,
                  caption, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

void MessageBox::SetInterceptor(Interceptor interceptor) {
  CurrentInterceptor() = std::move(interceptor);
}

}  // namespace msg2mbx
