/*
 * Builds a folder chooser from the layout's chooser controls: a path label, an indented directory
 * list, a greyed file list and a drive box of mount points. SelectDirectory enters the start
 * folder, runs the dialog and hands back the folder accepted. Each move goes through OpenFolder,
 * which changes directory and then has ShowFolder relist the folder and record it in a run-wide
 * history. The drive box follows the folder, and ChooseDrive uses the history to return to a
 * drive's last folder.
 */
#include "select_dir_dlg.h"

#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "colours.h"
#include "file_layer.h"
#include "folder_listing.h"
#include "fonts.h"
#include "form_layout.h"
#include "path_glue.h"
#include "start_folder.h"
#include "text_bytes.h"

namespace msg2mbx {

namespace {

// The geometry of a chooser control as the layout places it, looked up by the control's name.
QRect Placed(std::string_view name) {
  const layout::Rect& rect = layout::ChooserControlNamed(name).rect;
  return {rect.left, rect.top, rect.width, rect.height};
}

// The control's layout text, read as UTF-8.
QString TextOf(std::string_view name) {
  const std::string_view text = layout::ChooserControlNamed(name).text;
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Folders shown in the chooser in this run, the last shown last: choosing a drive goes back to
// the folder last shown on it.
constexpr std::size_t kShownFoldersKept = 256;
// The vector is a function-local static, so the history lasts the whole run, across dialogs.
std::vector<std::string>& ShownFolders() {
  static std::vector<std::string> folders;
  return folders;
}

// Moves the folder to the end, so each folder appears at most once. At 256 entries the oldest is
// dropped before the new one goes in.
void RememberShown(const std::string& folder) {
  std::vector<std::string>& folders = ShownFolders();
  folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
  if (folders.size() >= kShownFoldersKept) folders.erase(folders.begin());
  folders.push_back(folder);
}

// Called when a remembered folder can no longer be opened, so ChooseDrive does not try it again.
void ForgetShown(const std::string& folder) {
  std::vector<std::string>& folders = ShownFolders();
  folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
}

// Only red, green and blue are carried over; alpha is dropped.
layout::Colour ToColour(const QColor& colour) {
  return {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
          static_cast<std::uint8_t>(colour.blue())};
}

// Item data of the directory list: the folder's full path (bytes) and its depth below the root.
constexpr int kPathRole = Qt::UserRole;
constexpr int kDepthRole = Qt::UserRole + 1;

}  // namespace

// Draws the directory list's entries indented by their depth, as a tree without lines.
class IndentedItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The list is `listWidth` pixels wide, its deepest entry at `deepest` (see FolderIndent).
  void SetIndentRoom(int deepest, int listWidth) {
    // ShowFolder sets these after each listing, so Indent works from the current depth and width.
    m_deepest = deepest;
    m_listWidth = listWidth;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    // Only the left edge moves, so everything the base delegate draws starts right of the indent.
    indented.rect.setLeft(option.rect.left() + Indent(index));
    QStyledItemDelegate::paint(painter, indented, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The hint is widened by the same indent that paint uses.
    size.rwidth() += Indent(index);
    return size;
  }

 private:
  int Indent(const QModelIndex& index) const {
    // FolderIndent turns the entry's depth into pixels, given the deepest depth and the list's
    // width.
    return FolderIndent(index.data(kDepthRole).toInt(), m_deepest, m_listWidth);
  }

  int m_deepest = 0;
  int m_listWidth = 0;
};

namespace {

QStringList MountedDrives() {
  // The root is always among them, also where the mount table does not show it (in a chroot,
  // say): every folder's path leads down from it.
  QStringList mountPoints{QDir::rootPath()};
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (volume.isValid()) mountPoints << volume.rootPath();
  }
  // Sorting puts the root, added first, next to its copy when the mount table lists it too.
  // removeDuplicates then keeps each mount point once.
  mountPoints.sort();
  mountPoints.removeDuplicates();
  return mountPoints;
}

// `names` in the order the lists show them: by their texts, letter case aside, then by bytes.
void SortForDisplay(std::vector<std::pair<QString, std::string>>& names) {
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    // Names that differ only in letter case, such as "a" and "A", are ordered by their bytes. The
    // order is therefore total and does not depend on the input order.
    const int order = a.first.compare(b.first, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a.second < b.second;
  });
}

// The buddy is the control that the label's mnemonic moves focus to.
QLabel* MakeLabel(std::string_view name, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(TextOf(name), parent);
  label->setGeometry(Placed(name));
  label->setBuddy(buddy);
  return label;
}

QPushButton* MakeButton(std::string_view name, QWidget* parent) {
  auto* button = new QPushButton(TextOf(name), parent);
  // The button is named as its layout entry.
  button->setObjectName(QLatin1String(name.data(), static_cast<qsizetype>(name.size())));
  button->setGeometry(Placed(name));
  return button;
}

}  // namespace

// Returns false, with `folder` unchanged, when the start folder cannot be entered or the dialog is
// cancelled. On acceptance `folder` gets the folder the dialog shows at that moment.
bool SelectDirectory(QWidget* parent, std::string& folder, const FailureReport& report) {
  std::string start;
  try {
    // The dialog starts from the directory the process is in after EnterStartFolder, not from
    // `folder` as given.
    EnterStartFolder(folder);
    start = CurrentDirectory();
  } catch (const IoFailure& failure) {
    // The report is optional: without one, a failure only returns false.
    if (report) report(parent, failure);
    return false;
  }
  TSelectDirDlg dialog(parent, std::move(start), report);
  if (dialog.exec() != QDialog::Accepted) return false;
  folder = dialog.Folder();
  return true;
}

TSelectDirDlg::TSelectDirDlg(QWidget* parent, std::string folder, FailureReport report)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_folder(std::move(folder)),
      m_report(std::move(report)) {
  setWindowTitle(QString::fromUtf8(layout::kChooserCaption));
  setFont(DialogFont());
  // The size is fixed, and every control's position is in pixels from the layout tables.
  setFixedSize(layout::kChooserWidth, layout::kChooserHeight);

  m_pathLabel = new QLabel(this);
  m_pathLabel->setObjectName(QStringLiteral("pathLabel"));
  m_pathLabel->setGeometry(Placed("pathLabel"));
  m_pathLabel->setTextFormat(Qt::PlainText);
  m_pathLabel->setAccessibleName(QStringLiteral("Directory name"));

  m_directoryList = new QListWidget(this);
  m_directoryList->setObjectName(QStringLiteral("directoryList"));
  m_directoryList->setGeometry(Placed("directoryList"));
  m_directoryList->setSelectionMode(QAbstractItemView::SingleSelection);
  // The list owns the delegate as its child. ShowFolder later tells the delegate how deep the
  // listing goes.
  m_indent = new IndentedItemDelegate(m_directoryList);
  m_directoryList->setItemDelegate(m_indent);
  m_directoryList->setAccessibleName(QStringLiteral("Directories"));
  m_directoryList->setUniformItemSizes(true);

  // For looking only: grey text, nothing to select.
  m_fileList = new QListWidget(this);
  m_fileList->setObjectName(QStringLiteral("fileList"));
  m_fileList->setGeometry(Placed("fileList"));
  m_fileList->setSelectionMode(QAbstractItemView::NoSelection);
  m_fileList->setUniformItemSizes(true);
  m_fileList->setAccessibleName(QStringLiteral("Files"));
  // The file list's active and inactive text colour becomes the grey that ReadableGrey derives
  // from the palette's disabled-text, text and base colours.
  QPalette greyText = m_fileList->palette();
  const QColor grey = ReadableGrey(greyText.color(QPalette::Disabled, QPalette::Text),
                                   greyText.color(QPalette::Active, QPalette::Text),
                                   greyText.color(QPalette::Active, QPalette::Base));
  greyText.setColor(QPalette::Active, QPalette::Text, grey);
  greyText.setColor(QPalette::Inactive, QPalette::Text, grey);
  m_fileList->setPalette(greyText);

  m_driveList = new QComboBox(this);
  m_driveList->setObjectName(QStringLiteral("driveList"));
  m_driveList->setGeometry(Placed("driveList"));
  m_driveList->setAccessibleName(QStringLiteral("Drives"));

  // Both nameLabel and directoriesLabel take the directory list as buddy.
  MakeLabel("nameLabel", m_directoryList, this);
  MakeLabel("directoriesLabel", m_directoryList, this);
  MakeLabel("filesLabel", m_fileList, this);
  MakeLabel("drivesLabel", m_driveList, this);

  // There is no network-connection dialog to offer here; the button keeps its place, hidden.
  MakeButton("networkButton", this)->hide();
  QPushButton* ok = MakeButton("okButton", this);
  // As the default button, it is pressed by Enter anywhere in the dialog.
  ok->setDefault(true);
  QPushButton* cancel = MakeButton("cancelButton", this);

  // Tab order follows the layout: folders, files, drives, then the buttons.
  setTabOrder(m_directoryList, m_fileList);
  setTabOrder(m_fileList, m_driveList);
  setTabOrder(m_driveList, ok);
  setTabOrder(ok, cancel);

  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_directoryList, &QListWidget::itemDoubleClicked, this, &TSelectDirDlg::OpenItem);
  // activated fires only on a user's choice, not when SelectDriveHoldingFolder sets the index.
  // Following the folder therefore never reopens a drive.
  connect(m_driveList, &QComboBox::activated, this, &TSelectDirDlg::ChooseDrive);

  // The listing needs no drives. SetDrives then selects the drive holding m_folder.
  ShowFolder();
  SetDrives(MountedDrives());
  m_directoryList->setFocus();

  // Centred on the screen, not over the window that opened it.
  if (QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
    // Moving by the difference of the centres puts the dialog's centre on the centre of the
    // screen's available area. The fixed size is already set, so rect() is final here.
    move(screen->availableGeometry().center() - rect().center());
  }
}

// Each item keeps the mount point's bytes as data, and its text is for display. ChooseDrive opens
// the bytes.
void TSelectDirDlg::SetDrives(const QStringList& mountPoints) {
  m_driveList->clear();
  for (const QString& mountPoint : mountPoints) {
    m_driveList->addItem(mountPoint, QByteArray::fromStdString(ToBytes(mountPoint)));
  }
  SelectDriveHoldingFolder();
}

void TSelectDirDlg::OpenItem(QListWidgetItem* item) {
  // Opens the byte path stored in the item, whether it is a step up the path or a subfolder.
  OpenFolder(item->data(kPathRole).toByteArray().toStdString());
}

void TSelectDirDlg::ChooseDrive(int index) {
  // The folder last shown on the drive, else its root: the drive of the folder shown stays at
  // it, the last one shown. After a failure the list keeps showing the drive chosen, while the
  // folder stays.
  const QStringList mountPoints = DriveTexts();
  // A copy, because OpenFolder and ForgetShown change the history while it is walked.
  const std::vector<std::string> shown = ShownFolders();
  for (auto folder = shown.rbegin(); folder != shown.rend(); ++folder) {
    // The newest folder goes first, and a folder's drive is the closest mount point holding it.
    // With "/" and "/home" mounted, "/home/a" belongs to "/home", not to "/".
    if (DriveHolding(mountPoints, FromBytes(*folder)) != index) continue;
    // The newest folder on the drive is tried silently. If it fails, it is forgotten and no older
    // one is tried.
    if (OpenFolder(*folder, false)) return;
    ForgetShown(*folder);
    break;
  }
  // Reached when no remembered folder is on the drive or the newest one failed. Opening the root
  // reports its failure.
  OpenFolder(m_driveList->itemData(index).toByteArray().toStdString());
}

QStringList TSelectDirDlg::DriveTexts() const {
  QStringList mountPoints;
  for (int i = 0; i < m_driveList->count(); ++i) mountPoints << m_driveList->itemText(i);
  return mountPoints;
}

// On success, m_folder becomes the string EnterAndTell returns, and the list and the drive box
// follow it. On failure, m_folder stays as it was.
bool TSelectDirDlg::OpenFolder(const std::string& path, bool reportFailure) {
  std::string shown;
  try {
    shown = EnterAndTell([&path] { ChangeDirectory(path); }, m_folder);
  } catch (const IoFailure& failure) {
    // ChooseDrive passes false so that a failed attempt leaves the dialog untouched and it can
    // fall back to the root.
    if (!reportFailure) return false;
    if (m_report) m_report(this, failure);
    // What failed may have gone from the folder shown: list it as it is now.
    ShowFolder();
    return false;
  }
  m_folder = std::move(shown);
  ShowFolder();
  SelectDriveHoldingFolder();
  return true;
}

void TSelectDirDlg::ShowFolder() {
  // Each listing, relisting after a failure too, moves the folder to the end of the run's history.
  RememberShown(m_folder);
  const QString folder = FromBytes(m_folder);
  m_pathLabel->setText(ShortenedPath(folder, m_pathLabel->fontMetrics(), m_pathLabel->width()));
  m_pathLabel->setToolTip(folder);

  // The names as the system gives them, bytes unchanged; hidden entries left out.
  std::vector<std::pair<QString, std::string>> folders;
  std::vector<std::pair<QString, std::string>> files;
  try {
    for (FolderEntry& entry : ListFolder(m_folder)) {
      if (entry.hidden) continue;
      // Entries that are neither folders nor files go into neither list.
      if (entry.kind == FolderEntry::Kind::kFolder) {
        // The display text and the untouched bytes are kept together. The bytes build the path;
        // the text is only sorted and shown.
        folders.emplace_back(FromBytes(entry.name), std::move(entry.name));
      } else if (entry.kind == FolderEntry::Kind::kFile) {
        files.emplace_back(FromBytes(entry.name), std::move(entry.name));
      }
    }
  } catch (const IoFailure&) {
    // A folder that cannot be listed shows no entries.
  }
  SortForDisplay(folders);
  SortForDisplay(files);

  m_directoryList->clear();
  const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  // There is one entry per step from the root down to the shown folder, each one level deeper,
  // with the open-folder icon. The last step is the shown folder and becomes the current entry.
  const std::vector<FolderStep> steps = FolderSteps(m_folder);
  int depth = 0;
  QListWidgetItem* current = nullptr;
  for (const FolderStep& step : steps) {
    current = new QListWidgetItem(openIcon, FromBytes(step.name), m_directoryList);
    current->setData(kPathRole, QByteArray::fromStdString(step.path));
    current->setData(kDepthRole, depth++);
  }
  // Subfolders sit one level below the last step, at the depth the loop left. With steps "/",
  // "home" and "user", depth ends at 3, and each subfolder is at depth 3.
  for (const auto& [text, name] : folders) {
    auto* item = new QListWidgetItem(closedIcon, text, m_directoryList);
    item->setData(kPathRole, QByteArray::fromStdString(GluePath(m_folder, name)));
    item->setData(kDepthRole, depth);
  }
  // Without subfolders, the deepest entry is the shown folder itself, one less than depth. Three
  // steps and no subfolders give 2.
  m_indent->SetIndentRoom(folders.empty() ? depth - 1 : depth,
                          m_directoryList->viewport()->width());
  m_directoryList->setCurrentItem(current);
  m_directoryList->scrollToItem(current);

  m_fileList->clear();
  // Only the texts go into the file list; nothing there can be opened.
  for (const auto& file : files) m_fileList->addItem(file.first);
}

void TSelectDirDlg::SelectDriveHoldingFolder() {
  // DriveHolding gives -1 when no mount point holds the folder, and that index leaves the combo
  // box with no selection.
  m_driveList->setCurrentIndex(DriveHolding(DriveTexts(), FromBytes(m_folder)));
}

// Converts the colours to the layout's colour type, lets its ReadableGrey choose, and converts the
// result back as an opaque colour.
QColor ReadableGrey(const QColor& grey, const QColor& text, const QColor& background) {
  const layout::Colour readable =
      ReadableGrey(ToColour(grey), ToColour(text), ToColour(background));
  return QColor(readable.red, readable.green, readable.blue);
}

double ContrastRatio(const QColor& a, const QColor& b) {
  return ContrastRatio(ToColour(a), ToColour(b));
}

// Picks the longest mount point that is the folder itself or a whole-component prefix of it, and
// -1 when none is. For "/home/ann" with "/", "/home" and "/ho", "/" holds because it ends with a
// separator. "/home" holds because a separator follows it, "/ho" does not because "m" follows it,
// and the index of "/home" is returned.
int DriveHolding(const QStringList& mountPoints, const QString& folder) {
  const QChar separator(kSeparator);
  int best = -1;
  for (int i = 0; i < mountPoints.size(); ++i) {
    const QString& mountPoint = mountPoints[i];
    const bool holds = folder == mountPoint ||
                       (folder.startsWith(mountPoint) &&
                        (mountPoint.endsWith(separator) || folder[mountPoint.size()] == separator));
    if (holds && (best < 0 || mountPoint.size() > mountPoints[best].size())) best = i;
  }
  return best;
}

// Returns the path unchanged when it fits. Otherwise it drops leading components after the root
// one at a time, puts "..." in their place, and returns the first form that fits.
// "/home/ann/mail/box" tries "/.../ann/mail/box", then "/.../mail/box", then "/.../box".
QString ShortenedPath(const QString& path, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(path) <= width) return path;
  const QChar separator(kSeparator);
  const QString ellipsis = QStringLiteral("...");
  const int rootEnd = path.indexOf(separator);
  // The root is everything up to and including the first separator, "/" for an absolute path. A
  // path without a separator has an empty root.
  const QString root = rootEnd < 0 ? QString() : path.left(rootEnd + 1);
  QStringList rest = path.mid(root.size()).split(separator, Qt::SkipEmptyParts);
  QString prefix = root;
  while (rest.size() > 1) {
    rest.removeFirst();
    prefix = root + ellipsis + separator;
    const QString shortened = prefix + rest.join(separator);
    if (metrics.horizontalAdvance(shortened) <= width) return shortened;
  }
  // When even the last component with its prefix is too wide, that component is cut on the right
  // with an ellipsis to the room left after the prefix. A path of one component keeps only the
  // root as its prefix.
  const QString last = rest.join(separator);
  return prefix +
         metrics.elidedText(last, Qt::ElideRight, width - metrics.horizontalAdvance(prefix));
}

}  // namespace msg2mbx
