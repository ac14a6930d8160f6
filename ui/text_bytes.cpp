/*
 * Converts between window texts and the engine's bytes: on Windows through the locale's 8-bit
 * encoding, elsewhere as UTF-8 with each byte that does not start a valid character shown as \xHH.
 * SetTextBytes keeps the exact bytes on a line edit as a property, and TextBytes gives them back
 * only while the edit still shows FromBytes of them.
 */
#include "text_bytes.h"

#include <QByteArray>
#include <QLineEdit>
#include <QVariant>

namespace msg2mbx {
namespace {

constexpr char kBytesProperty[] = "msg2mbxTextBytes";

// The length of the valid UTF-8 character at `at`, or 0 when the byte there does not begin one
// (a stray continuation byte, an overlong form, a surrogate, a code point above U+10FFFF, a cut
// sequence).
std::size_t Utf8CharLength(const std::string& bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // Lead bytes 0xC0, 0xC1 and 0xF5 and above fall to the final branch, because they could only
  // begin overlong forms or code points past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // A narrowed range for the second byte rejects the remaining bad forms: after 0xE0 at least
    // 0xA0 (no overlong form), after 0xED at most 0x9F (no surrogates), after 0xF0 at least 0x90,
    // and after 0xF4 at most 0x8F (nothing above U+10FFFF).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string is rejected before any of its missing bytes is
  // read, as with a lone 0xE2 as the last byte.
  if (bytes.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

#ifdef _WIN32
std::string ToBytes(const QString& text) { return text.toLocal8Bit().toStdString(); }
QString FromBytes(const std::string& bytes) { return QString::fromLocal8Bit(bytes); }
#else
std::string ToBytes(const QString& text) { return text.toUtf8().toStdString(); }

QString FromBytes(const std::string& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  std::size_t runStart = 0;
  const auto flushRun = [&](std::size_t end) {
    if (end > runStart) {
      text += QString::fromUtf8(bytes.data() + runStart, static_cast<qsizetype>(end - runStart));
    }
  };
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = Utf8CharLength(bytes, at);
    if (length > 0) {
      at += length;
      continue;
    }
    flushRun(at);
    constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(bytes[at]);
    text += QLatin1String("\\x");
    text += QLatin1Char(kHex[byte >> 4]);
    text += QLatin1Char(kHex[byte & 0xF]);
    runStart = ++at;
  }
  flushRun(bytes.size());
  return text;
}
#endif

void SetTextBytes(QLineEdit* edit, const std::string& bytes) {
  edit->setText(FromBytes(bytes));
  edit->setProperty(kBytesProperty, QByteArray::fromStdString(bytes));
}

std::string TextBytes(const QLineEdit* edit) {
  const QVariant kept = edit->property(kBytesProperty);
  if (kept.isValid()) {
    std::string bytes = kept.toByteArray().toStdString();
    if (edit->text() == FromBytes(bytes)) return bytes;
  }
  return ToBytes(edit->text());
}

}  // namespace msg2mbx
