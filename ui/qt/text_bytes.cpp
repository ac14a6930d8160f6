/*
 * Converts between the window's QString texts and the engine's UTF-8 bytes, writing each byte that
 * is not part of a valid character as \xHH. It also keeps a line edit's original bytes in a
 * dynamic property, so TextBytes can return them unchanged for as long as the edit still shows
 * what FromBytes made of them.
 */
#include "text_bytes.h"

#include <QByteArray>
#include <QLineEdit>
#include <QVariant>

#include "utf8.h"

namespace msg2mbx {
namespace {

constexpr char kBytesProperty[] = "msg2mbxTextBytes";

}  // namespace

// The engine's texts are UTF-8 on every system (on Windows, its file layer converts them to the
// system's UTF-16).
std::string ToBytes(const QString& text) { return text.toUtf8().toStdString(); }

QString FromBytes(const std::string& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  std::size_t runStart = 0;
  // Appends the valid bytes from runStart up to end in one UTF-8 conversion; an empty run adds
  // nothing.
  const auto flushRun = [&](std::size_t end) {
    if (end > runStart) {
      text += QString::fromUtf8(bytes.data() + runStart, static_cast<qsizetype>(end - runStart));
    }
  };
  // Valid characters only lengthen the current run. Each invalid byte first flushes the run and
  // then adds its escape, so the bytes 'a', 0xFF, 'b' give "a\xFFb".
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = Utf8SequenceLength(std::string_view(bytes).substr(at));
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
