/*
 * Builds window fonts: the family first, then its fallbacks, at 8 points, with a sans-serif hint
 * for when none of them is installed.
 */
#include "fonts.h"

namespace msg2mbx {

QFont WindowFont(const QString& family, const QStringList& fallbacks, bool bold, bool italic) {
  QFont font;
  font.setFamilies(QStringList{family} + fallbacks);
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

QFont DialogFont() {
  return WindowFont(QStringLiteral("MS Sans Serif"), {QStringLiteral("Liberation Sans")});
}

}  // namespace msg2mbx
