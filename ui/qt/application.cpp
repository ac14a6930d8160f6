#include "application.h"

#include <QApplication>

#include "form_layout.h"
#include "pictures.h"

namespace msg2mbx {

QString ApplicationTitle() { return QString::fromUtf8(layout::kApplicationTitle); }

QString ApplicationVersion() { return QString::fromStdString(layout::ApplicationVersion()); }

void SetUpApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("msg2mbx"));
  QCoreApplication::setApplicationVersion(ApplicationVersion());
  // Lets Wayland shells match the window with msg2mbx.desktop and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("msg2mbx"));
  QApplication::setWindowIcon(ApplicationIcon());
}

}  // namespace msg2mbx
