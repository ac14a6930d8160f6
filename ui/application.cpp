#include "application.h"

#include <QApplication>

#include "pictures.h"

namespace msg2mbx {

QString ApplicationTitle() { return QStringLiteral(".Msg to .MBX Converter"); }

QString ApplicationVersion() { return QStringLiteral(MSG2MBX_VERSION); }

void SetUpApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("msg2mbx"));
  QCoreApplication::setApplicationVersion(ApplicationVersion());
  // Lets Wayland shells match the window with msg2mbx.desktop and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("msg2mbx"));
  QApplication::setWindowIcon(ApplicationIcon());
}

}  // namespace msg2mbx
