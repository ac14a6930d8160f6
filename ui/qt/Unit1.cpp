/*
 * Builds the Qt main window from the shared layout table and runs the export from its buttons. The
 * constructor fixes the window's size, font and place, creates one widget per table entry, finds
 * the named members again by object name, then fills the edit boxes. sbtStart runs the export with
 * this window as its report, so ShowStatus, ShowMessage, Beep and StillExporting are called back
 * during the run. Statuses pass through a StatusThrottle, and an event filter on Label6 lets any
 * paint of the line take the latest held status.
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
#include <string_view>
#include <type_traits>
#include <utility>

#include "application.h"
#include "clickable_image.h"
#include "error_report.h"
#include "export_names.h"
#include "fonts.h"
#include "form_layout.h"
#include "mboxrd_offer.h"
#include "message_box.h"
#include "pictures.h"
#include "select_dir_dlg.h"
#include "start_folder.h"
#include "text_bytes.h"
#include "web_links.h"

namespace msg2mbx {
namespace {

// The size is passed explicitly, so a view without a terminating null is read correctly.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect ToQRect(const layout::Rect& rect) { return {rect.left, rect.top, rect.width, rect.height}; }

// A label that sizes itself to its text: never smaller than its box, grown where the text needs
// more room in the font at hand.
void GrowToText(QLabel* label) {
  // A box 62 wide whose text needs 70 becomes 70 wide; one that needs 50 stays 62, because it
  // never shrinks.
  const QSize needed = label->sizeHint();
  label->resize(std::max(label->width(), needed.width()),
                std::max(label->height(), needed.height()));
}

// kNone, and any value no case names, give an empty path.
const char* PicturePath(layout::Picture picture) {
  switch (picture) {
    case layout::Picture::kLightningGlyph:
      return pictures::kLightningGlyph;
    case layout::Picture::kStackedPagesGlyph:
      return pictures::kStackedPagesGlyph;
    case layout::Picture::kBanner:
      return pictures::kBanner;
    case layout::Picture::kEnvelopeGlobe:
      return pictures::kEnvelopeGlobe;
    case layout::Picture::kAppIcon16:
      return pictures::kAppIcon16;
    case layout::Picture::kAppIcon32:
      return pictures::kAppIcon32;
    case layout::Picture::kNone:
      break;
  }
  return "";
}

QPixmap PictureOf(const layout::Control& entry) {
  const char* path = PicturePath(entry.picture);
  return entry.transparent ? TransparentPicture(path) : Picture(path);
}

Qt::Alignment AlignmentOf(layout::Alignment alignment) {
  switch (alignment) {
    case layout::Alignment::kCentre:
      return Qt::AlignHCenter;
    case layout::Alignment::kRight:
      return Qt::AlignRight;
    case layout::Alignment::kLeft:
      break;
  }
  return Qt::AlignLeft;
}

// Null comes back only for a kind outside the enum; CreateControls uses the result at once, so
// every kind in the table needs a case here.
QWidget* MakeControl(QWidget* parent, const layout::Control& entry) {
  switch (entry.kind) {
    case layout::ControlKind::kBevelBox:
    case layout::ControlKind::kBevelLine: {
      auto* bevel = new QFrame(parent);
      bevel->setFrameShape(entry.kind == layout::ControlKind::kBevelBox ? QFrame::Panel
                                                                        : QFrame::HLine);
      bevel->setFrameShadow(QFrame::Sunken);
      bevel->setLineWidth(1);
      return bevel;
    }
    case layout::ControlKind::kLabel:
    case layout::ControlKind::kStatusLine: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      // AlignTop keeps multi-line text at the top of a box taller than it needs.
      label->setAlignment(AlignmentOf(entry.alignment) | Qt::AlignTop);
      label->setText(FromUtf8(entry.text));
      // The status line shows its text as it is ("&" too), on one line, cut at its right edge.
      if (entry.kind == layout::ControlKind::kStatusLine) label->setWordWrap(false);
      return label;
    }
    case layout::ControlKind::kSpeedButton: {
      auto* button = new QToolButton(parent);
      const QPixmap glyph = PictureOf(entry);
      button->setIcon(QIcon(glyph));
      // The icon size is taken from the glyph itself, so the glyph is shown at its own size.
      button->setIconSize(glyph.size());
      // Like a speed button it never takes the focus: typing stays in the edit boxes.
      button->setFocusPolicy(Qt::NoFocus);
      button->setText(FromUtf8(entry.text));
      // sbtSelDir, which has no caption, shows its icon only, while sbtStart has its caption
      // beside its glyph.
      button->setToolButtonStyle(entry.text.empty() ? Qt::ToolButtonIconOnly
                                                    : Qt::ToolButtonTextBesideIcon);
      return button;
    }
    case layout::ControlKind::kPicture: {
      auto* image = new ClickableImage(parent);
      image->setPixmap(PictureOf(entry));
      image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      image->setCursor(Qt::PointingHandCursor);
      return image;
    }
    case layout::ControlKind::kEdit: {
      auto* edit = new QLineEdit(parent);
      edit->setText(FromUtf8(entry.text));
      return edit;
    }
  }
  return nullptr;
}

// Only the text role is changed; the other roles keep what the widget inherits.
void SetTextColour(QWidget* widget, layout::Colour colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, QColor(colour.red, colour.green, colour.blue));
  widget->setPalette(palette);
}

}  // namespace

// CustomizeWindowHint turns off the default title-bar buttons, so only the system menu and close
// button flagged here appear; with setFixedSize the window cannot be resized.
TForm1::TForm1(std::optional<std::string> startFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_startFolder(std::move(startFolder)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(FromUtf8(layout::Form1Caption()));
  setFixedSize(layout::kForm1Width, layout::kForm1Height);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setFont(DialogFont());
  // Without a primary screen the window keeps its default place.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
  }

  // The controls must exist first, because setTabOrder, setFocus and FormCreate use edMsgDir and
  // edMBXName.
  CreateControls();
  setTabOrder(edMsgDir, edMBXName);
  edMsgDir->setFocus();
  FormCreate();
}

void TForm1::CreateControls() {
  // Table order becomes creation order, so later entries stack above earlier ones.
  for (const layout::Control& entry : layout::Form1Controls()) {
    QWidget* control = MakeControl(this, entry);
    control->setObjectName(FromUtf8(entry.name));
    control->setGeometry(ToQRect(entry.rect));
    if (!entry.hint.empty()) control->setToolTip(FromUtf8(entry.hint));
    // Only fonts with a family other than the dialog font's are set; every other control inherits
    // the DialogFont set on the window.
    if (entry.font.family != layout::kDialogFont.family) control->setFont(WindowFont(entry.font));
    if (entry.colour) SetTextColour(control, *entry.colour);
    // The cast relies on growsToText being set only on labels, as it is for Label2 and Label3.
    if (entry.growsToText) GrowToText(static_cast<QLabel*>(control));
    if (!entry.accessibleName.empty()) control->setAccessibleName(FromUtf8(entry.accessibleName));
    if (!entry.accessibleDescription.empty()) {
      control->setAccessibleDescription(FromUtf8(entry.accessibleDescription));
    }
  }
  // Looks up a direct child by name and by the member's exact type; a name or type that does not
  // match leaves the member null.
  const auto find = [this](auto*& member, const char* name) {
    member = findChild<std::remove_reference_t<decltype(*member)>*>(QString::fromLatin1(name),
                                                                    Qt::FindDirectChildrenOnly);
  };
  find(Bevel1, "Bevel1");
  find(Label1, "Label1");
  find(Label2, "Label2");
  find(Label3, "Label3");
  find(sbtStart, "sbtStart");
  find(Label4, "Label4");
  find(Label5, "Label5");
  find(Label6, "Label6");
  find(sbtSelDir, "sbtSelDir");
  find(Bevel2, "Bevel2");
  find(Image1, "Image1");
  find(Label7, "Label7");
  find(Image2, "Image2");
  find(Label8, "Label8");
  find(Label9, "Label9");
  find(Bevel3, "Bevel3");
  find(edMsgDir, "edMsgDir");
  find(edMBXName, "edMBXName");
  // With this filter, Label6 takes the held status whenever it paints, for any reason.
  Label6->installEventFilter(this);

  // The labels that stand before the edit boxes are their buddies, for screen readers.
  Label2->setBuddy(edMsgDir);
  Label3->setBuddy(edMBXName);

  connect(sbtStart, &QToolButton::clicked, this, &TForm1::sbtStartClick);
  connect(sbtSelDir, &QToolButton::clicked, this, &TForm1::sbtSelDirClick);
  // Both pictures share one handler, which tells them apart by the sender.
  connect(Image1, &ClickableImage::clicked, this, [this] { Image1Click(Image1); });
  connect(Image2, &ClickableImage::clicked, this, [this] { Image1Click(Image2); });
}

void TForm1::FormCreate() {
  // A given start folder is used as it is, without reading the current directory, so only
  // DefaultTexts can carry a failure.
  const Form1Defaults defaults = m_startFolder ? TextsForFolder(*m_startFolder) : DefaultTexts();
  if (defaults.failure) {
    // The current directory is gone: the boxes start empty and the report follows as soon as
    // the event loop runs, over the window.
    const IoFailure failure = *defaults.failure;
    // The failure is copied into the lambda; with `this` as the timer's context, the report is
    // dropped if the window goes away first.
    QTimer::singleShot(0, this, [this, failure] { ShowErrorReport(failure, this); });
  }
  // These overwrite the table's initial mailbox text with the glued path.
  SetTextBytes(edMsgDir, defaults.folder);
  SetTextBytes(edMBXName, defaults.mailbox);
}

void TForm1::sbtStartClick() {
  const ExportNames names = NamesOfBoxes(TextBytes(edMsgDir), TextBytes(edMBXName));
  // A warning box when mail would be lost, an information box otherwise; the answer decides
  // whether the second run happens.
  const auto ask = [this](const MboxrdOffer& offer) {
    return offer.mailLost
               ? MessageBox::Ask(this, MessageBox::Icon::kWarning, FromUtf8(kWarningCaption),
                                 FromUtf8(offer.text))
               : MessageBox::Ask(this, MessageBox::Icon::kInformation,
                                 FromUtf8(layout::kInformationCaption), FromUtf8(offer.text));
  };
  try {
    ExportOfferingMboxrd(names.folder, names.mailbox, *this, ask);
  } catch (const std::exception& failure) {
    // The held status is painted before the error box, so the box stands over the last state
    // reached.
    PaintPendingStatus();
    ShowErrorReport(failure, this);
  }
  // This paints a status held back at the end of the run; after the catch above it finds nothing
  // pending and returns.
  PaintPendingStatus();
}

void TForm1::sbtSelDirClick() {
  RunReportingFailures(this, [this] {
    // The folder box is read alone, with an empty mailbox text.
    std::string folder = NamesOfBoxes(TextBytes(edMsgDir), {}).folder;
    // The chooser's own failures are reported over the chooser, which stays open.
    const auto reportOver = [](QWidget* owner, const IoFailure& failure) {
      ShowErrorReport(failure, owner);
    };
    // The box changes only when the chooser returns true.
    if (SelectDirectory(this, folder, reportOver)) SetTextBytes(edMsgDir, folder);
  });
}

void TForm1::Image1Click(QObject* sender) {
  // Any sender other than Image1 opens the download page.
  OpenWebLink(sender == Image1 ? WebLink::kMakerSite : WebLink::kReaderDownload);
}

void TForm1::ShowStatus(const std::string& text) {
  // Keep always stores the text; it is painted now only when the interval has passed.
  if (m_status.Keep(text)) PaintPendingStatus();
}

void TForm1::ShowMessage(MessageKind kind, const std::string& text) {
  // The held status is painted first, so the box appears over the current status.
  PaintPendingStatus();
  if (kind == MessageKind::kError) {
    MessageBox::Show(this, MessageBox::Icon::kCritical, FromUtf8(layout::kErrorCaption),
                     FromBytes(text));
  } else {
    MessageBox::Show(this, MessageBox::Icon::kInformation, FromUtf8(layout::kInformationCaption),
                     FromBytes(text));
  }
}

void TForm1::Beep() {
  PaintPendingStatus();
  QApplication::beep();
}

void TForm1::StillExporting() {
  // 20 ms after the last paint this gives kNothing; after 40 ms it gives kStatus when a status is
  // held, else kPendingAreas.
  switch (m_status.StillExporting()) {
    case StatusThrottle::Due::kStatus:
      PaintPendingStatus();
      break;
    case StatusThrottle::Due::kPendingAreas:
      // One long file: nothing new to show, but the window may have been uncovered meanwhile.
      PaintPendingAreas();
      // Recording the paint restarts the interval, so repeated calls during one long file paint at
      // most once per 33 ms.
      m_status.Painted();
      break;
    case StatusThrottle::Due::kNothing:
      break;
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // The base result is returned, so the paint goes ahead with the text just taken.
  if (watched == Label6 && event->type() == QEvent::Paint) TakePendingStatus();
  return QWidget::eventFilter(watched, event);
}

void TForm1::TakePendingStatus() {
  const std::string* pending = m_status.Take();
  // Null means the latest status was already taken; the label keeps its text.
  if (pending == nullptr) return;
  const QString status = FromBytes(*pending);
  Label6->setText(status);
  // A status cut at the line's edge shows whole as the line's tooltip.
  const bool cut = Label6->fontMetrics().horizontalAdvance(status) > Label6->width();
  // The tooltip is cleared when the status fits, so a longer earlier status's tooltip does not
  // linger.
  Label6->setToolTip(cut ? status : QString());
}

// The steps run in order: take the text, repaint the label at once, let the other pending paints
// through, then record the time the interval counts from.
void TForm1::PaintPendingStatus() {
  if (!m_status.Pending()) return;
  TakePendingStatus();
  Label6->repaint();
  PaintPendingAreas();
  m_status.Painted();
}

// Input events stay queued and are handled once the run returns to the event loop.
void TForm1::PaintPendingAreas() {
  // The window's own pending paints and those the system asks for (an area uncovered), without
  // taking any input: the run goes on as if no event had come.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace msg2mbx
