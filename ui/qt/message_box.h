#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace msg2mbx {

// Every message box of the program goes through here, so that tests can see the boxes instead
// of having them shown.
class MessageBox {
 public:
  enum class Icon { kCritical, kInformation };

  // A box as it would be shown.
  struct Box {
    Icon icon = Icon::kInformation;
    QString caption;
    QString text;
    QWidget* parent = nullptr;
  };
  using Interceptor = std::function<void(const Box&)>;

  MessageBox() = delete;

  // Shows an application-modal box with the icon, the caption, the text (shown as it is, never
  // as markup, wrapped at half the screen's width, long names too) and one "OK" button centred
  // under it, which Enter and Esc press too; returns when it is closed. The box is centred over
  // `parent`, or over the active window when there is none.
  static void Show(QWidget* parent, Icon icon, const QString& caption, const QString& text);

  // While an interceptor is set, Show hands every box to it and returns at once, showing
  // nothing. An empty interceptor shows real boxes again.
  static void SetInterceptor(Interceptor interceptor);

  // `text` as the box shows it: a zero-width space after each character of a run without spaces
  // that is too long for a line, so that it may wrap there. For display only.
  static QString WithBreaksInLongRuns(const QString& text);
};

}  // namespace msg2mbx
