#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace msg2mbx {

// The pictures compiled into the program (resources/*.xpm).
namespace pictures {
inline constexpr char kAppIcon16[] = ":/pictures/app_icon_16.xpm";
inline constexpr char kAppIcon32[] = ":/pictures/app_icon_32.xpm";
inline constexpr char kLightningGlyph[] = ":/pictures/lightning_glyph.xpm";
inline constexpr char kStackedPagesGlyph[] = ":/pictures/stacked_pages_glyph.xpm";
inline constexpr char kBanner[] = ":/pictures/banner.xpm";
inline constexpr char kEnvelopeGlobe[] = ":/pictures/envelope_globe.xpm";
}  // namespace pictures

// The image with every pixel of the colour of its bottom-left pixel made fully transparent and
// every other pixel fully opaque, the way the pictures are drawn to be shown transparent.
QImage TransparentImage(const QImage& image);

// A compiled-in picture as drawn, and drawn transparent. A picture that cannot be read gives a
// null pixmap.
QPixmap Picture(const char* path);
QPixmap TransparentPicture(const char* path);

// The application's icon, 16 and 32 pixels, transparent.
QIcon ApplicationIcon();

}  // namespace msg2mbx
