// Tests of the compiled-in pictures and of drawing them transparent.

#include "pictures.h"

#include <QImage>
#include <QSet>
#include <QTest>

namespace pictures = msg2mbx::pictures;
using msg2mbx::ApplicationIcon;
using msg2mbx::TransparentImage;

class PicturesTest : public QObject {
  Q_OBJECT

 private slots:
  void eachPicture_data();
  void eachPicture();
  void transparentImageLeavesOutTheBottomLeftColour();
  void applicationIconSizes();
};

// Each row names a compiled-in picture, its size, the most distinct colours it may use and, for
// the two glyphs, the light grey its bottom-left pixel must hold, which is the colour
// TransparentImage leaves out.
void PicturesTest::eachPicture_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<int>("maxColours");
  QTest::addColumn<QColor>("key");  // the bottom-left colour; invalid: any
  const QColor lightGrey(0xC0, 0xC0, 0xC0);
  QTest::newRow("icon 16") << pictures::kAppIcon16 << QSize(16, 16) << 16 << QColor();
  QTest::newRow("icon 32") << pictures::kAppIcon32 << QSize(32, 32) << 16 << QColor();
  QTest::newRow("lightning") << pictures::kLightningGlyph << QSize(20, 20) << 16 << lightGrey;
  QTest::newRow("stacked pages") << pictures::kStackedPagesGlyph << QSize(18, 18) << 16
                                 << lightGrey;
  QTest::newRow("banner") << pictures::kBanner << QSize(88, 32) << 256 << QColor();
  // 1 << 24 is the count of all 24-bit RGB values, so the globe's colours are not limited.
  QTest::newRow("envelope on a globe")
      << pictures::kEnvelopeGlobe << QSize(32, 32) << (1 << 24) << QColor();
}

void PicturesTest::eachPicture() {
  QFETCH(QString, path);
  QFETCH(QSize, size);
  QFETCH(int, maxColours);
  QFETCH(QColor, key);
  const QImage image(path);
  QVERIFY(!image.isNull());
  QCOMPARE(image.size(), size);
  // Counts the distinct QRgb values over every pixel.
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  }
  QVERIFY2(colours.size() <= maxColours, qPrintable(QString::number(colours.size())));
  QVERIFY(colours.size() > 3);  // a drawing, not a blank
  const QColor bottomLeft = image.pixelColor(0, image.height() - 1);
  if (key.isValid()) QCOMPARE(bottomLeft, key);
  // The globe's bottom-left colour is checked by its channels rather than by value: green above
  // red above blue, and lightness over 180.
  if (path == QLatin1String(pictures::kEnvelopeGlobe)) {
    // A pale yellow-green.
    QVERIFY(bottomLeft.green() > bottomLeft.red() && bottomLeft.red() > bottomLeft.blue());
    QVERIFY(bottomLeft.lightness() > 180);
  }
}

// Pixel (0,1) sets the key. The same colour at (2,0) also goes fully transparent, while (1,1), one
// step off in blue, stays opaque; opaque pixels keep their colour.
void PicturesTest::transparentImageLeavesOutTheBottomLeftColour() {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(qRgb(10, 20, 30));
  image.setPixel(0, 1, qRgb(200, 210, 220));  // bottom left: the key
  image.setPixel(2, 0, qRgb(200, 210, 220));
  image.setPixel(1, 1, qRgb(200, 210, 221));  // a near miss stays
  const QImage transparent = TransparentImage(image);
  QCOMPARE(transparent.size(), image.size());
  const int expectedAlpha[2][3] = {{255, 255, 0}, {0, 255, 255}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      QCOMPARE(qAlpha(transparent.pixel(x, y)), expectedAlpha[y][x]);
      if (expectedAlpha[y][x] == 255) QCOMPARE(transparent.pixel(x, y), image.pixel(x, y));
    }
  }
  // A null image stays null.
  QVERIFY(TransparentImage(QImage()).isNull());
}

// The icon offers 16 and 32 pixel images; in the 16 pixel one the bottom-left pixel is transparent
// and the centre opaque.
void PicturesTest::applicationIconSizes() {
  const QIcon icon = ApplicationIcon();
  const QList<QSize> sizes = icon.availableSizes();
  QVERIFY(sizes.contains(QSize(16, 16)));
  QVERIFY(sizes.contains(QSize(32, 32)));
  const QImage small = icon.pixmap(16, 16).toImage();
  QCOMPARE(qAlpha(small.pixel(0, 15)), 0);
  QCOMPARE(qAlpha(small.pixel(7, 7)), 255);
}

QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
