// msg2mbx_screenshot: a build tool that draws the window as the software centres show it, into a
// PNG file: msg2mbx_screenshot OUT.png. Run it on the offscreen platform, at the scale wanted
// (QT_SCALE_FACTOR).

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <string>

#include "Unit1.h"
#include "application.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fputs("Usage: msg2mbx_screenshot OUT.png\n", stderr);
    return 2;
  }
  msg2mbx::SetUpApplication();
  // A store as a user names it, not the build's folder.
  msg2mbx::TForm1 form(std::string("/home/user/Mail/Calyxon"));
  form.show();
  QApplication::processEvents();
  const QPixmap picture = form.grab();
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "msg2mbx_screenshot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
