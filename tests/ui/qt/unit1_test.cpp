// Tests of the main window: its controls, its defaults, and exports started from it.

#include "Unit1.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <string>
#include <utility>

#include "application.h"
#include "clickable_image.h"
#include "form1_places.h"
#include "select_dir_dlg.h"
#include "test_support.h"
#include "text_bytes.h"
#include "ui_test_support.h"
#include "web_links.h"

using msg2mbx::ApplicationTitle;
using msg2mbx::MessageBox;
using msg2mbx::TForm1;
using msg2mbx::test::BrowserStandIn;
using msg2mbx::test::CloseNextModalBox;
using msg2mbx::test::CopyFolder;
using msg2mbx::test::CurrentDirectoryGuard;
using msg2mbx::test::ExpectedPlace;
using msg2mbx::test::ExpectedSampleMailbox;
using msg2mbx::test::InterceptedBoxes;
using msg2mbx::test::kForm1Places;
using msg2mbx::test::ListingOrder;
using msg2mbx::test::ReadBytes;
using msg2mbx::test::ReadFile;
using msg2mbx::test::ReferenceMailboxText;
using msg2mbx::test::SeenBox;
using msg2mbx::test::ShowAndActivate;
using msg2mbx::test::TempDir;
using msg2mbx::test::WriteBytes;

namespace {

// Folder holding the sample message store, taken from the MSG2MBX_SAMPLES macro; the tests copy
// its "store" subfolder into a scratch folder before exporting, so the samples themselves are
// never written to.
const QString kSamples = QStringLiteral(MSG2MBX_SAMPLES);
// The blank status line the form starts with, as the fixedTexts row for Label6 checks; a status
// line that still holds it after a run means no file status was ever shown.
const QString kTwelveSpaces(12, QLatin1Char(' '));

// The window, with a hook on its status calls and a record of what its status line painted.
class ObservedForm : public TForm1 {
 public:
  // Watching Label6 from the start means every paint of the status line, including the first one
  // after show, lands in painted.
  ObservedForm() { Label6->installEventFilter(this); }

  // The base runs first, so the hook sees a status that the form has already taken;
  // failuresGoToTheErrorReport uses this to remove a file after its name is shown and before it is
  // opened.
  void ShowStatus(const std::string& text) override {
    TForm1::ShowStatus(text);
    if (onStatus) onStatus(text);
  }

  // The text is recorded at the paint event before the base filter handles it, so painted holds
  // what the label was about to draw; the base result is returned so filtering stays as TForm1 has
  // it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == Label6 && event->type() == QEvent::Paint) painted.append(Label6->text());
    return TForm1::eventFilter(watched, event);
  }

  // An empty string, not a crash, when nothing has been painted since the last clear of painted.
  QString LastPainted() const { return painted.isEmpty() ? QString() : painted.last(); }

  std::function<void(const std::string&)> onStatus;
  QStringList painted;  // the status line's text at each of its paints
};

// The summary text the form is expected to show after an export; for example Summary(4,
// "/x/out.mbx") gives "4 files converted to /x/out.mbx!".
QString Summary(int count, const QString& mailbox) {
  return QStringLiteral("%1 files converted to %2!").arg(count).arg(mailbox);
}

// The rightmost column holding ink (a pixel clearly darker than the background) in the label.
int InkRight(QLabel* label) {
  // Grabbing renders the label into an image, so the measure reflects what would be drawn on
  // screen at the label's current text.
  const QImage image = label->grab().toImage();
  // The top-right pixel is taken as background; status text is left-aligned and short texts leave
  // that corner empty.
  const int background = qGray(image.pixel(image.width() - 1, 0));
  int right = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Ink means a grey level more than 60 below the background: with a background of 240, only
      // pixels below 180 count, so anti-aliased fringes are ignored. The result stays -1 when no
      // pixel qualifies.
      if (qGray(image.pixel(x, y)) < background - 60 && x > right) right = x;
    }
  }
  return right;
}

// The Qt class of each control of Form1, by its name.
QString KindOf(const char* name) {
  // The prefixes are tested in order and the first match wins; "edMsgDir" gives QLineEdit, while
  // "Label6" matches none and falls through to QLabel.
  const QString control = QString::fromLatin1(name);
  if (control.startsWith(QStringLiteral("Bevel"))) return QStringLiteral("QFrame");
  if (control.startsWith(QStringLiteral("sbt"))) return QStringLiteral("QToolButton");
  if (control.startsWith(QStringLiteral("Image"))) return QStringLiteral("msg2mbx::ClickableImage");
  if (control.startsWith(QStringLiteral("ed"))) return QStringLiteral("QLineEdit");
  return QStringLiteral("QLabel");
}

}  // namespace

// Each private slot is run by QTest as one test, in declaration order; a slot whose name ends in
// _data supplies the rows for the slot of the same name without the suffix.
class Unit1Test : public QObject {
  Q_OBJECT

 private slots:
  void controlsAtTheirPlaces_data();
  void controlsAtTheirPlaces();
  void controlsBackToFront();
  void fixedTexts_data();
  void fixedTexts();
  void ownWording();
  void labelTextsFitTheirBoxes();
  void fontsAndColours_data();
  void fontsAndColours();
  void pictures();
  void fixedDialogCentredOnTheScreen();
  void defaultsFromTheCurrentDirectory_data();
  void defaultsFromTheCurrentDirectory();
  void aVanishedCurrentDirectoryIsReported();
  void defaultsFromAStartFolder_data();
  void defaultsFromAStartFolder();
  void startExportsTheStartFolder();
  void focusAndTabOrder();
  void startExportsTheFolder();
  void startWithRealBoxes();
  void failuresGoToTheErrorReport_data();
  void failuresGoToTheErrorReport();
  void namesThatAreNotUtf8KeepTheirBytes_data();
  void namesThatAreNotUtf8KeepTheirBytes();
  void altSStartsAnExport_data();
  void altSStartsAnExport();
  void statusLineShowsAmpersandLiterally();
  void statusLineIsCutNotWrapped();
  void statusIsPaintedAtOnceAndBeforeEveryBox();
  void statusPaintsAreThrottled();
  void anyPaintShowsTheLatestStatus();
  void statusPaintsTheAreasTheSystemAsksFor();
  void stillExportingPaintsAStatusHeldBack();
  void longStatusHasItsTextAsTooltip();
  void accessibleNamesAndActions();
  void folderButtonRunsTheChooser_data();
  void folderButtonRunsTheChooser();
  void picturesOpenTheirPages();
};

void Unit1Test::controlsAtTheirPlaces_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<bool>("growsToText");
  // Each row's data tag is the control's object name; controlsAtTheirPlaces reads it back through
  // currentDataTag to find the widget.
  for (const ExpectedPlace& control : kForm1Places) {
    QTest::newRow(control.name) << KindOf(control.name)
                                << QRect(control.left, control.top, control.width, control.height)
                                << control.growsToText;
  }
}

void Unit1Test::controlsAtTheirPlaces() {
  QFETCH(QString, kind);
  QFETCH(QRect, geometry);
  QFETCH(bool, growsToText);
  TForm1 form;
  // The data tag set in controlsAtTheirPlaces_data is the object name, so no name column is
  // needed.
  auto* control = form.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
  QVERIFY(control != nullptr);
  // Direct parent only: a control nested in another widget would fail here even if placed right.
  QCOMPARE(control->parentWidget(), &form);
  QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
  // Fixed controls must match to the pixel; controls that grow to their text keep their top-left
  // corner and may only get larger.
  if (!growsToText) {
    QCOMPARE(control->geometry(), geometry);
  } else {
    QCOMPARE(control->pos(), geometry.topLeft());
    QVERIFY(control->width() >= geometry.width() && control->height() >= geometry.height());
    // A grown control may not reach the x of edMsgDir, the left edge of the edit column, so longer
    // texts cannot overlap the edit boxes.
    QVERIFY2(control->geometry().right() < form.edMsgDir->x(), "runs into the edit boxes");
  }
}

void Unit1Test::controlsBackToFront() {
  TForm1 form;
  QStringList expected;
  for (const ExpectedPlace& control : kForm1Places)
    expected.append(QString::fromLatin1(control.name));
  QStringList actual;
  // In Qt a parent's children list runs from the back of the stacking order to the front, and
  // raise or lower reorders it; comparing it with kForm1Places therefore checks both that no other
  // widget child exists and that the stacking matches the table's order.
  for (QObject* child : form.children()) {
    if (child->isWidgetType()) actual.append(child->objectName());
  }
  QCOMPARE(actual, expected);
  // The members are the named controls.
  QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("edMsgDir")), form.edMsgDir);
  QCOMPARE(form.findChild<QToolButton*>(QStringLiteral("sbtStart")), form.sbtStart);
  QCOMPARE(form.findChild<QLabel*>(QStringLiteral("Label6")), form.Label6);
  QCOMPARE(form.objectName(), QStringLiteral("Form1"));
}

void Unit1Test::fixedTexts_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("property");
  QTest::addColumn<QString>("expected");
  // Rows are tagged as "name property", for example "sbtStart toolTip", so one control can have
  // several rows.
  const auto row = [](const char* name, const char* property, const QString& expected) {
    QTest::addRow("%s %s", name, property)
        << QString::fromLatin1(name) << QByteArray(property) << expected;
  };
  row("Label2", "text", QStringLiteral(".MSG files in:"));
  row("Label3", "text", QStringLiteral("export to (.mbx):"));
  // The ampersand makes S the button's access key; altSStartsAnExport depends on it.
  row("sbtStart", "text", QStringLiteral("&Start !"));
  row("sbtStart", "toolTip", QStringLiteral("start conversion..."));
  row("Label6", "text", kTwelveSpaces);
  row("sbtSelDir", "toolTip", QStringLiteral("select directory in which .MSG files are stored..."));
  row("Label8", "text", QStringLiteral("Calyxon Mail"));
  row("Label9", "text", QStringLiteral("FREE !"));
  row("Image2", "toolTip",
      QStringLiteral("click here to download Calyxon Mail,\nthe FREE Open Source Mail Reader!"));
  row("edMsgDir", "toolTip", QStringLiteral("enter directory in which .MSG files are stored..."));
  row("edMBXName", "toolTip",
      QStringLiteral("enter the desired .MBX mailbox filename (will be rewritten!)"));
}

void Unit1Test::fixedTexts() {
  QFETCH(QString, name);
  QFETCH(QByteArray, property);
  QFETCH(QString, expected);
  TForm1 form;
  // QObject rather than QWidget, so any named child with the property can be checked; a missing
  // name fails at the null check instead of crashing.
  QObject* control = form.findChild<QObject*>(name);
  QVERIFY(control != nullptr);
  // property returns an invalid QVariant for an unknown property name, which converts to an empty
  // string and so fails the comparison instead of passing silently.
  QCOMPARE(control->property(property.constData()).toString(), expected);
}

void Unit1Test::ownWording() {
  TForm1 form;
  // Five line breaks mean six lines; a changed layout of the text fails here before any pixel
  // check.
  QCOMPARE(form.Label1->text().count(QLatin1Char('\n')), 5);  // six lines
  QVERIFY(form.Label1->text().contains(QStringLiteral("Calyxon Mail")));
  QVERIFY(form.Label1->text().contains(QStringLiteral("32 KB")));
  QCOMPARE(form.Label4->text().count(QLatin1Char('\n')), 3);  // four lines
  QVERIFY(form.Label4->text().endsWith(QStringLiteral("*)")));
  // Label5 must be exactly two lines: a fixed first line and a second that may change but must not
  // be empty.
  const QStringList label5 = form.Label5->text().split(QLatin1Char('\n'));
  QCOMPARE(label5.size(), 2);
  QCOMPARE(label5.first(), QStringLiteral("*)  Free, Open Source."));
  QVERIFY(!label5.last().isEmpty());
  QVERIFY(!form.Label7->text().isEmpty() && !form.Label7->text().contains(QLatin1Char('\n')));
  QVERIFY(!form.Image1->toolTip().isEmpty());
  QVERIFY(form.windowTitle().contains(QStringLiteral("v0.1")));
  QVERIFY(form.windowTitle().contains(QStringLiteral(".Msg to .MBX")));
  QVERIFY(!ApplicationTitle().isEmpty());
  // The one web address shown is the maker's site the tool is built with.
  const QString site = msg2mbx::WebLinkAddress(msg2mbx::WebLink::kMakerSite).toString();
  QVERIFY(form.Label7->text().endsWith(site));
  const QRegularExpression address(QStringLiteral("(?:https?://|www\\.)[^\\s]*"));
  for (const QWidget* widget : form.findChildren<QWidget*>()) {
    // Widgets without a text property give an empty string here and so add no match; tooltips are
    // checked for every widget.
    for (const QString& text : {widget->property("text").toString(), widget->toolTip()}) {
      for (const QRegularExpressionMatch& match : address.globalMatch(text)) {
        // Every address found must equal the maker's site exactly; any other address, or the site
        // with extra characters after it, fails.
        QCOMPARE(match.captured(), site);
      }
    }
  }
}

void Unit1Test::labelTextsFitTheirBoxes() {
  TForm1 form;
  for (QLabel* label : form.findChildren<QLabel*>()) {
    // Empty labels need no room, and Label6 is skipped because the status line's text changes at
    // run time and is meant to be cut at its edge.
    if (label->text().isEmpty() || label == form.Label6) continue;
    const QRect needed =
        QFontMetrics(label->font())
            .boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, label->text());
    QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
             qPrintable(QStringLiteral("%1 needs %2 x %3")
                            .arg(label->objectName())
                            .arg(needed.width())
                            .arg(needed.height())));
  }
}

void Unit1Test::fontsAndColours_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("family");
  QTest::addColumn<bool>("bold");
  QTest::addColumn<bool>("italic");
  // An invalid QColor means the widget keeps its palette's colour and the colour is not compared.
  QTest::addColumn<QColor>("colour");  // invalid: the palette's
  QTest::newRow("Form1") << "Form1"
                         << "MS Sans Serif" << false << false << QColor();
  QTest::newRow("Label1") << "Label1"
                          << "MS Sans Serif" << false << false << QColor();
  QTest::newRow("edMsgDir") << "edMsgDir"
                            << "MS Sans Serif" << false << false << QColor();
  QTest::newRow("Label5") << "Label5"
                          << "Arial" << false << true << QColor();
  QTest::newRow("Label8") << "Label8"
                          << "Tahoma" << true << true << QColor(0x00, 0x00, 0x80);
  QTest::newRow("Label9") << "Label9"
                          << "Tahoma" << false << true << QColor(0x00, 0x80, 0x00);
}

void Unit1Test::fontsAndColours() {
  QFETCH(QString, name);
  QFETCH(QString, family);
  QFETCH(bool, bold);
  QFETCH(bool, italic);
  QFETCH(QColor, colour);
  ObservedForm form;
  // findChild searches only below the form, so the form itself is handled apart from its controls.
  QWidget* widget = name == QStringLiteral("Form1") ? &form : form.findChild<QWidget*>(name);
  QVERIFY(widget != nullptr);
  QCOMPARE(widget->font().family(), family);
  // Every row expects the same point size; only family, weight, slant and colour vary.
  QCOMPARE(widget->font().pointSize(), 8);
  QCOMPARE(widget->font().bold(), bold);
  QCOMPARE(widget->font().italic(), italic);
  if (colour.isValid()) QCOMPARE(widget->palette().color(QPalette::WindowText), colour);
}

void Unit1Test::pictures() {
  TForm1 form;
  // The alpha of the bottom-left pixel tells whether a picture was drawn with a transparent
  // background: 0 when the corner is transparent, 255 when opaque.
  const auto bottomLeftAlpha = [](const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    return qAlpha(image.pixel(0, image.height() - 1));
  };
  QCOMPARE(form.sbtStart->iconSize(), QSize(20, 20));
  QCOMPARE(form.sbtStart->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  // Asking for 20 by 20 checks the icon has an image at exactly the size the button shows, not one
  // scaled from another size.
  const QPixmap lightning = form.sbtStart->icon().pixmap(20, 20);
  QCOMPARE(lightning.size(), QSize(20, 20));
  QCOMPARE(bottomLeftAlpha(lightning), 0);
  QCOMPARE(form.sbtSelDir->iconSize(), QSize(18, 18));
  const QPixmap pages = form.sbtSelDir->icon().pixmap(18, 18);
  QCOMPARE(pages.size(), QSize(18, 18));
  QCOMPARE(bottomLeftAlpha(pages), 0);
  // The folder button shows only its icon.
  QVERIFY(form.sbtSelDir->text().isEmpty());

  const QPixmap banner = form.Image1->pixmap();
  QCOMPARE(banner.size(), QSize(88, 32));
  QCOMPARE(bottomLeftAlpha(banner), 255);  // not drawn transparent
  const QPixmap globe = form.Image2->pixmap();
  QCOMPARE(globe.size(), QSize(32, 32));
  QCOMPARE(bottomLeftAlpha(globe), 0);
  // The transparent corner alone could also mean an empty image; an opaque centre proves the globe
  // is drawn.
  QCOMPARE(qAlpha(globe.toImage().pixel(16, 16)), 255);
  QCOMPARE(form.Image1->cursor().shape(), Qt::PointingHandCursor);
  QCOMPARE(form.Image2->cursor().shape(), Qt::PointingHandCursor);
}

void Unit1Test::fixedDialogCentredOnTheScreen() {
  TForm1 form;
  // Equal size, minimum and maximum make the window one that cannot be resized.
  QCOMPARE(form.size(), QSize(393, 337));
  QCOMPARE(form.minimumSize(), QSize(393, 337));
  QCOMPARE(form.maximumSize(), QSize(393, 337));
  const Qt::WindowFlags flags = form.windowFlags();
  QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  // With CustomizeWindowHint set, only the title-bar buttons named in the flags appear, so the
  // window has a close button but no minimise or maximise button.
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(ShowAndActivate(form));
  // The window is 393 pixels wide, an odd number, so its centre and the screen's may differ by
  // rounding; up to 2 pixels in total is accepted.
  const QPoint offset = form.geometry().center() - form.screen()->availableGeometry().center();
  QVERIFY2(offset.manhattanLength() <= 2, "not centred on the screen");
}

void Unit1Test::defaultsFromTheCurrentDirectory_data() {
  // "The root" runs the form in "/" itself, where the mailbox must be "/Test.MBX" and not one with
  // a doubled separator.
  QTest::addColumn<QString>("subfolder");  // under a scratch folder; empty: the root
  QTest::newRow("a folder") << "store";
  QTest::newRow("spaces, & and non-ASCII letters") << "Mail & Briefe \u00e9t\u00e9";
  QTest::newRow("the root") << "";
}

void Unit1Test::defaultsFromTheCurrentDirectory() {
  QFETCH(QString, subfolder);
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  QString folder = QStringLiteral("/");
  QString mailbox = QStringLiteral("/Test.MBX");
  if (!subfolder.isEmpty()) {
    QVERIFY(QDir(scratch.path()).mkdir(subfolder));
    // The canonical path resolves symbolic links in the scratch path, so it matches the folder the
    // form sees as its current directory.
    folder = QDir(scratch.filePath(subfolder)).canonicalPath();
    mailbox = folder + QStringLiteral("/Test.MBX");
  }
  // The guard makes the folder the current directory for the test's lifetime; the form reads its
  // defaults from it at construction.
  CurrentDirectoryGuard inFolder(folder.toLocal8Bit().toStdString());
  TForm1 form;
  QCOMPARE(form.edMsgDir->text(), folder);
  QCOMPARE(form.edMBXName->text(), mailbox);
}

void Unit1Test::aVanishedCurrentDirectoryIsReported() {
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  const QString gone = scratch.filePath(QStringLiteral("gone"));
  // The folder is made and entered, then removed while it is still the current directory, so the
  // form starts in a directory that no longer exists.
  QVERIFY(QDir().mkdir(gone));
  InterceptedBoxes boxes;
  {
    CurrentDirectoryGuard inGone(gone.toLocal8Bit().toStdString());
    QVERIFY(QDir().rmdir(gone));
    TForm1 form;
    // With no readable current directory, the folder box stays empty and the mailbox name is the
    // bare file name.
    QCOMPARE(form.edMsgDir->text(), QString());
    QCOMPARE(form.edMBXName->text(), QStringLiteral("Test.MBX"));
    // QTRY_COMPARE lets the event loop run until the box appears, so the report may be shown after
    // the constructor returns rather than during it.
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, MessageBox::Icon::kCritical);
    QCOMPARE(boxes.boxes[0].caption, ApplicationTitle());
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("File not found."));
  }
}

void Unit1Test::defaultsFromAStartFolder_data() {
  QTest::addColumn<QByteArray>("argument");
  QTest::addColumn<QByteArray>("mailbox");
  // The folder box keeps the argument exactly, while the mailbox name is built from it: a trailing
  // separator is not doubled, doubled separators are collapsed, and a relative folder gives a
  // relative mailbox.
  QTest::newRow("a folder") << QByteArray("/home/me/Mail") << QByteArray("/home/me/Mail/Test.MBX");
  QTest::newRow("a folder with its separator")
      << QByteArray("/home/me/Mail/") << QByteArray("/home/me/Mail/Test.MBX");
  QTest::newRow("the root") << QByteArray("/") << QByteArray("/Test.MBX");
  QTest::newRow("doubled separators")
      << QByteArray("//srv//mail") << QByteArray("/srv/mail/Test.MBX");
  QTest::newRow("a relative name") << QByteArray("store") << QByteArray("store/Test.MBX");
  QTest::newRow("spaces and &") << QByteArray("/Mail & Briefe")
                                << QByteArray("/Mail & Briefe/Test.MBX");
  // A byte that is no UTF-8 character must survive unchanged in both boxes, which TextBytes reads
  // back as raw bytes.
  QTest::newRow("not UTF-8") << QByteArray("/m\xE9l") << QByteArray("/m\xE9l/Test.MBX");
}

void Unit1Test::defaultsFromAStartFolder() {
  QFETCH(QByteArray, argument);
  QFETCH(QByteArray, mailbox);
  // The current directory plays no part then.
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  // The current directory is moved to a scratch folder, so a default taken from it would differ
  // from the argument and fail the comparison.
  CurrentDirectoryGuard elsewhere(scratch.path().toLocal8Bit().toStdString());
  InterceptedBoxes boxes;
  TForm1 form(argument.toStdString());
  QCOMPARE(msg2mbx::TextBytes(form.edMsgDir), argument.toStdString());
  QCOMPARE(msg2mbx::TextBytes(form.edMBXName), mailbox.toStdString());
  // A start folder, even one that does not exist, produces no message box at start.
  QVERIFY(boxes.boxes.isEmpty());
}

void Unit1Test::startExportsTheStartFolder() {
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  const QString store = scratch.filePath(QStringLiteral("store"));
  CopyFolder(kSamples + QStringLiteral("/store"), store);
  const QString mailbox = store + QStringLiteral("/Test.MBX");

  InterceptedBoxes boxes;
  // The start folder is passed as local 8-bit bytes, the form an argument from the command line
  // would take.
  TForm1 form(store.toLocal8Bit().toStdString());
  QVERIFY(ShowAndActivate(form));
  QTest::mouseClick(form.sbtStart, Qt::LeftButton);
  // Exactly one box, the summary, means the export met no error; the sample store gives four
  // files.
  QCOMPARE(boxes.boxes.size(), 1);
  QCOMPARE(boxes.boxes[0].text, Summary(4, mailbox));
  QCOMPARE(ReadBytes(mailbox), ExpectedSampleMailbox(store));
}

void Unit1Test::focusAndTabOrder() {
  InterceptedBoxes boxes;
  TForm1 form;
  QVERIFY(ShowAndActivate(form));
  // The form opens with the focus in the folder box, so a user can type a folder at once.
  QCOMPARE(QApplication::focusWidget(), form.edMsgDir);
  // Only the two edit boxes take the focus.
  for (QWidget* widget : form.findChildren<QWidget*>()) {
    const bool edit = widget == form.edMsgDir || widget == form.edMBXName;
    // A widget counts as reachable by Tab only if its policy includes TabFocus and it is enabled;
    // the comparison with edit requires this of both edit boxes and of no other control.
    QCOMPARE(widget->focusPolicy() != Qt::NoFocus && widget->isEnabled() &&
                 (widget->focusPolicy() & Qt::TabFocus),
             edit);
  }
  // With two focusable widgets, Tab and Backtab each alternate between them and wrap around at
  // both ends.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form.edMBXName);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form.edMsgDir);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(QApplication::focusWidget(), form.edMBXName);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(QApplication::focusWidget(), form.edMsgDir);

  // Typing goes into edMsgDir; a plain S is typed, it does not start an export.
  form.edMsgDir->clear();
  // The typed S carries no modifier, so it is text, not the Start button's Alt+S access key.
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xS"));
  QCOMPARE(form.edMsgDir->text(), QStringLiteral("xS"));
  // The wait gives an export started by the key time to show its box before the count is checked.
  QTest::qWait(300);
  QCOMPARE(boxes.boxes.size(), 0);
}

void Unit1Test::startExportsTheFolder() {
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  const QString store = scratch.filePath(QStringLiteral("store"));
  CopyFolder(kSamples + QStringLiteral("/store"), store);
  const QString mailbox = scratch.filePath(QStringLiteral("out.mbx"));

  ObservedForm form;
  QStringList paintedAtBox;
  // The callback runs as each box is shown and records what the status line last painted at that
  // moment.
  InterceptedBoxes boxes([&](const MessageBox::Box&) { paintedAtBox.append(form.LastPainted()); });
  QVERIFY(ShowAndActivate(form));
  form.edMsgDir->setText(store);
  form.edMBXName->setText(mailbox);
  QTest::mouseClick(form.sbtStart, Qt::LeftButton);

  QCOMPARE(boxes.boxes.size(), 1);
  QCOMPARE(boxes.boxes[0].icon, MessageBox::Icon::kInformation);
  QCOMPARE(boxes.boxes[0].caption, QStringLiteral("Information"));
  QCOMPARE(boxes.boxes[0].text, Summary(4, mailbox));
  QCOMPARE(boxes.boxes[0].parent, &form);
  QCOMPARE(ReadBytes(mailbox), ExpectedSampleMailbox(store));
  // The status line keeps the last file's name, and showed it when the summary came.
  const QString last = QStringLiteral("Exporting ") + ListingOrder(store).last();
  QCOMPARE(form.Label6->text(), last);
  // One entry only: a single box was shown, and the status line had already painted the last
  // file's name when it came.
  QCOMPARE(paintedAtBox, QStringList{last});
  // The export does not rewrite the edit boxes.
  QCOMPARE(form.edMsgDir->text(), store);
  QCOMPARE(form.edMBXName->text(), mailbox);
}

void Unit1Test::startWithRealBoxes() {
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  const QString store = scratch.filePath(QStringLiteral("store"));
  CopyFolder(kSamples + QStringLiteral("/store"), store);
  const QString mailbox = scratch.filePath(QStringLiteral("out.mbx"));
  TForm1 form;
  QVERIFY(ShowAndActivate(form));
  form.edMsgDir->setText(store);

  // The error report, closed with Esc.
  form.edMBXName->setText(scratch.filePath(QStringLiteral("missing/out.mbx")));
  // No interception here: the real modal boxes are shown and closed by key presses sent to them.
  SeenBox report;
  // The box is modal and sbtStartClick does not return until it closes, so the key press is
  // arranged before the call that shows the box.
  CloseNextModalBox(Qt::Key_Escape, &report);
  form.sbtStartClick();
  QVERIFY(report.seen);
  QVERIFY(report.closedByKey);
  QCOMPARE(report.caption, ApplicationTitle());
  QCOMPARE(report.icon, QMessageBox::Critical);
  QCOMPARE(report.text, QStringLiteral("File not found."));
  QCOMPARE(report.buttons, QStringList{QStringLiteral("OK")});
  QCOMPARE(report.modality, Qt::ApplicationModal);

  // The summary, closed with Enter.
  form.edMBXName->setText(mailbox);
  SeenBox summary;
  CloseNextModalBox(Qt::Key_Return, &summary);
  form.sbtStartClick();
  QVERIFY(summary.seen);
  QVERIFY(summary.closedByKey);
  QCOMPARE(summary.caption, QStringLiteral("Information"));
  QCOMPARE(summary.icon, QMessageBox::Information);
  QCOMPARE(summary.text, Summary(4, mailbox));
  QCOMPARE(summary.buttons, QStringList{QStringLiteral("OK")});
  QCOMPARE(summary.modality, Qt::ApplicationModal);
  // Plain text format means a file name holding characters such as "<" is shown as typed, not read
  // as markup.
  QCOMPARE(summary.textFormat, Qt::PlainText);
  QCOMPARE(ReadBytes(mailbox), ExpectedSampleMailbox(store));
}

void Unit1Test::failuresGoToTheErrorReport_data() {
  QTest::addColumn<bool>("mailboxInMissingFolder");
  // Index counts status calls from 0, one per file in listing order; 1 removes the second file
  // listed.
  QTest::addColumn<int>("vanishingFile");  // the index of the file that cannot be opened; -1: none
  QTest::newRow("mailbox in a missing folder") << true << -1;
  QTest::newRow("first message file cannot be opened") << false << 0;
  // Its status follows the first one at once: it is painted before the report all the same.
  QTest::newRow("second message file cannot be opened") << false << 1;
}

void Unit1Test::failuresGoToTheErrorReport() {
  QFETCH(bool, mailboxInMissingFolder);
  QFETCH(int, vanishingFile);
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  const QString store = scratch.filePath(QStringLiteral("store"));
  CopyFolder(kSamples + QStringLiteral("/store"), store);
  const QString mailbox = scratch.filePath(
      mailboxInMissingFolder ? QStringLiteral("missing/out.mbx") : QStringLiteral("out.mbx"));

  ObservedForm form;
  // The file is removed after it is listed and before it is opened: a file that cannot be
  // opened, whoever runs the test.
  QString vanished;
  QByteArray vanishedBytes;
  // Counts every status call of the run; only the call whose index equals vanishingFile removes a
  // file.
  int statusCalls = 0;
  form.onStatus = [&](const std::string& status) {
    // vanishingFile is captured by reference, so setting it to -1 later stops any removal:
    // statusCalls never equals -1 again.
    if (statusCalls++ != vanishingFile) return;
    // Every file status starts with "Exporting ", which is 10 characters, so substr(10) is the
    // file name about to be opened.
    vanished = store + QLatin1Char('/') + QString::fromStdString(status.substr(10));
    // The bytes are kept so the file can be put back for the second run.
    vanishedBytes = ReadBytes(vanished);
    QFile::remove(vanished);
  };
  QString paintedAtBox;
  InterceptedBoxes boxes([&](const MessageBox::Box&) { paintedAtBox = form.LastPainted(); });
  QVERIFY(ShowAndActivate(form));
  form.edMsgDir->setText(store);
  form.edMBXName->setText(mailbox);
  QTest::mouseClick(form.sbtStart, Qt::LeftButton);

  QCOMPARE(boxes.boxes.size(), 1);  // the report, no summary
  QCOMPARE(boxes.boxes[0].icon, MessageBox::Icon::kCritical);
  QCOMPARE(boxes.boxes[0].caption, ApplicationTitle());
  QCOMPARE(boxes.boxes[0].text, QStringLiteral("File not found."));
  // When the mailbox folder is missing, the export fails before any file status, so the status
  // line still shows the twelve blanks it started with.
  const QString status = vanishingFile >= 0
                             ? QStringLiteral("Exporting ") + QFileInfo(vanished).fileName()
                             : kTwelveSpaces;
  QCOMPARE(form.Label6->text(), status);
  // Only a failure on a file has a status to paint; it must be on screen when the report comes,
  // including the second file's status, which arrives too soon after the first to be painted at
  // once.
  if (vanishingFile >= 0) QCOMPARE(paintedAtBox, status);

  // The window stays usable, its texts as they were, and Start works again.
  QVERIFY(form.isVisible() && form.isEnabled() && form.sbtStart->isEnabled());
  QCOMPARE(form.edMsgDir->text(), store);
  QCOMPARE(form.edMBXName->text(), mailbox);
  // The missing folder is made and the removed file restored, so the second click runs on a
  // complete store.
  if (mailboxInMissingFolder) QVERIFY(QDir().mkdir(scratch.filePath(QStringLiteral("missing"))));
  if (vanishingFile >= 0) WriteBytes(vanished, vanishedBytes);
  vanishingFile = -1;
  QTest::mouseClick(form.sbtStart, Qt::LeftButton);
  // The count includes the report from the first click, so the summary is the second box.
  QCOMPARE(boxes.boxes.size(), 2);
  QCOMPARE(boxes.boxes[1].text, Summary(4, mailbox));
  QCOMPARE(ReadBytes(mailbox), ExpectedSampleMailbox(store));
}

void Unit1Test::namesThatAreNotUtf8KeepTheirBytes_data() {
  QTest::addColumn<QByteArray>("name");
  QTest::addColumn<QString>("shown");
  // The shown form spells the Latin-1 byte as the four characters "\xE9" rather than as a letter.
  QTest::newRow("Latin-1") << QByteArray("caf\xe9") << QStringLiteral("caf\\xE9");
  // Bytes that form valid UTF-8 show as characters, as "(" and the spaces do here; each byte that
  // does not, including a truncated sequence at the end, shows as its own "\xHH".
  QTest::newRow("invalid UTF-8") << QByteArray("bad\xc3\x28 \xff\xfe end\xe2\x82")
                                 << QStringLiteral("bad\\xC3( \\xFF\\xFE end\\xE2\\x82");
}

void Unit1Test::namesThatAreNotUtf8KeepTheirBytes() {
  QFETCH(QByteArray, name);
  QFETCH(QString, shown);
  TempDir scratch;
  // The folder name is built from raw bytes on a std::string path, so it reaches the file system
  // without any text conversion.
  const std::string folder = scratch / name.toStdString();
  msg2mbx::test::MakeDirectory(folder);
  // A text every mail program shows as one message: the only box is the summary.
  const std::string text =
      "From a@example.org Mon Jan  6 09:14:02 2003\r\nFrom: a@example.org\r\n"
      "Subject: caf\xe9\r\n\r\nbody\r\n";
  // The message file's own name also holds a byte that is not UTF-8, so both the folder name and
  // the file name take the escaped path.
  msg2mbx::test::WriteFile(folder + "/a\xe9.msg", text);
  const QString shownFolder = QString::fromStdString(scratch.Path()) + QStringLiteral("/") + shown;

  // Started there, the boxes show the bytes that are no character visibly, and Start exports the
  // folder they were made from.
  CurrentDirectoryGuard inFolder(folder);
  TForm1 form;
  // Started in that folder, the boxes show the escaped form of its bytes.
  QCOMPARE(form.edMsgDir->text(), shownFolder);
  QCOMPARE(form.edMBXName->text(), shownFolder + QStringLiteral("/Test.MBX"));
  InterceptedBoxes boxes;
  form.sbtStartClick();
  QCOMPARE(boxes.boxes.size(), 1);
  // The summary names the mailbox as shown in the box, escapes included.
  QCOMPARE(boxes.boxes[0].text, Summary(1, shownFolder + QStringLiteral("/Test.MBX")));
  // The status line shows the file name with the same escapes.
  QCOMPARE(form.Label6->text(), QStringLiteral("Exporting a\\xE9.msg"));
  // The mailbox is written under the real folder bytes, not under the escaped text, so the export
  // reached the folder it started from.
  QCOMPARE(ReadFile(folder + "/Test.MBX"), ReferenceMailboxText(text));

  // Text the user types is taken as typed: here a relative mailbox name, in that folder.
  form.edMBXName->setText(QStringLiteral("typed \u00e9.mbx"));
  form.sbtStartClick();
  QCOMPARE(boxes.boxes.size(), 2);
  QCOMPARE(boxes.boxes[1].text, Summary(1, QStringLiteral("typed \u00e9.mbx")));
  // The typed letter is written as its UTF-8 bytes, so characters the user types are not escaped.
  QCOMPARE(ReadFile(folder + "/typed \xc3\xa9.mbx"), ReferenceMailboxText(text));
  // Typed back as it was shown, the text is the one it was made from.
  form.edMBXName->setText(shownFolder + QStringLiteral("/Test.MBX"));
  // The escape reverses: typing the shown text back gives the original bytes, so the test makes no
  // new folder by accident.
  QCOMPARE(msg2mbx::TextBytes(form.edMBXName), folder + "/Test.MBX");
}

void Unit1Test::altSStartsAnExport_data() {
  QTest::addColumn<QString>("editName");
  QTest::newRow("from edMsgDir") << "edMsgDir";
  QTest::newRow("from edMBXName") << "edMBXName";
}

void Unit1Test::altSStartsAnExport() {
  QFETCH(QString, editName);
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  const QString store = scratch.filePath(QStringLiteral("store"));
  CopyFolder(kSamples + QStringLiteral("/store"), store);
  const QString mailbox = scratch.filePath(QStringLiteral("out.mbx"));
  InterceptedBoxes boxes;
  TForm1 form;
  QVERIFY(ShowAndActivate(form));
  form.edMsgDir->setText(store);
  form.edMBXName->setText(mailbox);
  auto* edit = form.findChild<QLineEdit*>(editName);
  edit->setFocus();
  // setFocus may take effect only after the window is active, so the test waits until the focus
  // has actually arrived.
  QTRY_COMPARE(QApplication::focusWidget(), edit);

  // Alt+S is the access key from the "&Start !" text; it starts the export from either edit box,
  // not only from the button.
  QTest::keyClick(edit, Qt::Key_S, Qt::AltModifier);
  QTRY_COMPARE(boxes.boxes.size(), 1);
  QCOMPARE(boxes.boxes[0].text, Summary(4, mailbox));
  // Starting by key does not move the focus to the button; the user's place in the edit box is
  // kept.
  QCOMPARE(QApplication::focusWidget(), edit);
  QCOMPARE(form.edMsgDir->text(), store);
  QCOMPARE(form.edMBXName->text(), mailbox);
}

void Unit1Test::statusLineShowsAmpersandLiterally() {
  TForm1 form;
  QVERIFY(ShowAndActivate(form));
  // ShowStatus is called directly, outside an export, to test how the status line draws text.
  form.ShowStatus("Exporting a&b.msg");
  QCOMPARE(form.Label6->text(), QStringLiteral("Exporting a&b.msg"));
  const int withAmpersand = InkRight(form.Label6);
  form.ShowStatus("Exporting ab.msg");
  const int without = InkRight(form.Label6);
  // The "&" takes its own room: it is drawn, not taken as an access key mark.
  const int ampersand = QFontMetrics(form.Label6->font()).horizontalAdvance(QLatin1Char('&'));
  QVERIFY2(
      qAbs(withAmpersand - without - ampersand) <= 2,
      qPrintable(QStringLiteral("%1 - %2 vs %3").arg(withAmpersand).arg(without).arg(ampersand)));
}

void Unit1Test::statusLineIsCutNotWrapped() {
  TForm1 form;
  QVERIFY(ShowAndActivate(form));
  const QRect geometry = form.Label6->geometry();
  // Two words of 60 w's each are far wider than the label, so wrapping would break between them
  // and elision would end the line with dots.
  form.ShowStatus("Exporting " + std::string(60, 'w') + " " + std::string(60, 'w') + ".msg");
  QCoreApplication::processEvents();
  // processEvents lets any layout run first, so the geometry check shows the label did not grow
  // with its text.
  QCOMPARE(form.Label6->geometry(), geometry);
  QVERIFY(!form.Label6->wordWrap());
  // The first line runs to the right edge: not wrapped before it, not elided.
  QVERIFY(InkRight(form.Label6) >= form.Label6->width() - 3);
}

void Unit1Test::statusIsPaintedAtOnceAndBeforeEveryBox() {
  ObservedForm form;
  QStringList paintedAtBox;
  InterceptedBoxes boxes([&](const MessageBox::Box&) { paintedAtBox.append(form.LastPainted()); });
  QVERIFY(ShowAndActivate(form));
  QCoreApplication::processEvents();

  // No event loop runs between these calls, as in an export.
  QTest::qWait(TForm1::kStatusPaintInterval + 20);
  form.ShowStatus("Exporting a.msg");
  // The first status after a quiet interval paints in the call itself, with no event loop.
  QCOMPARE(form.LastPainted(), QStringLiteral("Exporting a.msg"));
  // This status comes within the paint interval and is held back; Beep makes the held status paint
  // before the sound.
  form.ShowStatus("Exporting b.msg");
  form.Beep();
  QCOMPARE(form.LastPainted(), QStringLiteral("Exporting b.msg"));
  form.ShowStatus("Exporting c.msg");
  // Each box is shown only after the held status has been painted, so the user sees which file it
  // concerns.
  form.ShowMessage(msg2mbx::MessageKind::kError, "Write error");
  form.ShowStatus("Exporting d.msg");
  form.ShowMessage(msg2mbx::MessageKind::kInformation, "2 files converted to x!");

  // The record holds one entry per box, here c and then d: the status from just before each box.
  QCOMPARE(paintedAtBox,
           (QStringList{QStringLiteral("Exporting c.msg"), QStringLiteral("Exporting d.msg")}));
  QCOMPARE(boxes.boxes.size(), 2);
  QCOMPARE(boxes.boxes[0].icon, MessageBox::Icon::kCritical);
  // Caption follows the message kind: "Error" for errors, "Information" for the summary.
  QCOMPARE(boxes.boxes[0].caption, QStringLiteral("Error"));
  QCOMPARE(boxes.boxes[0].text, QStringLiteral("Write error"));
  QCOMPARE(boxes.boxes[1].icon, MessageBox::Icon::kInformation);
  QCOMPARE(boxes.boxes[1].caption, QStringLiteral("Information"));
}

void Unit1Test::statusPaintsAreThrottled() {
  ObservedForm form;
  QVERIFY(ShowAndActivate(form));
  QCoreApplication::processEvents();
  // Paints from showing the window are cleared so only status paints are counted.
  form.painted.clear();
  QElapsedTimer timer;
  timer.start();
  // 2000 calls in a tight loop with no event loop, as in an export of many small files.
  for (int i = 0; i < 2000; ++i) form.ShowStatus("Exporting " + std::to_string(i) + ".msg");
  const qint64 elapsed = timer.elapsed();
  // At most one paint per interval plus two for the ends: if the loop took five intervals, seven
  // paints are the most allowed.
  QVERIFY2(form.painted.size() <= 2 + elapsed / TForm1::kStatusPaintInterval,
           qPrintable(QStringLiteral("%1 paints in %2 ms").arg(form.painted.size()).arg(elapsed)));
  // After the burst the newest status is still held; Beep paints it, and the last painted text
  // must be the final one, not an older one.
  form.Beep();
  QCOMPARE(form.LastPainted(), QStringLiteral("Exporting 1999.msg"));
}

void Unit1Test::anyPaintShowsTheLatestStatus() {
  TForm1 form;
  QVERIFY(ShowAndActivate(form));
  QTest::qWait(TForm1::kStatusPaintInterval + 20);
  // The wait before makes this call paint at once, so the first grab shows it.
  form.ShowStatus("Exporting a.msg");  // painted at once
  const QImage first = form.Label6->grab().toImage();
  // Within the paint interval, as in an export of small files, the status may wait for its
  // paint; a paint for another reason (a grab here, an expose alike) shows it all the same.
  form.ShowStatus("Exporting bb.msg");
  // The grab paints the label again itself, so the held status must already be the label's text
  // for that paint to show it.
  const QImage second = form.Label6->grab().toImage();
  QCOMPARE(form.Label6->text(), QStringLiteral("Exporting bb.msg"));
  QVERIFY(second != first);
  form.Beep();
  // Beep paints the held status; the picture does not change, since the grab had already shown it.
  QCOMPARE(form.Label6->grab().toImage(), second);
}

void Unit1Test::statusPaintsTheAreasTheSystemAsksFor() {
  // Only the xcb platform gives a screen grab that shows what another window left behind.
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
    QSKIP("needs a display that shows what a window leaves when it goes (X, Xvfb)");
  }
  TForm1 form;
  QVERIFY(ShowAndActivate(form));
  QCoreApplication::processEvents();
  // A window over the form, gone during a run: the system asks the form to paint what it leaves.
  QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
  QPalette red = cover.palette();
  red.setColor(QPalette::Window, Qt::red);
  cover.setPalette(red);
  cover.setAutoFillBackground(true);
  cover.setGeometry(form.geometry());
  cover.show();
  QVERIFY(QTest::qWaitForWindowExposed(&cover));
  // The wait lets the cover be drawn in red and lets the form's own paint interval pass before the
  // check.
  QTest::qWait(TForm1::kStatusPaintInterval + 50);
  const auto shown = [&] {
    return form.screen()->grabWindow(0, form.x(), form.y(), form.width(), form.height()).toImage();
  };
  // Red at the status line's area proves the cover is on screen, so the later check is not passed
  // trivially.
  QCOMPARE(shown().pixelColor(30, 60), QColor(Qt::red));

  // From here no event loop runs, as in an export.
  cover.hide();
  // qSleep processes no events, so the expose from hiding the cover is not handled by the event
  // loop; only the ShowStatus call can paint.
  QTest::qSleep(300);
  form.ShowStatus("Exporting a.msg");
  const QImage image = shown();
  // If the variable is set, the screen as seen after the status is saved to that path, so a
  // failure can be looked at.
  const QByteArray screenshot = qgetenv("MSG2MBX_SCREENSHOT_UNCOVERED");
  if (!screenshot.isEmpty()) QVERIFY(image.save(QString::fromLocal8Bit(screenshot)));
  // Points across the whole form, not just the status line: the status call must paint every area
  // the system asked for.
  for (const QPoint& at : {QPoint(30, 60), QPoint(200, 140), QPoint(30, 300), QPoint(380, 320)}) {
    QVERIFY2(image.pixelColor(at) != QColor(Qt::red),
             qPrintable(QStringLiteral("still covered at %1, %2").arg(at.x()).arg(at.y())));
  }
}

void Unit1Test::stillExportingPaintsAStatusHeldBack() {
  ObservedForm form;
  QVERIFY(ShowAndActivate(form));
  QCoreApplication::processEvents();
  // Waiting more than the interval first makes the next status paint at once and so starts a new
  // interval.
  QTest::qWait(TForm1::kStatusPaintInterval + 20);
  form.ShowStatus("Exporting a.msg");  // painted at once
  QElapsedTimer sincePaint;
  sincePaint.start();
  QCOMPARE(form.LastPainted(), QStringLiteral("Exporting a.msg"));
  // Paints so far; the held status must add exactly one more.
  const int paints = form.painted.size();
  // A long file next: its status comes within the paint interval and waits, while the run calls
  // StillExporting for each further read of it.
  form.ShowStatus("Exporting big.msg");
  form.StillExporting();
  // On a slow machine the interval may already have passed, so the held-back check runs only while
  // it certainly has not.
  if (sincePaint.elapsed() < TForm1::kStatusPaintInterval) {
    QCOMPARE(form.LastPainted(), QStringLiteral("Exporting a.msg"));
  }
  qint64 paintedAfter = -1;
  // Polls for three intervals, calling StillExporting as the export would between reads of the
  // long file.
  while (sincePaint.elapsed() < 3 * TForm1::kStatusPaintInterval) {
    form.StillExporting();
    if (paintedAfter < 0 && form.LastPainted() == QStringLiteral("Exporting big.msg")) {
      paintedAfter = sincePaint.elapsed();
    }
    QTest::qSleep(1);
  }
  QVERIFY2(paintedAfter >= 0, "the long file's status was never painted");
  // One paint only, no matter how many StillExporting calls came after the status was painted.
  QCOMPARE(form.painted.size(), paints + 1);
  // Nothing new to show: the calls paint no status.
  form.StillExporting();
  QCOMPARE(form.painted.size(), paints + 1);
}

void Unit1Test::longStatusHasItsTextAsTooltip() {
  TForm1 form;
  QVERIFY(ShowAndActivate(form));
  // 80 w's are far wider than the status line, so the status is cut on screen and the tooltip must
  // carry all of it.
  const std::string longStatus = "Exporting " + std::string(80, 'w') + ".msg";
  form.ShowStatus(longStatus);
  // Beep forces any held status to paint, and the tooltip is expected to be set by then.
  form.Beep();
  QCOMPARE(form.Label6->toolTip(), QString::fromStdString(longStatus));
  form.ShowStatus("Exporting a.msg");
  form.Beep();
  // A status that fits clears the tooltip, so an old long name is not left behind.
  QCOMPARE(form.Label6->toolTip(), QString());
}

void Unit1Test::accessibleNamesAndActions() {
  BrowserStandIn browser;
  TForm1 form;
  QVERIFY(ShowAndActivate(form));
  const auto accessible = [](QWidget* widget) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
    // qFatal stops the run, since every later line uses the interface without a null check.
    if (interface == nullptr)
      qFatal("no accessible interface for %s", qPrintable(widget->objectName()));
    return interface;
  };
  // Every control but the bevels, which only draw lines, has a name; the status line, blank at
  // first, is named by its text and described.
  for (QWidget* widget : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (widget->objectName().startsWith(QStringLiteral("Bevel")) || widget == form.Label6) {
      continue;
    }
    QVERIFY2(!accessible(widget)->text(QAccessible::Name).trimmed().isEmpty(),
             qPrintable(widget->objectName()));
  }
  // The blank status line has no text to be named by, so a description is required instead.
  QVERIFY(!accessible(form.Label6)->text(QAccessible::Description).isEmpty());
  form.ShowStatus("Exporting a.msg");
  form.Beep();
  // Beep paints the held status; the accessible name then follows the label's text.
  QCOMPARE(accessible(form.Label6)->text(QAccessible::Name), QStringLiteral("Exporting a.msg"));
  // The edit boxes are labelled by the labels before them.
  for (const auto& [edit, label] :
       {std::pair{form.edMsgDir, form.Label2}, std::pair{form.edMBXName, form.Label3}}) {
    bool labelled = false;
    // A relation of kind Label from the edit box must point at the label shown before it.
    for (const auto& relation : accessible(edit)->relations(QAccessible::Label)) {
      labelled = labelled || relation.first->object() == label;
    }
    QVERIFY2(labelled, qPrintable(edit->objectName()));
  }
  // The pictures and the buttons have a press action; the pictures' opens their pages.
  for (QWidget* widget :
       {static_cast<QWidget*>(form.sbtStart), static_cast<QWidget*>(form.sbtSelDir),
        static_cast<QWidget*>(form.Image1), static_cast<QWidget*>(form.Image2)}) {
    QAccessibleActionInterface* actions = accessible(widget)->actionInterface();
    QVERIFY2(actions != nullptr, qPrintable(widget->objectName()));
    QVERIFY2(actions->actionNames().contains(QAccessibleActionInterface::pressAction()),
             qPrintable(widget->objectName()));
  }
  // Image1 is announced as a link; the press actions below are expected to open the maker's site
  // for Image1 and the download page for Image2, in that order.
  QCOMPARE(accessible(form.Image1)->role(), QAccessible::Link);
  accessible(form.Image1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  accessible(form.Image2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCOMPARE(browser.opened,
           (QList<QUrl>{msg2mbx::WebLinkAddress(msg2mbx::WebLink::kMakerSite),
                        msg2mbx::WebLinkAddress(msg2mbx::WebLink::kReaderDownload)}));
}

void Unit1Test::folderButtonRunsTheChooser_data() {
  QTest::addColumn<bool>("confirm");
  QTest::newRow("OK") << true;
  QTest::newRow("Cancel") << false;
}

void Unit1Test::folderButtonRunsTheChooser() {
  QFETCH(bool, confirm);
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  // The canonical path is what the chooser gives back, with symbolic links resolved.
  const QString folder = QDir(scratch.path()).canonicalPath() + QStringLiteral("/store");
  CopyFolder(kSamples + QStringLiteral("/store"), folder);
  // The chooser changes the current directory, and the guard puts it back when the test ends.
  CurrentDirectoryGuard restore(scratch.path().toLocal8Bit().toStdString());

  TForm1 form;
  InterceptedBoxes boxes;
  QVERIFY(ShowAndActivate(form));
  // A typed form of the folder; the chooser starts there and gives it back as the system names it.
  const QString typed = folder + QStringLiteral("/./");
  form.edMsgDir->setText(typed);
  form.edMBXName->setText(QStringLiteral("Test.MBX"));

  bool chooserSeen = false;
  // Clicking the folder button blocks in the chooser's own event loop, so a timer running in that
  // loop answers it.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // Until a modal window is shown, each tick does nothing and the timer keeps running.
    if (modal == nullptr) return;
    answer.stop();
    chooserSeen = qobject_cast<msg2mbx::TSelectDirDlg*>(modal) != nullptr;
    // Cancel is pressed both for a Cancel row and for any modal window that is not the chooser;
    // chooserSeen then fails the test.
    const char* button = confirm && chooserSeen ? "okButton" : "cancelButton";
    auto* press = modal->findChild<QPushButton*>(QString::fromLatin1(button));
    if (press != nullptr) {
      QTest::mouseClick(press, Qt::LeftButton);
    } else {
      modal->close();
    }
  });
  answer.start(20);
  QTest::mouseClick(form.sbtSelDir, Qt::LeftButton);
  QVERIFY(chooserSeen);
  QVERIFY(boxes.boxes.isEmpty());
  // OK writes the folder as the system names it; Cancel leaves the typed text as it was.
  QCOMPARE(form.edMsgDir->text(), confirm ? folder : typed);

  // Either way the chooser left the current directory at the folder it showed, where a relative
  // mailbox name now lands.
  QCOMPARE(QDir::currentPath(), folder);
  QTest::mouseClick(form.sbtStart, Qt::LeftButton);
  QCOMPARE(boxes.boxes.size(), 1);
  // The summary names the mailbox as typed, without its folder.
  QCOMPARE(boxes.boxes[0].text, Summary(4, QStringLiteral("Test.MBX")));
  QCOMPARE(ReadBytes(folder + QStringLiteral("/Test.MBX")), ExpectedSampleMailbox(folder));
}

void Unit1Test::picturesOpenTheirPages() {
  BrowserStandIn browser;
  TForm1 form;
  InterceptedBoxes boxes;
  QVERIFY(ShowAndActivate(form));
  // Plain clicks on the pictures, as against the accessible press actions, open the same two
  // addresses in the same order.
  QTest::mouseClick(form.Image1, Qt::LeftButton);
  QTest::mouseClick(form.Image2, Qt::LeftButton);

  QCOMPARE(browser.opened,
           (QList<QUrl>{msg2mbx::WebLinkAddress(msg2mbx::WebLink::kMakerSite),
                        msg2mbx::WebLinkAddress(msg2mbx::WebLink::kReaderDownload)}));
  // Opening a page shows no message box.
  QVERIFY(boxes.boxes.isEmpty());
}

// QTEST_MAIN makes the application and runs every test slot; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(Unit1Test)
#include "unit1_test.moc"
