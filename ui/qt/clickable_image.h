#pragma once

#include <QLabel>

namespace msg2mbx {

// A picture that reports a click of the left mouse button (pressed and released over it). To
// screen readers it is a link with a press action.
class ClickableImage : public QLabel {
  Q_OBJECT

 public:
  explicit ClickableImage(QWidget* parent = nullptr);

  // Reports a click, as a click with the mouse does; what a screen reader's press action calls.
  void click() { emit clicked(); }

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool m_pressed = false;
};

}  // namespace msg2mbx
