// msg2mbx_icon_png: a build tool that writes the application's icon as PNG files for the
// desktop's icon theme: icon_png OUT16 OUT32.

#include <QImage>
#include <cstdio>

#include "pictures.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fputs("Usage: msg2mbx_icon_png OUT16.png OUT32.png\n", stderr);
    return 2;
  }
  const char* const sources[] = {msg2mbx::pictures::kAppIcon16, msg2mbx::pictures::kAppIcon32};
  for (int i = 0; i < 2; ++i) {
    const QImage icon = msg2mbx::TransparentImage(QImage(QString::fromUtf8(sources[i])));
    if (icon.isNull() || !icon.save(QString::fromLocal8Bit(argv[i + 1]), "PNG")) {
      std::fprintf(stderr, "msg2mbx_icon_png: cannot write %s\n", argv[i + 1]);
      return 1;
    }
  }
  return 0;
}
