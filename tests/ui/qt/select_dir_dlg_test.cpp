/*
 * Drives the folder chooser as a user would and checks what it shows, what it returns and what it
 * reports, along with the helpers it rests on. ChooserRun arms a zero-delay single-shot timer and
 * then calls SelectDirectory, so a test's steps run inside the chooser's modal loop, and a chooser
 * the steps leave open is cancelled. Failures arrive only through the report callback, which
 * ChooserRun records. Scratch builds a fresh folder tree and makes it the current directory for
 * one test; since the chooser moves the current directory as it goes, the tests check it beside
 * Folder(), while FolderSteps, DriveHolding, ShortenedPath, ContrastRatio and ReadableGrey are
 * checked directly on data.
 */
#include "select_dir_dlg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <functional>

#include "Unit1.h"
#include "export_msg_folder.h"
#include "file_layer.h"
#include "msg_line_reader.h"
#include "test_support.h"

using msg2mbx::CurrentDirectory;
using msg2mbx::FolderStep;
using msg2mbx::TSelectDirDlg;
using msg2mbx::test::CurrentDirectoryGuard;
using msg2mbx::test::MakeDirectory;
using msg2mbx::test::ReadFile;
using msg2mbx::test::RecordingReport;
using msg2mbx::test::ReferenceMailboxText;
using msg2mbx::test::TempDir;
using msg2mbx::test::WriteFile;

namespace QTest {
// QCOMPARE on two std::string values uses this to print them, by way of QString, when they differ.
template <>
char* toString(const std::string& text) {
  return QTest::toString(QString::fromStdString(text));
}
}  // namespace QTest

namespace {

// One call of the report callback: the widget given as owner, the failure's code and its text.
struct Reported {
  QWidget* owner = nullptr;
  int code = 0;
  std::string text;
};

// Runs SelectDirectory with `steps` acting on the open chooser, as the user would, and records
// what it reports. A chooser the steps leave open is cancelled, so that nothing hangs.
class ChooserRun {
 public:
  // The timer fires once an event loop runs, which the modal chooser provides, so the steps run
  // while SelectDirectory is still inside the chooser. If no TSelectDirDlg is the active modal
  // widget at that moment, the steps are skipped and `opened` stays false. Returns what
  // SelectDirectory returns; `folder` is the caller's own string, so a test sees any change to it.
  bool Run(std::string& folder, const std::function<void(TSelectDirDlg&)>& steps) {
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<TSelectDirDlg*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      opened = true;
      steps(*dialog);
      // Steps may close the chooser themselves; one left visible is rejected so that
      // SelectDirectory returns.
      if (dialog->isVisible()) dialog->reject();
    });
    timer.start(0);
    return msg2mbx::SelectDirectory(nullptr, folder,
                                    [this](QWidget* owner, const msg2mbx::IoFailure& failure) {
                                      reports.push_back({owner, failure.Code(), failure.Text()});
                                    });
  }

  bool opened = false;
  std::vector<Reported> reports;
};

// The finders look controls up by the object names the chooser gives them.
QListWidget* Directories(TSelectDirDlg& dialog) {
  return dialog.findChild<QListWidget*>(QStringLiteral("directoryList"));
}
QListWidget* Files(TSelectDirDlg& dialog) {
  return dialog.findChild<QListWidget*>(QStringLiteral("fileList"));
}
QComboBox* Drives(TSelectDirDlg& dialog) {
  return dialog.findChild<QComboBox*>(QStringLiteral("driveList"));
}
QLabel* PathLabel(TSelectDirDlg& dialog) {
  return dialog.findChild<QLabel*>(QStringLiteral("pathLabel"));
}

// The list's row texts, top to bottom.
QStringList Texts(const QListWidget* list) {
  QStringList texts;
  for (int row = 0; row < list->count(); ++row) texts << list->item(row)->text();
  return texts;
}

// The last row showing `text`: subfolders come after the folders on the way to the one shown.
int RowOf(const QListWidget* list, const QString& text) { return Texts(list).lastIndexOf(text); }

QPoint RowCentre(QListWidget* list, int row) {
  // Scrolling first keeps a row that starts out below the view clickable inside the viewport.
  list->scrollToItem(list->item(row));
  return list->visualItemRect(list->item(row)).center();
}

// Clicks go through the chooser's window, as the system sends them, so that two clicks in a row
// make a double-click.
void DoubleClick(QListWidget* list, const QString& text) {
  const int row = RowOf(list, text);
  QVERIFY2(row >= 0, qPrintable(text));
  // The centre is mapped from the viewport to the window because the click is sent to the window's
  // handle.
  const QPoint at = list->viewport()->mapTo(list->window(), RowCentre(list, row));
  QTest::mouseDClick(list->window()->windowHandle(), Qt::LeftButton, {}, at);
}

void Click(QListWidget* list, const QString& text) {
  const int row = RowOf(list, text);
  QVERIFY2(row >= 0, qPrintable(text));
  const QPoint at = list->viewport()->mapTo(list->window(), RowCentre(list, row));
  QTest::mouseClick(list->window()->windowHandle(), Qt::LeftButton, {}, at);
}

// The folder without links in its path, as the current directory names it once entered.
std::string Physical(const std::string& path) {
  // canonicalPath resolves links and dot segments. The path goes through QFile's name encoding
  // both ways so its bytes survive.
  return QFile::encodeName(QDir(QFile::decodeName(path.c_str())).canonicalPath()).toStdString();
}

// A scratch folder made the current directory, with a message folder in it:
//   base/notes.txt, base/store/{a.msg, b.txt, sub/, Beta/, alpha/, Gamma/, .hidden/, .dot}
class Scratch {
 public:
  // Members start in declaration order: the temporary folder first, then base and store from its
  // path, and the guard last, so the current directory moves only once base is known. base passes
  // through Physical so it matches the current directory the chooser reports, even where the
  // temporary folder's path runs through a link.
  Scratch() : base(Physical(m_dir.Path())), store(base + "/store"), m_guard(base) {
    WriteFile(base + "/notes.txt", "notes\n");
    MakeDirectory(store);
    for (const char* name : {"sub", "Beta", "alpha", "Gamma", ".hidden"}) {
      MakeDirectory(store + "/" + name);
    }
    // One message, then a line starting with the boundary marker and some trailing text;
    // exportAfterChoosing holds the mailbox to ReferenceMailboxText of exactly this text.
    WriteFile(store + "/a.msg", "From a\r\nSubject: one\r\n\r\nbody\r\n" +
                                    std::string(msg2mbx::kBoundaryMarker) + "0001\r\njunk");
    WriteFile(store + "/b.txt", "text\n");
    WriteFile(store + "/.dot", "hidden\n");
  }

 private:
  TempDir m_dir;

 public:
  const std::string base;
  const std::string store;

 private:
  CurrentDirectoryGuard m_guard;
};

// Root enters every folder whatever its permissions. The checks of a folder that cannot be
// entered then run in a copy of this program as the user "nobody"; false when that cannot be
// arranged here.
bool RerunAsNobody(const char* testFunction, QString& output) {
  // The probe runs `true` through setpriv as uid and gid 65534. A missing setpriv, a refusal or a
  // wait over ten seconds means the rerun cannot be arranged.
  QProcess probe;
  probe.start(QStringLiteral("setpriv"),
              {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
               QStringLiteral("--clear-groups"), QStringLiteral("true")});
  if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
      probe.exitCode() != 0) {
    return false;
  }
  QTemporaryDir programDir;
  const QString copy = programDir.filePath(QStringLiteral("copy"));
  // Owner read, write and execute; others read and execute. Both the folder and the copy get these
  // rights, so that user 65534 can reach the copy and run it.
  const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther;
  if (!QFile::setPermissions(programDir.path(), open) ||
      !QFile::copy(QCoreApplication::applicationFilePath(), copy) ||
      !QFile::setPermissions(copy, open)) {
    return false;
  }
  // The child runs offscreen, without the starting user's runtime folder, and uses the temporary
  // folder as its home and working folder.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("HOME"), QDir::tempPath());
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setWorkingDirectory(QDir::tempPath());
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The copy is given one test function's name, so only that function runs.
  child.start(QStringLiteral("setpriv"),
              {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
               QStringLiteral("--clear-groups"), copy, QString::fromLatin1(testFunction)});
  // A child that has not finished within a minute is killed and given five more seconds.
  const bool finished = child.waitForFinished(60000);
  if (!finished) child.kill();
  child.waitForFinished(5000);
  output = QString::fromLocal8Bit(child.readAll());
  if (!finished) output.prepend(QStringLiteral("timed out\n"));
  // output ends up empty exactly when the child exited normally with code 0. A timed-out child's
  // output starts with "failed as nobody:" and then "timed out", since each prepend goes before
  // the last.
  if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
    output.prepend(QStringLiteral("failed as nobody:\n"));
  } else {
    output.clear();
  }
  // true means the rerun happened; the caller reads its verdict from output.
  return true;
}

}  // namespace

class SelectDirDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void look();
  void startFolder_data();
  void startFolder();
  void lostCurrentDirectoryIsReportedWithoutChooser();
  void listsShowWayFromRootAndSortedSubfolders();
  void doubleClickOpensSubfolderAndAncestor();
  void linkedFolderShowsWhereItLeads();
  void singleClickOnlyHighlights();
  void cancelKeepsTextButCurrentDirectoryMoves();
  void exportAfterChoosing_data();
  void exportAfterChoosing();
  void vanishedFolderIsReportedAndChooserStays();
  void lockedFolderIsReportedAndChooserStays();
  void drivesSelectTheOneHoldingTheFolder();
  void driveThatCannotBeEnteredIsReported();
  void folderSteps_data();
  void folderSteps();
  void driveHolding_data();
  void driveHolding();
  void shortenedPath();
  void namesThatAreNotUtf8AreListedAndKept();
  void fontFallsBackAsTheWindowsDoes();
  void filesGreyIsReadable();
  void contrastRatio();
  void deepFolderKeepsItsNameInView();
  void drivesOpenTheFolderLastShownOnThem();
  void listsHaveAccessibleNames();
};

void SelectDirDlgTest::look() {
  Scratch scratch;
  std::string folder = scratch.store;
  ChooserRun chooser;
  chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Directory"));
    QCOMPARE(dialog.size(), QSize(424, 255));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

    // The path label is left out, as its text is the folder shown. The other labels, and the
    // buttons below, are sorted so that their order of creation does not matter.
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
      if (label != PathLabel(dialog)) labels << label->text();
    }
    labels.sort();
    QCOMPARE(labels,
             (QStringList{"&Directories:", "&Files: (*.*)", "D&rives:", "Directory &Name:"}));
    QStringList buttons;
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
      buttons << button->text();
    }
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Cancel", "Ne&twork...", "OK"}));
    const auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
    QVERIFY(ok->isDefault());
    QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("networkButton"))->isHidden());
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("cancelButton"))->isDefault());
    QCOMPARE(dialog.focusWidget(), Directories(dialog));
    QCOMPARE(Files(dialog)->selectionMode(), QAbstractItemView::NoSelection);

    // Nothing sticks out of the client area.
    for (const QWidget* child :
         dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      QVERIFY2(dialog.rect().contains(child->geometry()), qPrintable(child->objectName()));
    }
    const QRect screen = dialog.screen()->availableGeometry();
    // The dialog's centre lies within 40 pixels, counted across plus down, of the centre of the
    // available screen area.
    QVERIFY((dialog.geometry().center() - screen.center()).manhattanLength() < 40);

    const QByteArray screenshot = qgetenv("MSG2MBX_SCREENSHOT");
    // With MSG2MBX_SCREENSHOT set, the laid-out chooser is saved to that file.
    if (!screenshot.isEmpty()) QVERIFY(dialog.grab().save(QString::fromLocal8Bit(screenshot)));
  });
  QVERIFY(chooser.opened);
}

void SelectDirDlgTest::startFolder_data() {
  // Texts relative to the scratch folder (the current directory); "@" stands for its full path.
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("start");  // relative to the scratch folder; "/" is the root
  QTest::newRow("empty") << ""
                         << ".";
  QTest::newRow("folder, relative") << "store"
                                    << "store";
  QTest::newRow("folder, full path") << "@/store"
                                     << "store";
  QTest::newRow("folder with a trailing separator") << "store/"
                                                    << "store";
  QTest::newRow("folder through dot-dot") << "store/sub/.."
                                          << "store";
  QTest::newRow("root") << "/"
                        << "/";
  QTest::newRow("file") << "store/a.msg"
                        << "store";
  QTest::newRow("file by full path") << "@/store/a.msg"
                                     << "store";
  QTest::newRow("file in the current folder") << "notes.txt"
                                              << ".";
  // Only a folder or a file that exists leads anywhere. A missing name, or a file used as a
  // folder, starts at the current directory, which is the scratch folder.
  QTest::newRow("missing folder") << "nothing/here"
                                  << ".";
  QTest::newRow("missing file in a folder") << "store/none.msg"
                                            << ".";
  QTest::newRow("file used as a folder") << "store/a.msg/x"
                                         << ".";
}

void SelectDirDlgTest::startFolder() {
  QFETCH(QString, text);
  QFETCH(QString, start);
  Scratch scratch;
  // replace changes `text` itself; "@/store" becomes the scratch folder's full path plus "/store".
  const std::string typed = text.replace('@', QString::fromStdString(scratch.base)).toStdString();
  // "/" means the root and "." the scratch folder; anything else is a path under the scratch
  // folder, so "store" expects base + "/store".
  const std::string expected = start == "/"   ? std::string("/")
                               : start == "." ? scratch.base
                                              : scratch.base + "/" + start.toStdString();
  std::string folder = typed;
  std::string shown;
  ChooserRun chooser;
  const bool confirmed = chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    shown = dialog.Folder();
    QCOMPARE(PathLabel(dialog)->toolTip().toStdString(), expected);
    // Esc cancels: the call returns false and leaves the typed text alone. The current directory
    // still stays at the start folder, and nothing is reported.
    QTest::keyClick(Directories(dialog), Qt::Key_Escape);
  });
  QVERIFY(chooser.opened);
  QVERIFY(!confirmed);
  QCOMPARE(shown, expected);
  QCOMPARE(folder, typed);
  QCOMPARE(CurrentDirectory(), expected);
  QVERIFY(chooser.reports.empty());
}

void SelectDirDlgTest::lostCurrentDirectoryIsReportedWithoutChooser() {
  Scratch scratch;
  const std::string gone = scratch.base + "/gone";
  MakeDirectory(gone);
  CurrentDirectoryGuard inGone(gone);
  // On Linux a folder can be removed while it is the current directory; asking for its path then
  // fails.
  QVERIFY(::rmdir(gone.c_str()) == 0);
  std::string folder;
  ChooserRun chooser;
  // With an empty text and the current directory gone, the chooser never opens: the failure is
  // reported with no owner and `folder` is left empty.
  QVERIFY(!chooser.Run(folder, [](TSelectDirDlg&) {}));
  QVERIFY(!chooser.opened);
  QCOMPARE(chooser.reports.size(), std::size_t{1});
  QCOMPARE(chooser.reports[0].owner, nullptr);
  QCOMPARE(chooser.reports[0].text, std::string("File not found"));
  QCOMPARE(folder, std::string());

  // A text naming a folder still leads out of it.
  folder = scratch.store;
  ChooserRun leaving;
  // accept returns true, and the text, already a full path, comes back unchanged.
  QVERIFY(leaving.Run(folder, [](TSelectDirDlg& dialog) { dialog.accept(); }));
  QVERIFY(leaving.reports.empty());
  QCOMPARE(folder, scratch.store);
}

void SelectDirDlgTest::listsShowWayFromRootAndSortedSubfolders() {
  Scratch scratch;
  std::string folder = scratch.store;
  ChooserRun chooser;
  chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    // First the root, then each folder on the way to store, then store's subfolders. alpha, Beta,
    // Gamma, sub is letter order with case ignored, where byte order would put Beta and Gamma
    // first; .hidden, and .dot in the files list, are left out.
    QStringList expected{"/"};
    expected << QString::fromStdString(scratch.store).split('/', Qt::SkipEmptyParts);
    expected << "alpha"
             << "Beta"
             << "Gamma"
             << "sub";
    QCOMPARE(Texts(Directories(dialog)), expected);
    // The folder shown is the highlighted one.
    QCOMPARE(Directories(dialog)->currentRow(), expected.indexOf("store"));
    QCOMPARE(Texts(Files(dialog)), (QStringList{"a.msg", "b.txt"}));
    QCOMPARE(PathLabel(dialog)->text().toStdString(), scratch.store);
  });
  QVERIFY(chooser.opened);
}

void SelectDirDlgTest::doubleClickOpensSubfolderAndAncestor() {
  Scratch scratch;
  std::string folder = scratch.store;
  ChooserRun chooser;
  const bool confirmed = chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    DoubleClick(Directories(dialog), "sub");
    // A double-click enters the folder: Folder(), the current directory and the label all follow,
    // and sub holds no files.
    QCOMPARE(dialog.Folder(), scratch.store + "/sub");
    QCOMPARE(CurrentDirectory(), scratch.store + "/sub");
    QCOMPARE(PathLabel(dialog)->text().toStdString(), scratch.store + "/sub");
    QCOMPARE(Texts(Directories(dialog)).last(), QStringLiteral("sub"));
    QVERIFY(Texts(Files(dialog)).isEmpty());

    // Up two steps, to the scratch folder, by its entry on the way from the root.
    const QString baseName = QString::fromStdString(scratch.base).section('/', -1);
    DoubleClick(Directories(dialog), baseName);
    QCOMPARE(dialog.Folder(), scratch.base);
    QCOMPARE(Texts(Files(dialog)), QStringList{"notes.txt"});
    // Return in the directory list confirms the folder shown, here the scratch folder.
    QTest::keyClick(Directories(dialog), Qt::Key_Return);
  });
  QVERIFY(confirmed);
  QCOMPARE(folder, scratch.base);
  QCOMPARE(CurrentDirectory(), scratch.base);
}

void SelectDirDlgTest::linkedFolderShowsWhereItLeads() {
  Scratch scratch;
  // The link's target is relative to base, where the link is made. An empty text starts the
  // chooser there.
  QVERIFY(::symlink("store/alpha", (scratch.base + "/link").c_str()) == 0);
  std::string folder;
  ChooserRun chooser;
  const bool confirmed = chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    DoubleClick(Directories(dialog), "link");
    // Entering the link shows where it leads, store/alpha, and its last row is "alpha" rather than
    // "link".
    QCOMPARE(dialog.Folder(), scratch.store + "/alpha");
    QCOMPARE(Texts(Directories(dialog)).last(), QStringLiteral("alpha"));
    QTest::keyClick(Directories(dialog), Qt::Key_Return);
  });
  QVERIFY(confirmed);
  QCOMPARE(folder, scratch.store + "/alpha");
}

void SelectDirDlgTest::singleClickOnlyHighlights() {
  Scratch scratch;
  std::string folder = scratch.store;
  ChooserRun chooser;
  const bool confirmed = chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    Click(Directories(dialog), "sub");
    // The highlight moves to sub while Folder() stays at store, so Return confirms store.
    QCOMPARE(Directories(dialog)->currentItem()->text(), QStringLiteral("sub"));
    QCOMPARE(dialog.Folder(), scratch.store);
    QTest::keyClick(Directories(dialog), Qt::Key_Return);
  });
  QVERIFY(confirmed);
  QCOMPARE(folder, scratch.store);
  QCOMPARE(CurrentDirectory(), scratch.store);
}

void SelectDirDlgTest::cancelKeepsTextButCurrentDirectoryMoves() {
  Scratch scratch;
  // A relative text. After Cancel it is left as typed, though the current directory has moved to
  // sub, where the double-click went.
  std::string folder = "store";
  ChooserRun chooser;
  const bool confirmed = chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    DoubleClick(Directories(dialog), "sub");
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cancelButton")),
                      Qt::LeftButton);
  });
  QVERIFY(chooser.opened);
  QVERIFY(!confirmed);
  QCOMPARE(folder, std::string("store"));
  QCOMPARE(CurrentDirectory(), scratch.store + "/sub");
}

void SelectDirDlgTest::exportAfterChoosing_data() {
  QTest::addColumn<bool>("root");
  QTest::newRow("message folder") << false;
  QTest::newRow("root") << true;
}

void SelectDirDlgTest::exportAfterChoosing() {
  // The window exports the folder the chooser returned to the mailbox name as typed; a relative
  // name lands in the folder the chooser showed last.
  QFETCH(bool, root);
  const std::string rootMailbox = "/Test.MBX";
  // The root row needs root's rights to write /Test.MBX, and it is skipped rather than risk
  // overwriting a Test.MBX already there.
  if (root && ::geteuid() != 0) QSKIP("only root may write into the root folder");
  if (root && QFile::exists(QString::fromStdString(rootMailbox))) {
    QSKIP("the root folder already holds a Test.MBX");
  }
  Scratch scratch;
  std::string folder;
  ChooserRun chooser;
  const bool confirmed = chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    // "/" is the first row of the directory list; "store" is a subfolder of the scratch folder
    // shown at the start.
    DoubleClick(Directories(dialog), root ? "/" : "store");
    QTest::keyClick(Directories(dialog), Qt::Key_Return);
  });
  QVERIFY(confirmed);
  QCOMPARE(folder, root ? std::string("/") : scratch.store);

  RecordingReport report;
  // Called with the chooser's folder and a relative mailbox name, as the window does.
  msg2mbx::ExportMsgFolder(folder, "Test.MBX", report);
  QVERIFY(!report.calls.empty());
  QCOMPARE(report.calls.back().substr(0, 5), std::string("info:"));
  if (root) {
    const bool written = QFile::exists(QString::fromStdString(rootMailbox));
    // The file is removed before the check, so that a failed check leaves no file behind in the
    // root.
    QFile::remove(QString::fromStdString(rootMailbox));
    QVERIFY(written);
  } else {
    QCOMPARE(ReadFile(scratch.store + "/Test.MBX"),
             ReferenceMailboxText(ReadFile(scratch.store + "/a.msg")));
    QCOMPARE(report.calls.back(), std::string("info:1 files converted to Test.MBX!"));
  }
  // The scratch folder, current before the chooser moved away, gets no mailbox.
  QVERIFY(!QFile::exists(QString::fromStdString(scratch.base + "/Test.MBX")));
}

void SelectDirDlgTest::vanishedFolderIsReportedAndChooserStays() {
  Scratch scratch;
  std::string folder = scratch.store;
  ChooserRun chooser;
  const bool confirmed = chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    // sub is removed while still listed, so the double-click finds it gone.
    QVERIFY(::rmdir((scratch.store + "/sub").c_str()) == 0);
    DoubleClick(Directories(dialog), "sub");
    // The failure, ENOENT, goes to the dialog as owner, and the chooser stays open at store.
    QCOMPARE(chooser.reports.size(), std::size_t{1});
    QCOMPARE(chooser.reports[0].owner, &dialog);
    QCOMPARE(chooser.reports[0].code, ENOENT);
    QCOMPARE(chooser.reports[0].text, std::string("File not found"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.Folder(), scratch.store);
    QCOMPARE(CurrentDirectory(), scratch.store);
    // Listed again: the folder that is gone is no longer offered.
    QCOMPARE(RowOf(Directories(dialog), "sub"), -1);
    QCOMPARE(Texts(Directories(dialog)).last(), QStringLiteral("Gamma"));
    QTest::keyClick(Directories(dialog), Qt::Key_Return);
  });
  QVERIFY(confirmed);
  QCOMPARE(folder, scratch.store);
}

void SelectDirDlgTest::lockedFolderIsReportedAndChooserStays() {
  // As root the check is handed to the rerun, and this run ends with the rerun's verdict. It is
  // skipped only when the rerun cannot be arranged.
  if (::geteuid() == 0) {
    QString failure;
    if (!RerunAsNobody(QTest::currentTestFunction(), failure)) {
      QSKIP("running as root, and cannot run as nobody here");
    }
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    return;
  }
  Scratch scratch;
  const std::string locked = scratch.store + "/sub";
  // Mode 0 takes away search permission. If sub/. can still be searched, permissions are not
  // enforced and the test is skipped.
  QVERIFY(::chmod(locked.c_str(), 0) == 0);
  if (::access((locked + "/.").c_str(), X_OK) == 0) QSKIP("permissions are not enforced here");

  // At the start a locked folder is passed over without a word.
  std::string folder = locked;
  ChooserRun atStart;
  atStart.Run(folder, [&](TSelectDirDlg& dialog) {
    // The start is the scratch folder, the current directory, not store: the text's own folder
    // cannot be entered, so it counts as missing.
    QCOMPARE(dialog.Folder(), scratch.base);
    dialog.reject();
  });
  QVERIFY(atStart.opened);
  QVERIFY(atStart.reports.empty());

  folder = scratch.store;
  ChooserRun chooser;
  const bool confirmed = chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    DoubleClick(Directories(dialog), "sub");
    QCOMPARE(chooser.reports.size(), std::size_t{1});
    QCOMPARE(chooser.reports[0].owner, &dialog);
    // The failure is EACCES, reported against the dialog. Unlike a vanished folder, sub stays
    // listed, still the last row.
    QCOMPARE(chooser.reports[0].code, EACCES);
    QCOMPARE(chooser.reports[0].text, std::string("File access denied"));
    QCOMPARE(dialog.Folder(), scratch.store);
    QCOMPARE(CurrentDirectory(), scratch.store);
    QCOMPARE(Directories(dialog)->count(), RowOf(Directories(dialog), "sub") + 1);
    QTest::keyClick(Directories(dialog), Qt::Key_Return);
  });
  QVERIFY(confirmed);
  QCOMPARE(folder, scratch.store);
}

void SelectDirDlgTest::drivesSelectTheOneHoldingTheFolder() {
  Scratch scratch;
  std::string folder = scratch.store;
  ChooserRun chooser;
  chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    // The system's mount table, holder of the folder selected; the root when the table shows no
    // mount holding it (as in a chroot).
    QComboBox* drives = Drives(dialog);
    QVERIFY(drives->findText(QStringLiteral("/")) >= 0);
    // QStorageInfo gives an empty root path when it finds nothing holding the folder; the chooser
    // then selects "/".
    const QString holder = QStorageInfo(QString::fromStdString(scratch.store)).rootPath();
    QCOMPARE(drives->currentText(), holder.isEmpty() ? QStringLiteral("/") : holder);

    // Choosing a drive opens its mount point.
    dialog.SetDrives({"/", QString::fromStdString(scratch.store)});
    // Of "/" and store, store is the longer mount point holding the folder, so it is selected.
    QCOMPARE(drives->currentIndex(), 1);
    // Up and Down move the selection and open that drive's mount point at once, current directory
    // included.
    QTest::keyClick(drives, Qt::Key_Up);
    QCOMPARE(dialog.Folder(), std::string("/"));
    QCOMPARE(CurrentDirectory(), std::string("/"));
    QCOMPARE(drives->currentIndex(), 0);
    QTest::keyClick(drives, Qt::Key_Down);
    QCOMPARE(dialog.Folder(), scratch.store);
    QCOMPARE(CurrentDirectory(), scratch.store);

    // Walking into a folder on another drive selects that drive.
    DoubleClick(Directories(dialog), "/");
    // The double-click on "/" reaches the root, which only the first drive holds.
    QCOMPARE(drives->currentIndex(), 0);
  });
  QVERIFY(chooser.opened);
  QVERIFY(chooser.reports.empty());
}

void SelectDirDlgTest::driveThatCannotBeEnteredIsReported() {
  Scratch scratch;
  std::string folder = scratch.store;
  ChooserRun chooser;
  chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    QComboBox* drives = Drives(dialog);
    // The second drive's mount point does not exist.
    dialog.SetDrives({"/", QString::fromStdString(scratch.base + "/unplugged")});
    QCOMPARE(drives->currentIndex(), 0);
    QTest::keyClick(drives, Qt::Key_Down);
    // The failure goes to the dialog. The folder, the current directory and the files list stay at
    // store, while the selection stays on the drive that failed.
    QCOMPARE(chooser.reports.size(), std::size_t{1});
    QCOMPARE(chooser.reports[0].owner, &dialog);
    QCOMPARE(chooser.reports[0].text, std::string("File not found"));
    QCOMPARE(dialog.Folder(), scratch.store);
    QCOMPARE(CurrentDirectory(), scratch.store);
    QCOMPARE(drives->currentIndex(), 1);
    QCOMPARE(Texts(Files(dialog)), (QStringList{"a.msg", "b.txt"}));
  });
  QVERIFY(chooser.opened);
}

void SelectDirDlgTest::folderSteps_data() {
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QStringList>("names");
  QTest::addColumn<QStringList>("paths");
  // Each step pairs a name with the full path up to it; the root's name and path are both "/".
  QTest::newRow("root") << "/" << QStringList{"/"} << QStringList{"/"};
  QTest::newRow("one down") << "/home" << QStringList{"/", "home"} << QStringList{"/", "/home"};
  QTest::newRow("deeper") << "/home/me/mail" << QStringList{"/", "home", "me", "mail"}
                          << QStringList{"/", "/home", "/home/me", "/home/me/mail"};
  QTest::newRow("names with spaces and dots")
      << "/a b/.c" << QStringList{"/", "a b", ".c"} << QStringList{"/", "/a b", "/a b/.c"};
}

void SelectDirDlgTest::folderSteps() {
  QFETCH(QString, folder);
  QFETCH(QStringList, names);
  QFETCH(QStringList, paths);
  std::vector<FolderStep> expected;
  for (int i = 0; i < names.size(); ++i) {
    expected.push_back({names[i].toStdString(), paths[i].toStdString()});
  }
  // FolderSteps("/home/me/mail") gives four steps, the last named "mail" with the whole path;
  // spaces and leading dots pass through as they are.
  QVERIFY(msg2mbx::FolderSteps(folder.toStdString()) == expected);
}

// The expected index is that of the mount point holding the folder: the longest one that equals it
// or is followed in it by '/'. "/home/me/usb/mail" is held by index 2 rather than 1, and
// "/homework" only by "/", since "/home" is not followed by '/' there.
void SelectDirDlgTest::driveHolding_data() {
  QTest::addColumn<QString>("folder");
  QTest::addColumn<int>("drive");
  QTest::newRow("root") << "/" << 0;
  QTest::newRow("on the root drive") << "/usr/share" << 0;
  QTest::newRow("a mount point itself") << "/home" << 1;
  QTest::newRow("inside a mount point") << "/home/me" << 1;
  QTest::newRow("mount point inside another") << "/home/me/usb/mail" << 2;
  QTest::newRow("name that only begins like one") << "/homework" << 0;
}

void SelectDirDlgTest::driveHolding() {
  QFETCH(QString, folder);
  QFETCH(int, drive);
  const QStringList mountPoints{"/", "/home", "/home/me/usb"};
  QCOMPARE(msg2mbx::DriveHolding(mountPoints, folder), drive);
  // -1 when no mount point holds the folder.
  QCOMPARE(msg2mbx::DriveHolding({"/home"}, QStringLiteral("/usr")), -1);
}

void SelectDirDlgTest::shortenedPath() {
  const QFontMetrics metrics(QApplication::font());
  const QString path = QStringLiteral("/home/somebody/mail/archive/2003/inbox");
  const int whole = metrics.horizontalAdvance(path);
  // A width that fits the whole path returns it unchanged.
  QCOMPARE(msg2mbx::ShortenedPath(path, metrics, whole), path);

  // Leading folders give way first; the root and the last folder stay as long as they fit.
  const QString tail = QStringLiteral("/.../2003/inbox");
  // At exactly the width of "/.../2003/inbox", the root, the last two folders and "/.../" in place
  // of the rest fit.
  const QString shortened = msg2mbx::ShortenedPath(path, metrics, metrics.horizontalAdvance(tail));
  QCOMPARE(shortened, tail);
  // Narrower than that, 2003 goes too, and the result fits the given width.
  const QString last = msg2mbx::ShortenedPath(path, metrics, metrics.horizontalAdvance("/.../in"));
  QVERIFY2(last.startsWith("/.../"), qPrintable(last));
  QVERIFY2(!last.contains("2003"), qPrintable(last));
  QVERIFY(metrics.horizontalAdvance(last) <= metrics.horizontalAdvance("/.../in"));

  // One long name under the root keeps its start.
  const QString single = QStringLiteral("/") + QString(200, 'x');
  // At 100 pixels a 201-character path is cut, but it still begins with the root and the name's
  // first letters.
  const QString cut = msg2mbx::ShortenedPath(single, metrics, 100);
  QVERIFY2(cut.startsWith("/xx") && metrics.horizontalAdvance(cut) <= 100, qPrintable(cut));
}

void SelectDirDlgTest::namesThatAreNotUtf8AreListedAndKept() {
  Scratch scratch;
  // Folder and file names whose bytes are not valid UTF-8.
  for (const char* name : {"sub\xe9", "bad\xff\xc3\x28"}) MakeDirectory(scratch.store + "/" + name);
  WriteFile(scratch.store + "/caf\xe9.msg", "x\r\n");
  // The start folder is found by its bytes, and so is a file's folder.
  for (const std::string& start : {scratch.store + "/sub\xe9", scratch.store + "/caf\xe9.msg"}) {
    std::string text = start;
    ChooserRun atStart;
    atStart.Run(text, [&](TSelectDirDlg& dialog) {
      // A start text ending in 'g' is the file, whose folder is store; the other is the folder
      // itself.
      QCOMPARE(dialog.Folder(), start.back() == 'g' ? scratch.store : scratch.store + "/sub\xe9");
    });
    QVERIFY(atStart.opened);
  }

  std::string folder = scratch.store;
  ChooserRun chooser;
  const bool confirmed = chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    const QStringList folders = Texts(Directories(dialog));
    // Each byte that is not part of valid UTF-8 is listed as a backslash, 'x' and two upper-case
    // hex digits, and the other bytes as they are: bytes ff, c3 and '(' become "\xFF\xC3(".
    QVERIFY2(folders.contains(QStringLiteral("sub\\xE9")), qPrintable(folders.join('|')));
    QVERIFY2(folders.contains(QStringLiteral("bad\\xFF\\xC3(")), qPrintable(folders.join('|')));
    QCOMPARE(Texts(Files(dialog)), (QStringList{"a.msg", "b.txt", "caf\\xE9.msg"}));
    DoubleClick(Directories(dialog), "bad\\xFF\\xC3(");
    // Entering by the shown row leads to the folder with its original bytes, and the chooser
    // returns those bytes.
    QCOMPARE(dialog.Folder(), scratch.store + "/bad\xff\xc3\x28");
    QCOMPARE(CurrentDirectory(), scratch.store + "/bad\xff\xc3\x28");
    QCOMPARE(Texts(Directories(dialog)).last(), QStringLiteral("bad\\xFF\\xC3("));
    QCOMPARE(PathLabel(dialog)->toolTip(),
             QString::fromStdString(scratch.store) + QStringLiteral("/bad\\xFF\\xC3("));
    QTest::keyClick(Directories(dialog), Qt::Key_Return);
  });
  QVERIFY(chooser.reports.empty());
  QVERIFY(confirmed);
  QCOMPARE(folder, scratch.store + "/bad\xff\xc3\x28");
}

void SelectDirDlgTest::fontFallsBackAsTheWindowsDoes() {
  // A TForm1 is built only for its font.
  const msg2mbx::TForm1 window;
  Scratch scratch;
  std::string folder = scratch.store;
  ChooserRun chooser;
  chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    QCOMPARE(dialog.font().families(), window.font().families());
    QCOMPARE(dialog.font().pointSize(), 8);
    QCOMPARE(QFontInfo(Directories(dialog)->font()).family(), QFontInfo(window.font()).family());
  });
  QVERIFY(chooser.opened);
}

void SelectDirDlgTest::filesGreyIsReadable() {
  Scratch scratch;
  std::string folder = scratch.store;
  ChooserRun chooser;
  chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    const QPalette files = Files(dialog)->palette();
    // The text colour of the files list, measured against that list's base colour.
    const QColor grey = files.color(QPalette::Active, QPalette::Text);
    const QColor background = files.color(QPalette::Active, QPalette::Base);
    const QColor text = Directories(dialog)->palette().color(QPalette::Active, QPalette::Text);
    QVERIFY2(msg2mbx::ContrastRatio(grey, background) >= 4.5, qPrintable(grey.name()));
    // Still grey: set apart from the folders' text.
    QVERIFY2(grey != text, qPrintable(grey.name()));
    // Saturation 0 keeps it a true grey, and the inactive palette uses the same colour.
    QCOMPARE(grey.hslSaturation(), 0);
    QCOMPARE(files.color(QPalette::Inactive, QPalette::Text), grey);
  });
  QVERIFY(chooser.opened);
  // A grey too light is moved towards the text colour as far as it takes, no further.
  const QColor moved = msg2mbx::ReadableGrey(QColor(0xBE, 0xBE, 0xBE), Qt::black, Qt::white);
  QVERIFY(msg2mbx::ContrastRatio(moved, Qt::white) >= 4.5);
  QVERIFY(msg2mbx::ContrastRatio(moved, Qt::white) < 5.5);
  const QColor kept = msg2mbx::ReadableGrey(QColor(0x60, 0x60, 0x60), Qt::black, Qt::white);
  QCOMPARE(kept, QColor(0x60, 0x60, 0x60));
}

void SelectDirDlgTest::contrastRatio() {
  // Ratios are checked to two decimals: 21 for black and white either way round, 1 for a colour
  // against itself, and 4.54 for 0x76 grey on white, just over 4.5.
  QCOMPARE(qRound(msg2mbx::ContrastRatio(Qt::black, Qt::white) * 100), 2100);
  QCOMPARE(qRound(msg2mbx::ContrastRatio(Qt::white, Qt::black) * 100), 2100);
  QCOMPARE(qRound(msg2mbx::ContrastRatio(QColor(0xBE, 0xBE, 0xBE), Qt::white) * 100), 186);
  QCOMPARE(qRound(msg2mbx::ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white) * 100), 454);
  QCOMPARE(qRound(msg2mbx::ContrastRatio(Qt::red, Qt::red) * 100), 100);
}

void SelectDirDlgTest::deepFolderKeepsItsNameInView() {
  Scratch scratch;
  std::string deep = scratch.store;
  // Forty nested folders, level0 to level39, and one more inside the deepest.
  for (int level = 0; level < 40; ++level) {
    deep += "/level" + std::to_string(level);
    MakeDirectory(deep);
  }
  MakeDirectory(deep + "/inside");
  std::string folder = deep;
  ChooserRun chooser;
  chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    QListWidget* list = Directories(dialog);
    const int viewport = list->viewport()->width();
    // The option is set up as the list's own items are drawn, with an icon and text, and 16 by 16
    // as the icon size when the list sets none.
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.font = list->font();
    option.features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
    option.decorationSize = list->iconSize().isValid() ? list->iconSize() : QSize(16, 16);
    for (const QString& name : {QStringLiteral("level39"), QStringLiteral("inside")}) {
      const QModelIndex index = list->model()->index(RowOf(list, name), 0);
      // The size hints of the deepest folder and of its subfolder must fit the viewport's width.
      const int width = list->itemDelegate()->sizeHint(option, index).width();
      QVERIFY2(
          width <= viewport,
          qPrintable(QStringLiteral("%1: %2 of %3 pixels").arg(name).arg(width).arg(viewport)));
    }
    // Going down still goes right.
    const auto widthAt = [&](int row) {
      return list->itemDelegate()->sizeHint(option, list->model()->index(row, 0)).width();
    };
    // Yet deeper rows still reach further right: level39 is wider than level9, and inside loses
    // less than 10 pixels to level39.
    QVERIFY(widthAt(RowOf(list, "level39")) > widthAt(RowOf(list, "level9")));
    QVERIFY(widthAt(RowOf(list, "inside")) > widthAt(RowOf(list, "level39")) - 10);

    const QByteArray screenshot = qgetenv("MSG2MBX_SCREENSHOT_DEEP");
    // With MSG2MBX_SCREENSHOT_DEEP set, the chooser at this depth is saved to that file.
    if (!screenshot.isEmpty()) QVERIFY(dialog.grab().save(QString::fromLocal8Bit(screenshot)));
  });
  QVERIFY(chooser.opened);
}

void SelectDirDlgTest::drivesOpenTheFolderLastShownOnThem() {
  Scratch scratch;
  // Two folders stand for two drives' mount points.
  const std::string driveA = scratch.base + "/driveA";
  const std::string driveB = scratch.base + "/driveB";
  for (const std::string& path : {driveA, driveA + "/x", driveB, driveB + "/y"}) {
    MakeDirectory(path);
  }
  std::string folder = driveA + "/x";
  ChooserRun chooser;
  chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    QComboBox* drives = Drives(dialog);
    dialog.SetDrives({"/", QString::fromStdString(driveA), QString::fromStdString(driveB)});
    const auto choose = [&](int drive) {
      // setCurrentIndex alone does not emit activated, so the user's pick is played out by
      // emitting it by hand.
      drives->setCurrentIndex(drive);
      emit drives->activated(drive);
    };
    // The start folder, driveA/x, lies under the second entry.
    QCOMPARE(drives->currentIndex(), 1);
    choose(1);  // the drive of the current directory stays at it
    QCOMPARE(dialog.Folder(), driveA + "/x");
    choose(2);  // nothing shown there yet: its root
    QCOMPARE(dialog.Folder(), driveB);
    DoubleClick(Directories(dialog), "y");
    QCOMPARE(dialog.Folder(), driveB + "/y");
    choose(1);
    QCOMPARE(dialog.Folder(), driveA + "/x");
    QCOMPARE(CurrentDirectory(), driveA + "/x");
    choose(2);
    QCOMPARE(dialog.Folder(), driveB + "/y");
    // A folder gone since is passed over without a word: the drive's root.
    choose(1);
    // y is removed while driveA is shown, so driveB's remembered folder is gone when driveB is
    // chosen again.
    QVERIFY(::rmdir((driveB + "/y").c_str()) == 0);
    choose(2);
    QCOMPARE(dialog.Folder(), driveB);
    QCOMPARE(drives->currentIndex(), 2);
  });
  QVERIFY(chooser.opened);
  QVERIFY(chooser.reports.empty());

  // Later in the run, another chooser remembers too.
  folder = driveB;
  ChooserRun again;
  // The drives' last folders outlast the chooser that saw them: a new chooser still opens
  // driveA/x.
  again.Run(folder, [&](TSelectDirDlg& dialog) {
    dialog.SetDrives({"/", QString::fromStdString(driveA), QString::fromStdString(driveB)});
    Drives(dialog)->setCurrentIndex(1);
    emit Drives(dialog)->activated(1);
    QCOMPARE(dialog.Folder(), driveA + "/x");
  });
  QVERIFY(again.opened);
}

void SelectDirDlgTest::listsHaveAccessibleNames() {
  Scratch scratch;
  std::string folder = scratch.store;
  ChooserRun chooser;
  chooser.Run(folder, [&](TSelectDirDlg& dialog) {
    for (QWidget* widget : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      // Hidden widgets, such as the network button, are passed over.
      if (widget->isHidden()) continue;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      QVERIFY(accessible != nullptr);
      // Every visible direct child must have a non-empty accessible name; a failure names its
      // class and object name.
      QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(),
               qPrintable(widget->metaObject()->className() + QStringLiteral(" ") +
                          widget->objectName()));
    }
  });
  QVERIFY(chooser.opened);
}

// QTEST_MAIN builds the application and runs every private slot, or only the functions named on
// the command line, as RerunAsNobody uses.
QTEST_MAIN(SelectDirDlgTest)
#include "select_dir_dlg_test.moc"
