/*
 * A label that emits clicked when the left button is pressed and then released inside it; other
 * buttons keep QLabel's handling.
 */
#include "clickable_image.h"

#include <QMouseEvent>

namespace msg2mbx {

ClickableImage::ClickableImage(QWidget* parent) : QLabel(parent) {}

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
  // A release outside the label's rectangle, or one with no press before it, ends the press
  // without a click.
  if (wasPressed && rect().contains(event->position().toPoint())) emit clicked();
}

}  // namespace msg2mbx
