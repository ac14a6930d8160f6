/*
 * Loads compiled-in pictures and makes them transparent by a colour key taken from the bottom-left
 * pixel. The application's icon is built from the 16- and 32-pixel pictures made that way.
 */
#include "pictures.h"

namespace msg2mbx {

QImage TransparentImage(const QImage& image) {
  if (image.isNull()) return {};
  QImage result = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb key =
      qRgb(qRed(result.pixel(0, result.height() - 1)), qGreen(result.pixel(0, result.height() - 1)),
           qBlue(result.pixel(0, result.height() - 1)));
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      // qRgb gives the key full alpha, and each pixel is forced to full alpha before the
      // comparison, so only red, green and blue decide a match.
      const QRgb opaque = line[x] | 0xFF000000u;
      line[x] = opaque == key ? 0u : opaque;
    }
  }
  return result;
}

QPixmap Picture(const char* path) { return QPixmap::fromImage(QImage(QString::fromUtf8(path))); }

QPixmap TransparentPicture(const char* path) {
  return QPixmap::fromImage(TransparentImage(QImage(QString::fromUtf8(path))));
}

QIcon ApplicationIcon() {
  QIcon icon;
  icon.addPixmap(TransparentPicture(pictures::kAppIcon16));
  icon.addPixmap(TransparentPicture(pictures::kAppIcon32));
  return icon;
}

}  // namespace msg2mbx
