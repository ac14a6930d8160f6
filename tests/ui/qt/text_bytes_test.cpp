// Tests of the texts that stand for file names' bytes in the window.

#include "text_bytes.h"

#include <QLineEdit>
#include <QTest>
#include <string>

using msg2mbx::FromBytes;
using msg2mbx::SetTextBytes;
using msg2mbx::TextBytes;
using msg2mbx::ToBytes;

class TextBytesTest : public QObject {
  Q_OBJECT

 private slots:
  void fromBytes_data();
  void fromBytes();
  void editKeepsTheBytesItWasFilledWith_data();
  void editKeepsTheBytesItWasFilledWith();
};

// Each row pairs raw bytes with the text expected in the window: valid UTF-8 decodes, and each
// byte of an invalid sequence shows as a backslash, x and two uppercase hex digits.
void TextBytesTest::fromBytes_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("shown");
  QTest::newRow("ASCII") << QByteArray("/home/me/mail") << QStringLiteral("/home/me/mail");
  QTest::newRow("UTF-8 of two, three and four bytes")
      << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa7")
      << QStringLiteral("caf\u00e9 \u20ac \U0001F4E7");
  QTest::newRow("Latin-1") << QByteArray("caf\xe9") << QStringLiteral("caf\\xE9");
  QTest::newRow("stray continuation bytes") << QByteArray("\x80x\xbf") << "\\x80x\\xBF";
  QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << "\\xC0\\xAF";
  QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << "\\xE0\\x80\\xAF";
  QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << "\\xED\\xA0\\x80";
  QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << "\\xF4\\x90\\x80\\x80";
  QTest::newRow("cut at the end") << QByteArray("x\xe2\x82") << "x\\xE2\\x82";
  // The cut sequence E2 82 is escaped byte by byte, yet decoding resumes at C3, so C3 A9 still
  // shows as é.
  QTest::newRow("cut before a valid one")
      << QByteArray("\xe2\x82\xc3\xa9") << QStringLiteral("\\xE2\\x82\u00e9");
  QTest::newRow("bytes that never begin one") << QByteArray("\xc1\xf5\xff") << "\\xC1\\xF5\\xFF";
}

void TextBytesTest::fromBytes() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, shown);
  // For rows without escapes, ToBytes must also give back the exact bytes.
  QCOMPARE(FromBytes(bytes.toStdString()), shown);
  // Valid UTF-8 comes back as it was.
  if (!shown.contains(QLatin1String("\\x"))) QCOMPARE(ToBytes(shown), bytes.toStdString());
}

// Two rows are not valid UTF-8, so their shown text holds escapes that only the filled edit can
// turn back into the original bytes.
void TextBytesTest::editKeepsTheBytesItWasFilledWith_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("Latin-1") << QByteArray("/tmp/caf\xe9");
  QTest::newRow("invalid UTF-8") << QByteArray("/tmp/\xff\xfe\xc3\x28");
  QTest::newRow("valid UTF-8") << QByteArray("/tmp/caf\xc3\xa9");
}

void TextBytesTest::editKeepsTheBytesItWasFilledWith() {
  QFETCH(QByteArray, bytes);
  QLineEdit edit;
  SetTextBytes(&edit, bytes.toStdString());
  // The edit shows the same text FromBytes gives.
  QCOMPARE(edit.text(), FromBytes(bytes.toStdString()));
  QCOMPARE(TextBytes(&edit), bytes.toStdString());
  // Edited, the text stands for its own bytes; changed back, for the bytes again.
  const QString shown = edit.text();
  // Unrelated text is encoded as itself.
  edit.setText(QStringLiteral("/tmp/x"));
  QCOMPARE(TextBytes(&edit), std::string("/tmp/x"));
  // With the shown text changed, the expected bytes are ToBytes of the new text, so escapes count
  // as plain characters rather than the bytes they name.
  edit.setText(shown + QStringLiteral("/y"));
  QCOMPARE(TextBytes(&edit), ToBytes(shown + QStringLiteral("/y")));
  // Setting the exact shown text again must give the original bytes.
  edit.setText(shown);
  QCOMPARE(TextBytes(&edit), bytes.toStdString());
}

// QTEST_MAIN runs each private slot, feeding it the rows from its _data slot.
QTEST_MAIN(TextBytesTest)
#include "text_bytes_test.moc"
