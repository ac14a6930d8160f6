/*
 * Builds fonts from a family and its fallbacks. The layout's fonts go through the same builder,
 * which sets 8 points, and then get their own size.
 */
#include "fonts.h"

namespace msg2mbx {
namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QFont WindowFont(const QString& family, const QStringList& fallbacks, bool bold, bool italic) {
  QFont font;
  font.setFamilies(QStringList{family} + fallbacks);
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

QFont WindowFont(const layout::Font& font) {
  QStringList fallbacks;
  if (!font.fallback.empty()) fallbacks << FromUtf8(font.fallback);
  QFont result = WindowFont(FromUtf8(font.family), fallbacks, font.bold, font.italic);
  // The layout's size replaces the 8 points the builder set.
  result.setPointSize(font.points);
  return result;
}

QFont DialogFont() { return WindowFont(layout::kDialogFont); }

}  // namespace msg2mbx
