/*
 * Makes a picture label act as a control. A left press followed by a left release inside the
 * picture emits clicked. A screen reader's press action reaches the same signal through an
 * accessible interface, handed out by a factory that is installed when the first picture is made.
 */
#include "clickable_image.h"

#include <QAccessibleWidget>
#include <QMouseEvent>

namespace msg2mbx {
namespace {

class AccessibleImage : public QAccessibleWidget {
 public:
  explicit AccessibleImage(ClickableImage* image) : QAccessibleWidget(image, QAccessible::Link) {}

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& actionName) override {
    if (actionName == pressAction()) static_cast<ClickableImage*>(widget())->click();
  }
};

QAccessibleInterface* AccessibleImageFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(ClickableImage::staticMetaObject.className())) {
    if (auto* image = qobject_cast<ClickableImage*>(object)) return new AccessibleImage(image);
  }
  return nullptr;
}

}  // namespace

ClickableImage::ClickableImage(QWidget* parent) : QLabel(parent) {
  // The static's initialiser runs once, so the factory is installed with the first picture and
  // never again for later ones.
  static const bool installed = [] {
    QAccessible::installFactory(AccessibleImageFactory);
    return true;
  }();
  (void)installed;
}

void ClickableImage::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
  m_pressed = true;
  event->accept();
}

void ClickableImage::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(event);
  const bool wasPressed = m_pressed;
  m_pressed = false;
  event->accept();
  // A release outside the picture after a press clears the press but emits nothing, so dragging
  // off the picture cancels the click.
  if (wasPressed && rect().contains(event->position().toPoint())) emit clicked();
}

}  // namespace msg2mbx
