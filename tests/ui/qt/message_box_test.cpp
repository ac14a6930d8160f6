// Tests of the message boxes and the default error report.

#include "message_box.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <stdexcept>

#include "application.h"
#include "error_report.h"
#include "io_failure.h"
#include "ui_test_support.h"

using msg2mbx::ApplicationTitle;
using msg2mbx::IoFailure;
using msg2mbx::MessageBox;
using msg2mbx::RunReportingFailures;
using msg2mbx::ShowErrorReport;
using msg2mbx::test::CloseNextModalBox;
using msg2mbx::test::InterceptedBoxes;
using msg2mbx::test::SeenBox;

// Registers the icon enum with Qt's meta-type system, which QTest needs to carry it in a data
// column and fetch it with QFETCH.
Q_DECLARE_METATYPE(MessageBox::Icon)

class MessageBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void realBoxes_data();
  void realBoxes();
  void interceptedBoxesAreNotShown();
  void errorReportText_data();
  void errorReportText();
  void errorReportIsARealApplicationModalBox();
  void runReportingFailures();
  void okCentredAndTextWrappedAtHalfTheScreen_data();
  void okCentredAndTextWrappedAtHalfTheScreen();
  void breaksInLongRuns_data();
  void breaksInLongRuns();
};

// Each row gives the icon asked for, the key that closes the box and the QMessageBox icon the
// shown box must carry; Enter, keypad Enter and Esc all count as closing it by key.
void MessageBoxTest::realBoxes_data() {
  QTest::addColumn<MessageBox::Icon>("icon");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("expectedIcon");
  const int critical = QMessageBox::Critical;
  const int information = QMessageBox::Information;
  QTest::newRow("critical, Enter")
      << MessageBox::Icon::kCritical << int(Qt::Key_Return) << critical;
  QTest::newRow("critical, keypad Enter")
      << MessageBox::Icon::kCritical << int(Qt::Key_Enter) << critical;
  QTest::newRow("critical, Esc") << MessageBox::Icon::kCritical << int(Qt::Key_Escape) << critical;
  QTest::newRow("information, Enter")
      << MessageBox::Icon::kInformation << int(Qt::Key_Return) << information;
  QTest::newRow("information, Esc")
      << MessageBox::Icon::kInformation << int(Qt::Key_Escape) << information;
}

// CloseNextModalBox is armed before Show, since the box is application-modal and the test goes on
// only once it is gone; the helper records what the box showed into `seen` and closes it with the
// row's key.
void MessageBoxTest::realBoxes() {
  QFETCH(MessageBox::Icon, icon);
  QFETCH(int, key);
  QFETCH(int, expectedIcon);
  QWidget window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  SeenBox seen;
  CloseNextModalBox(Qt::Key(key), &seen);
  // Markup in the text is shown as it is.
  const QString text = QStringLiteral("<b>3</b> files & more");
  MessageBox::Show(&window, icon, QStringLiteral("Caption"), text);
  QVERIFY(seen.seen);
  QVERIFY(seen.closedByKey);
  QCOMPARE(seen.caption, QStringLiteral("Caption"));
  QCOMPARE(seen.text, text);
  QCOMPARE(int(seen.icon), expectedIcon);
  QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
  QCOMPARE(seen.modality, Qt::ApplicationModal);
  QCOMPARE(seen.textFormat, Qt::PlainText);
  // Once Show has returned, no modal widget is left open.
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// While an InterceptedBoxes lives, Show only records the box with its icon, caption, text and
// parent, so nothing opens and the window need not be shown.
void MessageBoxTest::interceptedBoxesAreNotShown() {
  QWidget window;
  InterceptedBoxes boxes;
  MessageBox::Show(&window, MessageBox::Icon::kInformation, QStringLiteral("C"),
                   QStringLiteral("T"));
  QCOMPARE(boxes.boxes.size(), 1);
  QCOMPARE(boxes.boxes[0].icon, MessageBox::Icon::kInformation);
  QCOMPARE(boxes.boxes[0].caption, QStringLiteral("C"));
  QCOMPARE(boxes.boxes[0].text, QStringLiteral("T"));
  QCOMPARE(boxes.boxes[0].parent, &window);
}

// Both kinds of failure must give the same text: the failure's own text, with a period added only
// when its last byte comes after '.' (0x2E) in byte order, and nothing at all for an empty text.
void MessageBoxTest::errorReportText_data() {
  QTest::addColumn<QByteArray>("failureText");
  QTest::addColumn<QString>("expected");
  QTest::newRow("a table text") << QByteArray("File not found") << "File not found.";
  QTest::newRow("a code") << QByteArray("I/O error 28") << "I/O error 28.";
  QTest::newRow("ends in a period") << QByteArray("Done.") << "Done.";
  QTest::newRow("ends before the period") << QByteArray("Stop!") << "Stop!";
  QTest::newRow("ends in a bracket") << QByteArray("(x)") << "(x)";
  // '/' is 0x2F, one past the period, so "dir/" gets one; '-' is 0x2D, one before it, so "x-"
  // below does not.
  QTest::newRow("ends in a slash") << QByteArray("dir/") << "dir/.";
  QTest::newRow("empty") << QByteArray() << "";
  // Appended exactly when the last byte sorts after the period.
  QTest::newRow("an exclamation mark") << QByteArray("Disk full!") << "Disk full!";
  QTest::newRow("a closing bracket") << QByteArray("(code 5)") << "(code 5)";
  QTest::newRow("a hyphen, just before the period") << QByteArray("x-") << "x-";
  QTest::newRow("a slash, just after the period") << QByteArray("x/") << "x/.";
  QTest::newRow("a period") << QByteArray("Done.") << "Done.";
  // The last byte here is 0xA9, which the expected text counts as after the period, so the byte is
  // compared as unsigned.
  QTest::newRow("ends in a non-ASCII letter") << QByteArray("caf\xc3\xa9") << "caf\u00e9.";
}

// Each row is reported twice, as an IoFailure with code 5 and as a std::runtime_error. The code
// shows nowhere in the text, and both boxes are critical, captioned with the application's title
// and parented to the given widget.
void MessageBoxTest::errorReportText() {
  QFETCH(QByteArray, failureText);
  QFETCH(QString, expected);
  QWidget over;
  InterceptedBoxes boxes;
  ShowErrorReport(IoFailure(5, failureText.toStdString()), &over);
  ShowErrorReport(std::runtime_error(failureText.toStdString()), &over);
  QCOMPARE(boxes.boxes.size(), 2);
  for (const MessageBox::Box& box : boxes.boxes) {
    QCOMPARE(box.icon, MessageBox::Icon::kCritical);
    QCOMPARE(box.caption, ApplicationTitle());
    QCOMPARE(box.text, expected);
    QCOMPARE(box.parent, &over);
  }
}

// The same report as a real box: application-modal, with only an OK button, and the period added
// to the failure's text.
void MessageBoxTest::errorReportIsARealApplicationModalBox() {
  QWidget window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  SeenBox seen;
  CloseNextModalBox(Qt::Key_Return, &seen);
  ShowErrorReport(IoFailure(13, "File access denied"), &window);
  QVERIFY(seen.seen);
  QVERIFY(seen.closedByKey);
  QCOMPARE(seen.caption, ApplicationTitle());
  QCOMPARE(seen.text, QStringLiteral("File access denied."));
  QCOMPARE(seen.icon, QMessageBox::Critical);
  QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
  QCOMPARE(seen.modality, Qt::ApplicationModal);
}

// A function that throws nothing shows no box; an IoFailure or a std::runtime_error it throws is
// caught and reported by the same text rules, here with no owner widget.
void MessageBoxTest::runReportingFailures() {
  InterceptedBoxes boxes;
  bool ran = false;
  RunReportingFailures(nullptr, [&] { ran = true; });
  QVERIFY(ran);
  QCOMPARE(boxes.boxes.size(), 0);
  RunReportingFailures(nullptr, [] { throw IoFailure(2, "File not found"); });
  RunReportingFailures(nullptr, [] { throw std::runtime_error("out of memory"); });
  QCOMPARE(boxes.boxes.size(), 2);
  QCOMPARE(boxes.boxes[0].text, QStringLiteral("File not found."));
  QCOMPARE(boxes.boxes[1].text, QStringLiteral("out of memory."));
}

// The two long rows hold 291 and 361 characters; the last has a 300-letter word, which cannot wrap
// at a space.
void MessageBoxTest::okCentredAndTextWrappedAtHalfTheScreen_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("short") << QStringLiteral("File not found.");
  QTest::newRow("a 255-character name") << QStringLiteral("4 files converted to /tmp/") +
                                               QString(255, QLatin1Char('n')) +
                                               QStringLiteral("/Test.MBX!");
  QTest::newRow("long words and spaces")
      << (QString(60, QLatin1Char('a')) + QLatin1Char(' ') + QString(300, QLatin1Char('b')));
}

void MessageBoxTest::okCentredAndTextWrappedAtHalfTheScreen() {
  QFETCH(QString, text);
  QWidget window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  SeenBox seen;
  CloseNextModalBox(Qt::Key_Return, &seen);
  MessageBox::Show(&window, MessageBox::Icon::kInformation, QStringLiteral("Information"), text);
  QVERIFY(seen.seen);
  QCOMPARE(seen.text, text);
  // One button, centred under the text.
  QVERIFY2(qAbs(seen.buttonRect.center().x() - seen.size.width() / 2) <= 1,
           qPrintable(QStringLiteral("button at %1..%2 in a box %3 wide")
                          .arg(seen.buttonRect.left())
                          .arg(seen.buttonRect.right())
                          .arg(seen.size.width())));
  // The text wraps at half the screen's width at the most; a long one takes several lines.
  QVERIFY2(seen.textRect.width() <= seen.screenWidth / 2,
           qPrintable(QStringLiteral("text %1 wide on a screen %2 wide")
                          .arg(seen.textRect.width())
                          .arg(seen.screenWidth)));
  // The whole box, not only its text, stays under three quarters of the screen's width.
  QVERIFY(seen.size.width() < seen.screenWidth * 3 / 4);
  // Only texts over 100 characters, the two long rows, must take at least three lines.
  if (text.size() > 100) QVERIFY2(seen.textLines >= 3, qPrintable(QString::number(seen.textLines)));
  // With MSG2MBX_SCREENSHOT_BOX set, each row's box is saved as that prefix followed by the row's
  // tag and ".png".
  const QByteArray screenshot = qgetenv("MSG2MBX_SCREENSHOT_BOX");
  if (!screenshot.isEmpty()) {
    QVERIFY(seen.image.save(QString::fromLocal8Bit(screenshot) + QTest::currentDataTag() +
                            QStringLiteral(".png")));
  }
}

// Rows: short words need no break; "in /" is followed by 40 letters in one run; the last row holds
// 30 basic-plane characters and then two the row names as outside that plane, each a surrogate
// pair in a QString.
void MessageBoxTest::breaksInLongRuns_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("broken");
  QTest::newRow("short words") << QStringLiteral("4 files converted to /tmp/a.mbx!") << false;
  QTest::newRow("a long name") << QStringLiteral("in /") + QString(40, QLatin1Char('x')) << true;
  QTest::newRow("characters outside the basic plane")
      << QString(30, QChar(0x20AC)) + QString::fromUtf8("\xf0\x9f\x93\xa7\xf0\x9f\x93\xa7") << true;
}

// Breaks are zero-width spaces and the only change: removing them gives back the text, and the
// text changes exactly when the row expects breaks.
void MessageBoxTest::breaksInLongRuns() {
  QFETCH(QString, text);
  QFETCH(bool, broken);
  const QChar zeroWidthSpace(0x200B);
  const QString shown = MessageBox::WithBreaksInLongRuns(text);
  QCOMPARE(QString(shown).remove(zeroWidthSpace), text);
  QCOMPARE(shown != text, broken);
  // A break never falls between a high surrogate and the unit after it, which would split one
  // character in two.
  for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
    QVERIFY(!(shown[i].isHighSurrogate() && shown[i + 1] == zeroWidthSpace));
  }
  // No run without a break is longer than a line's worth.
  for (const QString& run : QString(shown).replace(zeroWidthSpace, QLatin1Char(' ')).split(' ')) {
    // Runs are counted in UTF-16 units between spaces and breaks, and 26 is the longest allowed.
    // "/" plus 40 letters is a 41-unit run, so it needs at least one break.
    QVERIFY2(run.size() <= 26, qPrintable(run));
  }
}

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
