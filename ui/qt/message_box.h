#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace msg2mbx {

// Every message box of the program goes through here, so that tests can see the boxes instead
// of having them shown.
class MessageBox {
 public:
  enum class Icon { kCritical, kInformation, kWarning };

  // A box as it would be shown.
  struct Box {
    Icon icon = Icon::kInformation;
    QString caption;
    QString text;
    QWidget* parent = nullptr;
    bool question = false;  // asked with Ask: "Yes" and "No" instead of "OK"
  };
  using Interceptor = std::function<void(const Box&)>;

  MessageBox() = delete;

  // Shows an application-modal box with the icon, the caption, the text (shown as it is, never
  // as markup, wrapped at half the screen's width, long names too) and one "OK" button centred
  // under it, which Enter and Esc press too; returns when it is closed. The box is centred over
  // `parent`, or over the active window when there is none.
  static void Show(QWidget* parent, Icon icon, const QString& caption, const QString& text);

  // The same box with the buttons "Yes" (the default, pressed by Enter) and "No" (pressed by
  // Esc) instead of "OK"; true when the user answered Yes.
  static bool Ask(QWidget* parent, Icon icon, const QString& caption, const QString& text);

  // While an interceptor is set, Show and Ask hand every box to it and return at once, showing
  // nothing; Ask then gives the answer last set with SetAnswer (No unless set). An empty
  // interceptor shows real boxes again.
  static void SetInterceptor(Interceptor interceptor);
  static void SetAnswer(bool yes);

  // `text` as the box shows it: a zero-width space after each character of a run without spaces
  // that is too long for a line, so that it may wrap there. For display only.
  static QString WithBreaksInLongRuns(const QString& text);
};

}  // namespace msg2mbx
