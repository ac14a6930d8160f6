/*
 * Builds the main window from fixed rectangles and connects its buttons and pictures to the
 * export, the folder chooser and the web links. The form itself is handed to ExportMsgFolder, and
 * it takes the status texts, messages and beeps the export reports. ShowStatus only stores a text,
 * and a stored text is painted at most once per kStatusPaintInterval. The stored text reaches
 * Label6 at the moment that label paints, through the event filter. PaintPendingStatus shows it at
 * once and runs the pending paints without taking user input, so the window stays drawn while the
 * export runs inside the click handler; it is called before each box and beep and after the export
 * returns.
 */
#include "Unit1.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <exception>

#include "application.h"
#include "clickable_image.h"
#include "error_report.h"
#include "export_msg_folder.h"
#include "file_layer.h"
#include "fonts.h"
#include "message_box.h"
#include "path_glue.h"
#include "pictures.h"
#include "select_dir_dlg.h"
#include "text_bytes.h"
#include "web_links.h"

namespace msg2mbx {
namespace {

// The client size in pixels, held by setFixedSize; every control rectangle below lies inside it.
constexpr int kClientWidth = 393;
constexpr int kClientHeight = 337;
// The mailbox name the window starts with, which FormCreate joins to the current directory.
constexpr char kDefaultMailboxName[] = "Test.MBX";

// Plain text, so no markup in the text is read; top alignment is added to whatever horizontal
// alignment is given.
QLabel* MakeLabel(QWidget* parent, const char* name, QRect geometry, const QString& text,
                  Qt::Alignment alignment = Qt::AlignLeft) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(alignment | Qt::AlignTop);
  label->setText(text);
  return label;
}

// A label that sizes itself to its text: never smaller than its box, grown where the text needs
// more room in the font at hand.
void GrowToText(QLabel* label) {
  // sizeHint is measured in the font the label has at this call, so a label must get its font
  // before it is grown.
  const QSize needed = label->sizeHint();
  label->resize(std::max(label->width(), needed.width()),
                std::max(label->height(), needed.height()));
}

// A sunken frame one pixel wide, drawn as a panel or as a horizontal line.
QFrame* MakeBevel(QWidget* parent, const char* name, QRect geometry, QFrame::Shape shape) {
  auto* bevel = new QFrame(parent);
  bevel->setObjectName(QString::fromLatin1(name));
  bevel->setGeometry(geometry);
  bevel->setFrameShape(shape);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setLineWidth(1);
  return bevel;
}

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, QRect geometry,
                             const QPixmap& glyph, const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  button->setIcon(QIcon(glyph));
  // The icon is shown at the pixmap's own size, not at the style's default size.
  button->setIconSize(glyph.size());
  button->setToolTip(hint);
  // Like a speed button it never takes the focus: typing stays in the edit boxes.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

ClickableImage* MakeImage(QWidget* parent, const char* name, QRect geometry, const QPixmap& picture,
                          const QString& hint) {
  auto* image = new ClickableImage(parent);
  image->setObjectName(QString::fromLatin1(name));
  image->setGeometry(geometry);
  image->setPixmap(picture);
  image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The hand pointer marks the picture as a link.
  image->setCursor(Qt::PointingHandCursor);
  image->setToolTip(hint);
  return image;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect geometry, const QString& hint) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(geometry);
  edit->setToolTip(hint);
  return edit;
}

// Only WindowText is changed, the role QLabel draws its text in.
void SetTextColour(QWidget* widget, QColor colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

}  // namespace

// CustomizeWindowHint drops the default title-bar buttons, so only the title, the system menu and
// the close button appear, and the window keeps one size.
TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(
      QStringLiteral("msg2mbx v%1 - .Msg to .MBX conversion utility").arg(ApplicationVersion()));
  setFixedSize(kClientWidth, kClientHeight);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setFont(DialogFont());
  // Centred in the primary screen's available area; with no screen, the default placement stays.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
  }

  // The controls must exist before the tab order and focus are set and before FormCreate fills the
  // boxes, since both use the edit pointers.
  CreateControls();
  // Tab goes from the folder box to the mailbox box.
  setTabOrder(edMsgDir, edMBXName);
  edMsgDir->setFocus();
  FormCreate();
}

void TForm1::CreateControls() {
  Bevel1 = MakeBevel(this, "Bevel1", {8, 8, 377, 321}, QFrame::Panel);
  Label1 = MakeLabel(this, "Label1", {16, 16, 359, 78},
                     QStringLiteral("This is the first version of msg2mbx, a tool that exports\n"
                                    "the messages of the Calyxon Mail reader to an .MBX mailbox.\n"
                                    "Calyxon Mail keeps each message in a .msg file of its own,\n"
                                    "at least 32 KB per message, instead of using the standard\n"
                                    "UNIX mailbox format that other mail programs can read.\n"
                                    "msg2mbx was written to close that gap."));
  Label2 = MakeLabel(this, "Label2", {16, 176, 62, 13}, QStringLiteral(".MSG files in:"));
  GrowToText(Label2);
  Label3 = MakeLabel(this, "Label3", {16, 200, 75, 13}, QStringLiteral("export to (.mbx):"));
  GrowToText(Label3);
  sbtStart = MakeSpeedButton(this, "sbtStart", {280, 224, 81, 22},
                             TransparentPicture(pictures::kLightningGlyph),
                             QStringLiteral("start conversion..."));
  // The "&" before S makes Alt+S press the button.
  sbtStart->setText(QStringLiteral("&Start !"));
  sbtStart->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  Label4 = MakeLabel(this, "Label4", {16, 104, 361, 52},
                     QStringLiteral("Not much to see here: msg2mbx can be run from any folder.\n"
                                    "Enter the folder of the .MSG files and a name for the .MBX\n"
                                    "mailbox, then click Start. It should also work with mail\n"
                                    "files of other programs, but without any warranty. *)"));
  Label5 =
      MakeLabel(this, "Label5", {136, 291, 128, 26},
                QStringLiteral("*)  Free, Open Source.\nby the msg2mbx authors"), Qt::AlignRight);
  // Arial, with Liberation Sans to fall back on where Arial is missing.
  Label5->setFont(
      WindowFont(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans")}, false, true));
  // The status line shows its text as it is ("&" too), on one line, cut at its right edge.
  Label6 = MakeLabel(this, "Label6", {16, 228, 257, 13}, QString(12, QLatin1Char(' ')));
  // Twelve spaces are the first text. With no wrapping, a long status is cut at the right edge
  // instead of taking a second line.
  Label6->setWordWrap(false);
  // The form watches Label6's events; eventFilter takes a pending status into the label when the
  // label paints.
  Label6->installEventFilter(this);
  sbtSelDir = MakeSpeedButton(this, "sbtSelDir", {337, 172, 23, 21},
                              TransparentPicture(pictures::kStackedPagesGlyph),
                              QStringLiteral("select directory in which .MSG files are stored..."));
  sbtSelDir->setToolButtonStyle(Qt::ToolButtonIconOnly);
  Bevel2 = MakeBevel(this, "Bevel2", {16, 256, 360, 3}, QFrame::HLine);
  Image1 = MakeImage(this, "Image1", {272, 288, 88, 32}, Picture(pictures::kBanner),
                     QStringLiteral("Click here to visit the msg2mbx web site"));
  Label7 = MakeLabel(this, "Label7", {16, 262, 360, 13},
                     QStringLiteral("If you use this code, please link to %1")
                         .arg(WebLinkAddress(WebLink::kMakerSite).toString()),
                     Qt::AlignHCenter);
  Image2 =
      MakeImage(this, "Image2", {16, 288, 32, 32}, TransparentPicture(pictures::kEnvelopeGlobe),
                QStringLiteral("click here to download Calyxon Mail,\n"
                               "the FREE Open Source Mail Reader!"));
  Label8 = MakeLabel(this, "Label8", {56, 290, 81, 13}, QStringLiteral("Calyxon Mail"));
  Label8->setFont(WindowFont(QStringLiteral("Tahoma"), {}, true, true));
  // QColor(0x00, 0x00, 0x80): red and green off, blue at half strength.
  SetTextColour(Label8, QColor(0x00, 0x00, 0x80));  // navy
  Label9 = MakeLabel(this, "Label9", {56, 304, 49, 13}, QStringLiteral("FREE !"));
  Label9->setFont(WindowFont(QStringLiteral("Tahoma"), {}, false, true));
  SetTextColour(Label9, QColor(0x00, 0x80, 0x00));  // green
  Bevel3 = MakeBevel(this, "Bevel3", {16, 280, 360, 3}, QFrame::HLine);
  edMsgDir = MakeEdit(this, "edMsgDir", {104, 172, 233, 21},
                      QStringLiteral("enter directory in which .MSG files are stored..."));
  edMBXName =
      MakeEdit(this, "edMBXName", {104, 196, 257, 21},
               QStringLiteral("enter the desired .MBX mailbox filename (will be rewritten!)"));
  // The default name only; FormCreate replaces it with the name joined to the current directory.
  edMBXName->setText(QString::fromLatin1(kDefaultMailboxName));

  // Names for screen readers; the labels that stand before the edit boxes are their buddies.
  Label2->setBuddy(edMsgDir);
  Label3->setBuddy(edMBXName);
  edMsgDir->setAccessibleName(QStringLiteral("folder of the .MSG files"));
  edMBXName->setAccessibleName(QStringLiteral("mailbox to export to (.mbx)"));
  // The status line's name is its text, so that a screen reader reads the status out.
  Label6->setAccessibleDescription(QStringLiteral("status of the export"));
  sbtSelDir->setAccessibleName(QStringLiteral("select directory"));
  Image1->setAccessibleName(QStringLiteral("msg2mbx web site"));
  Image2->setAccessibleName(QStringLiteral("download Calyxon Mail"));

  connect(sbtStart, &QToolButton::clicked, this, &TForm1::sbtStartClick);
  connect(sbtSelDir, &QToolButton::clicked, this, &TForm1::sbtSelDirClick);
  // Both pictures share Image1Click, which tells them apart by the widget passed here.
  connect(Image1, &ClickableImage::clicked, this, [this] { Image1Click(Image1); });
  connect(Image2, &ClickableImage::clicked, this, [this] { Image1Click(Image2); });
}

void TForm1::FormCreate() {
  std::string directory;
  try {
    // Only an IoFailure is caught here; any other exception leaves the constructor.
    directory = CurrentDirectory();
  } catch (const IoFailure& failure) {
    // The current directory is gone: the boxes start empty and the report follows as soon as
    // the event loop runs, over the window.
    QTimer::singleShot(0, this, [this, failure] { ShowErrorReport(failure, this); });
  }
  // Both boxes are set even after a failure, with `directory` left empty; the failure was copied
  // into the timer's lambda, so it outlives the catch block.
  SetTextBytes(edMsgDir, directory);
  SetTextBytes(edMBXName, GluePath(directory, kDefaultMailboxName));
}

void TForm1::sbtStartClick() {
  // Both texts are read as bytes before the export starts.
  const std::string folderText = TextBytes(edMsgDir);
  const std::string mailboxName = TextBytes(edMBXName);
  try {
    // The form is passed to the export as `*this`.
    ExportMsgFolder(folderText, mailboxName, *this);
  } catch (const std::exception& failure) {
    // Any status the export left pending is painted before the report box opens, so the line shows
    // where the export stood when it failed.
    PaintPendingStatus();
    ShowErrorReport(failure, this);
  }
  // Shows whatever the export left pending; after the catch above it does work only if a status
  // was stored after that catch.
  PaintPendingStatus();
}

void TForm1::sbtSelDirClick() {
  RunReportingFailures(this, [this] {
    std::string folder = TextBytes(edMsgDir);
    // The chooser's own failures are reported over the chooser, which stays open.
    const auto reportOver = [](QWidget* owner, const IoFailure& failure) {
      ShowErrorReport(failure, owner);
    };
    // The box changes only when the chooser returns true, and then takes the value of `folder`,
    // which was first filled from the box.
    if (SelectDirectory(this, folder, reportOver)) SetTextBytes(edMsgDir, folder);
  });
}

void TForm1::Image1Click(QObject* sender) {
  // Any sender other than Image1 opens the reader download link.
  OpenWebLink(sender == Image1 ? WebLink::kMakerSite : WebLink::kReaderDownload);
}

void TForm1::ShowStatus(const std::string& text) {
  // The stored text is overwritten on every call, so calls that come within one interval leave
  // only the latest text to be shown.
  m_pendingStatus.assign(text);
  m_statusPending = true;
  // An elapsed timer that was never started is invalid, so the first status paints at once.
  if (!m_lastStatusPaint.isValid() || m_lastStatusPaint.elapsed() >= kStatusPaintInterval) {
    PaintPendingStatus();
  }
}

void TForm1::ShowMessage(MessageKind kind, const std::string& text) {
  // Painting the status before the modal box means the line is current behind it.
  PaintPendingStatus();
  if (kind == MessageKind::kError) {
    MessageBox::Show(this, MessageBox::Icon::kCritical, QStringLiteral("Error"), FromBytes(text));
  } else {
    MessageBox::Show(this, MessageBox::Icon::kInformation, QStringLiteral("Information"),
                     FromBytes(text));
  }
}

void TForm1::Beep() {
  // The status is painted before the beep sounds.
  PaintPendingStatus();
  QApplication::beep();
}

void TForm1::StillExporting() {
  // Throttled like ShowStatus: nothing happens within the interval since the last paint.
  if (m_lastStatusPaint.isValid() && m_lastStatusPaint.elapsed() < kStatusPaintInterval) return;
  if (m_statusPending) {
    PaintPendingStatus();
  } else {
    // One long file: nothing new to show, but the window may have been uncovered meanwhile.
    PaintPendingAreas();
    // The interval restarts even though no status was painted, so these area paints are throttled
    // too.
    m_lastStatusPaint.start();
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Taking the status on Paint means the stored text shows in the paint that draws the label,
  // whether repaint() or the system asked for it.
  if (watched == Label6 && event->type() == QEvent::Paint) TakePendingStatus();
  // The base filter returns false, so the paint goes on to Label6.
  return QWidget::eventFilter(watched, event);
}

void TForm1::TakePendingStatus() {
  if (!m_statusPending) return;
  // The flag is cleared before setText, which asks for another paint of Label6; the filter then
  // finds nothing pending.
  m_statusPending = false;
  const QString status = FromBytes(m_pendingStatus);
  Label6->setText(status);
  // A status cut at the line's edge shows whole as the line's tooltip.
  const bool cut = Label6->fontMetrics().horizontalAdvance(status) > Label6->width();
  Label6->setToolTip(cut ? status : QString());
}

void TForm1::PaintPendingStatus() {
  if (!m_statusPending) return;
  TakePendingStatus();
  // repaint() paints Label6 at once instead of later; the paint passes through eventFilter, but
  // the flag is already clear.
  Label6->repaint();
  PaintPendingAreas();
  // The interval that ShowStatus and StillExporting check starts again here.
  m_lastStatusPaint.start();
}

void TForm1::PaintPendingAreas() {
  // The window's own pending paints and those the system asks for (an area uncovered), without
  // taking any input: the run goes on as if no event had come.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace msg2mbx
