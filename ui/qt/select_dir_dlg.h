#pragma once

// The folder chooser "Select Directory": a small modal dialog that walks the folders, moving the
// process's current directory to each folder it shows, and returns the one shown last.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "folder_steps.h"
#include "io_failure.h"

class QColor;
class QComboBox;
class QFontMetrics;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace msg2mbx {

// Shows a failure of the chooser to the user in a box over `owner`: the chooser while it is open,
// the caller's window when it cannot open. The window passes its default error report.
using FailureReport = std::function<void(QWidget* owner, const IoFailure& failure)>;

// Runs the chooser modally over `parent`, starting from `folder` taken relative to the current
// directory: an empty text, or one that names nothing that can be entered, starts at the current
// directory; a folder starts there; an existing file starts at its folder. None of this is
// reported. The chooser moves the current directory to every folder it shows and leaves it at the
// last one, whether the user confirms or cancels; a folder or drive that cannot be entered goes to
// `report` and the chooser stays where it was.
//
// On OK, `folder` becomes the folder shown, in the form CurrentDirectory gives, and the result is
// true. On Cancel, or when the current directory cannot be read at the start (reported), `folder`
// keeps its text and the result is false.
bool SelectDirectory(QWidget* parent, std::string& folder, const FailureReport& report);

class IndentedItemDelegate;

// The dialog SelectDirectory runs. Its controls carry object names for tests: "pathLabel",
// "directoryList", "fileList", "driveList", "networkButton", "okButton", "cancelButton".
class TSelectDirDlg : public QDialog {
  Q_OBJECT

 public:
  // Shows `folder`, which must be the current directory as CurrentDirectory gives it.
  TSelectDirDlg(QWidget* parent, std::string folder, FailureReport report);

  // The folder shown in the path line, which is also the current directory.
  const std::string& Folder() const { return m_folder; }

  // Fills the drive list with these mount points, selecting the one that holds the folder shown.
  // The chooser starts with the system's mounted file systems.
  void SetDrives(const QStringList& mountPoints);

 private:
  void OpenItem(QListWidgetItem* item);
  // Opens the chosen drive: the drive of the folder shown stays at it; another one opens the
  // folder last shown on it in this run, else its mount point.
  void ChooseDrive(int index);
  // Enters `path` and shows it; on failure reports (when asked to), and shows what it showed
  // before, listed again.
  bool OpenFolder(const std::string& path, bool reportFailure = true);
  void ShowFolder();
  void SelectDriveHoldingFolder();
  QStringList DriveTexts() const;

  std::string m_folder;
  FailureReport m_report;
  QLabel* m_pathLabel = nullptr;
  QListWidget* m_directoryList = nullptr;
  QListWidget* m_fileList = nullptr;
  QComboBox* m_driveList = nullptr;
  IndentedItemDelegate* m_indent = nullptr;
};

// The index of the mount point that holds `folder` (the longest one that is the folder or one of
// its parents), or -1 when none does.
int DriveHolding(const QStringList& mountPoints, const QString& folder);

// `path` shortened to fit `width` pixels in `metrics`: whole, or with the root kept and leading
// folders replaced by "...", or at last with the end of the remaining name cut off.
QString ShortenedPath(const QString& path, const QFontMetrics& metrics, int width);

// `grey` moved towards `text` as far as it takes to read it on `background` at a contrast of at
// least 4.5:1 (as far as `text` when even that is not enough).
QColor ReadableGrey(const QColor& grey, const QColor& text, const QColor& background);
// The WCAG contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

}  // namespace msg2mbx
