// The window under faults: after each kind of failure that ends an export the window shows
// exactly the expected boxes, stays usable with its texts as they were and its status at the
// failing file, holds no handle of the run, and a second Start, once the cause is gone, exports
// the store. Faults that need another user or a file-size limit run the window in a child
// process: this program started again with kChildFlag, which reports its runs on stdout.

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Unit1.h"
#include "application.h"
#include "test_support.h"
#include "ui_test_support.h"

using msg2mbx::ApplicationTitle;
using msg2mbx::MessageBox;
using msg2mbx::TForm1;
using msg2mbx::test::CopyFolder;
using msg2mbx::test::ExpectedSampleMailbox;
using msg2mbx::test::InterceptedBoxes;
using msg2mbx::test::ListingOrder;
using msg2mbx::test::ReadBytes;
using msg2mbx::test::ShowAndActivate;
using msg2mbx::test::WriteBytes;

namespace {

const QString kSamples = QStringLiteral(MSG2MBX_SAMPLES);
const QString kTwelveSpaces(12, QLatin1Char(' '));
constexpr char kChildFlag[] = "--fault-child";
constexpr unsigned kBoundSeconds = 60;
constexpr int kChildSeconds = 30;

// The window, counting its beeps.
class CountingForm : public TForm1 {
 public:
  void Beep() override {
    ++beeps;
    TForm1::Beep();
  }
  int beeps = 0;
};

QString Describe(MessageBox::Icon icon, const QString& caption, const QString& text,
                 bool overTheWindow = true) {
  return QStringLiteral("%1 box \"%2\": %3%4")
      .arg(icon == MessageBox::Icon::kCritical ? QStringLiteral("critical")
                                               : QStringLiteral("information"),
           caption, text, overTheWindow ? QString() : QStringLiteral(" (not over the window)"));
}

QString Summary(int count, const QString& mailbox) {
  return QStringLiteral("%1 files converted to %2!").arg(count).arg(mailbox);
}

// What one click on Start did, and how it left the window.
struct Run {
  QStringList boxes;  // Describe()d, in order
  int beeps = 0;
  bool usable = false;  // shown, enabled, Start enabled, no modal box left
  QString msgDir;
  QString mbxName;
  QString status;
  int descriptorsBefore = 0;
  int descriptorsAfter = 0;
};

struct Runs {
  bool shown = false;
  Run first;      // with the fault
  Run second;     // with its cause removed
  QString error;  // why the runs could not be made; empty when they were
};

Run Start(CountingForm& form) {
  Run run;
  InterceptedBoxes boxes;
  form.beeps = 0;
  run.descriptorsBefore = msg2mbx::test::OpenDescriptorCount();
  QTest::mouseClick(form.sbtStart, Qt::LeftButton);
  run.descriptorsAfter = msg2mbx::test::OpenDescriptorCount();
  for (const MessageBox::Box& box : boxes.boxes) {
    run.boxes.append(Describe(box.icon, box.caption, box.text, box.parent == &form));
  }
  run.beeps = form.beeps;
  run.usable = form.isVisible() && form.isEnabled() && form.sbtStart->isEnabled() &&
               QApplication::activeModalWidget() == nullptr;
  run.msgDir = form.edMsgDir->text();
  run.mbxName = form.edMBXName->text();
  run.status = form.Label6->text();
  return run;
}

// Starts an export of `store` into `mailbox` from a fresh window, with the fault made by
// `makeCause` (when given) after the window is shown, then once more after `removeCause`.
Runs StartTwice(const QString& store, const QString& mailbox,
                const std::function<void()>& makeCause, const std::function<void()>& removeCause) {
  Runs runs;
  CountingForm form;
  runs.shown = ShowAndActivate(form);
  form.edMsgDir->setText(store);
  form.edMBXName->setText(mailbox);
  if (makeCause) makeCause();
  runs.first = Start(form);
  removeCause();
  runs.second = Start(form);
  return runs;
}

// Runs as records, to cross from the child process.
void Encode(const Run& run, std::vector<std::string>& records) {
  for (const QString& text : {run.msgDir, run.mbxName, run.status}) {
    records.push_back(text.toStdString());
  }
  for (int number : {run.beeps, int{run.usable}, run.descriptorsBefore, run.descriptorsAfter,
                     int(run.boxes.size())}) {
    records.push_back(std::to_string(number));
  }
  for (const QString& box : run.boxes) records.push_back(box.toStdString());
}

Run Decode(const std::vector<std::string>& records, std::size_t& at) {
  const auto text = [&] { return QString::fromStdString(records.at(at++)); };
  const auto number = [&] { return std::stoi(records.at(at++)); };
  Run run;
  run.msgDir = text();
  run.mbxName = text();
  run.status = text();
  run.beeps = number();
  run.usable = number() != 0;
  run.descriptorsBefore = number();
  run.descriptorsAfter = number();
  for (int boxes = number(); boxes > 0; --boxes) run.boxes.append(text());
  return run;
}

// The child process: `kChildFlag STORE MAILBOX LIMIT UNREADABLE`. LIMIT (unless -1) is the
// file-size limit of the first run, raised again for the second; UNREADABLE (unless empty) is a
// file of this user's without permissions, given read permission for the second run.
int RunChild(int argc, char* argv[]) {
  if (argc != 6) return 2;
  const QString store = QString::fromLocal8Bit(argv[2]);
  const QString mailbox = QString::fromLocal8Bit(argv[3]);
  const long limit = std::stol(argv[4]);
  const std::string unreadable = argv[5];
  // Another user cannot reach the parent's display; the window needs none.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication application(qtArgc, argv);

  rlimit unlimited{};
  if (::getrlimit(RLIMIT_FSIZE, &unlimited) != 0) return 3;
  bool causeMade = true;
  bool causeRemoved = true;
  const auto makeCause = [&] {
    const rlimit limited{static_cast<rlim_t>(limit), unlimited.rlim_max};
    if (limit >= 0) causeMade = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  };
  const auto removeCause = [&] {
    if (limit >= 0 && ::setrlimit(RLIMIT_FSIZE, &unlimited) != 0) causeRemoved = false;
    if (!unreadable.empty() && ::chmod(unreadable.c_str(), 0644) != 0) causeRemoved = false;
  };
  const Runs runs = StartTwice(store, mailbox, makeCause, removeCause);
  if (!causeMade || !causeRemoved) return 4;

  std::vector<std::string> records = {runs.shown ? "1" : "0"};
  Encode(runs.first, records);
  Encode(runs.second, records);
  const std::string out = msg2mbx::test::EncodeRecords(records);
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0
             ? 0
             : 5;
}

enum class Child { kNone, kAsNobody, kFileSizeLimit };

// The scratch folder of one case: a copy of the sample store and the mailbox beside it.
struct Scene {
  QString scratch;
  QString store;
  QString mailbox;
  QStringList order;   // the store's files as the export takes them
  QString failing;     // the file the status names at the failure; empty: the status is unchanged
  long limit = -1;     // Child::kFileSizeLimit: the first run's file-size limit
  QString unreadable;  // Child::kAsNobody: the file that user may not read in the first run
};

struct Fault {
  const char* name;
  Child child;
  QString report;  // the error report's text
  // Its second line: the file (<mailbox>, <store>, <failing> for the one in the store that the
  // status names) and %1 the system's words for `code`.
  QString detail;
  int code;
  bool writeErrorFirst;  // a "Write error" box comes before the report
  // Makes the fault in the scene (in this process) and sets `failing`; false when it cannot.
  std::function<bool(Scene&)> make;
  // Removes its cause, between the runs (in this process; a child removes its own).
  std::function<bool(const Scene&)> remove;
};

QByteArray PartOf(const QString& name) {
  return ReadBytes(kSamples + QStringLiteral("/expected/") + name.chopped(4) +
                   QStringLiteral(".mbx-part"));
}

const Fault kFaults[] = {
    {"mailbox is a directory", Child::kNone, QStringLiteral("File access denied."),
     QStringLiteral("Creating the mailbox \"<mailbox>\": %1."), EISDIR, false,
     [](Scene& s) { return QDir().mkdir(s.mailbox); },
     [](const Scene& s) { return QDir().rmdir(s.mailbox); }},
    {"mailbox is a read-only file", Child::kNone, QStringLiteral("File access denied."),
     QStringLiteral("Creating the mailbox \"<mailbox>\": %1."), EACCES, false,
     [](Scene& s) {
       WriteBytes(s.mailbox, "an old mailbox\r\n");
       return QFile::setPermissions(s.mailbox,
                                    QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
     },
     [](const Scene& s) {
       return QFile::setPermissions(s.mailbox, QFile::ReadOwner | QFile::WriteOwner);
     }},
    // As another user than root, who may open any file: the second file is that user's own,
    // without permissions, and gets read permission back for the second run.
    {"message file without read permission",
     Child::kAsNobody,
     QStringLiteral("File access denied."),
     QStringLiteral("Opening the message file \"<failing>\": %1."),
     EACCES,
     false,
     [](Scene& s) {
       const passwd* nobody = ::getpwnam("nobody");
       s.failing = s.order.at(1);
       s.unreadable = s.store + QLatin1Char('/') + s.failing;
       const QByteArray path = QFile::encodeName(s.unreadable);
       return nobody != nullptr && ::chown(path.constData(), nobody->pw_uid, nobody->pw_gid) == 0 &&
              ::chmod(path.constData(), 0) == 0 &&
              ::chmod(QFile::encodeName(s.scratch).constData(), 0777) == 0;
     },
     {}},
    // A file whose every read fails with EIO: the memory of the reading process at address 0.
    {"message file that cannot be read", Child::kNone, QStringLiteral("I/O error 5."),
     QStringLiteral("Reading the message file \"<failing>\": %1."), EIO, false,
     [](Scene& s) {
       s.failing = QStringLiteral("mem.msg");
       return QFile::link(QStringLiteral("/proc/self/mem"), s.store + QStringLiteral("/mem.msg"));
     },
     [](const Scene& s) { return QFile::remove(s.store + QStringLiteral("/mem.msg")); }},
    // The folder's name leads nowhere (a loop of links) until the folder is back: no folder
    // with nothing in it, but a failure of the listing.
    {"folder that cannot be listed", Child::kNone, QStringLiteral("Invalid filename."),
     QStringLiteral("Listing the folder \"<store>\": %1."), ELOOP, false,
     [](Scene& s) {
       return QDir().rename(s.store, s.store + QStringLiteral(".away")) &&
              ::symlink("store", QFile::encodeName(s.store).constData()) == 0;
     },
     [](const Scene& s) {
       return QFile::remove(s.store) && QDir().rename(s.store + QStringLiteral(".away"), s.store);
     }},
    // The mailbox name stays; it names a full disk until the link is removed.
    {"mailbox on a full disk", Child::kNone, QStringLiteral("I/O error 28."),
     QStringLiteral("Writing the mailbox \"<mailbox>\": %1."), ENOSPC, false,
     [](Scene& s) {
       s.failing = s.order.at(0);
       return QFile::link(QStringLiteral("/dev/full"), s.mailbox);
     },
     [](const Scene& s) { return QFile::remove(s.mailbox); }},
    // The limit ends inside the second file: its write is short, the run goes on, and the next
    // file's write is refused (EFBIG).
    {"file-size limit inside the second file",
     Child::kFileSizeLimit,
     QStringLiteral("I/O error 27."),
     QStringLiteral("Writing the mailbox \"<mailbox>\": %1."),
     EFBIG,
     true,
     [](Scene& s) {
       s.limit = PartOf(s.order.at(0)).size() + PartOf(s.order.at(1)).size() / 2;
       s.failing = s.order.at(2);
       return true;
     },
     {}},
};

Runs StartTwiceInChild(const Scene& scene, Child child) {
  Runs runs;
  msg2mbx::test::ProcessOptions options;
  options.workingDirectory = scene.scratch.toStdString();
  options.timeoutSeconds = kChildSeconds;
  QString program = QCoreApplication::applicationFilePath();
  if (child == Child::kAsNobody) {
    // A copy that the other user may run, wherever the build is.
    const QString copy = scene.scratch + QStringLiteral("/child");
    if (!QFile::copy(program, copy) || ::chmod(QFile::encodeName(copy).constData(), 0755) != 0) {
      runs.error = QStringLiteral("cannot copy ") + program;
      return runs;
    }
    program = copy;
    options.asNobody = true;
  }
  const msg2mbx::test::ProcessResult result = msg2mbx::test::RunProcess(
      {program.toStdString(), kChildFlag, scene.store.toStdString(), scene.mailbox.toStdString(),
       std::to_string(scene.limit), scene.unreadable.toStdString()},
      options);
  if (result.timedOut || result.exitCode != 0) {
    runs.error = QStringLiteral("the window's child process %1 (exit %2, signal %3): %4")
                     .arg(result.timedOut ? QStringLiteral("hangs") : QStringLiteral("failed"))
                     .arg(result.exitCode)
                     .arg(result.signal)
                     .arg(QString::fromStdString(result.err));
    return runs;
  }
  try {
    const std::vector<std::string> records = msg2mbx::test::DecodeRecords(result.out);
    std::size_t at = 0;
    runs.shown = records.at(at++) == "1";
    runs.first = Decode(records, at);
    runs.second = Decode(records, at);
  } catch (const std::exception& failure) {
    runs.error = QStringLiteral("bad report from the child process: ") +
                 QString::fromStdString(failure.what());
  }
  return runs;
}

}  // namespace

class Unit1FaultsTest : public QObject {
  Q_OBJECT

 private slots:
  void afterEachFailureTheWindowExportsAgain_data();
  void afterEachFailureTheWindowExportsAgain();
};

void Unit1FaultsTest::afterEachFailureTheWindowExportsAgain_data() {
  QTest::addColumn<int>("fault");
  for (int i = 0; i < int(std::size(kFaults)); ++i) QTest::newRow(kFaults[i].name) << i;
}

void Unit1FaultsTest::afterEachFailureTheWindowExportsAgain() {
  QFETCH(int, fault);
  const Fault& f = kFaults[fault];
  if (f.child == Child::kAsNobody && !msg2mbx::test::CanRunAsNobody()) {
    QSKIP("needs root, to run the window as user nobody");
  }
  const msg2mbx::test::TimeBound bound(kBoundSeconds);
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  Scene scene;
  scene.scratch = scratch.path();
  scene.store = scratch.filePath(QStringLiteral("store"));
  scene.mailbox = scratch.filePath(QStringLiteral("out.mbx"));
  CopyFolder(kSamples + QStringLiteral("/store"), scene.store);
  scene.order = ListingOrder(scene.store);
  QCOMPARE(scene.order.size(), 4);
  QVERIFY2(f.make(scene), "the fault cannot be made");

  bool removed = true;
  const Runs runs = f.child == Child::kNone ? StartTwice(scene.store, scene.mailbox, {},
                                                         [&] { removed = f.remove(scene); })
                                            : StartTwiceInChild(scene, f.child);
  QVERIFY2(runs.error.isEmpty(), qPrintable(runs.error));
  QVERIFY(runs.shown);
  QVERIFY2(removed, "the cause of the fault cannot be removed");

  // The failure: the expected boxes only, no beep, no summary.
  const Run& first = runs.first;
  QStringList boxes;
  if (f.writeErrorFirst) {
    boxes << Describe(MessageBox::Icon::kCritical, QStringLiteral("Error"),
                      QStringLiteral("Write error"));
  }
  QString detail = QString(f.detail).arg(QString::fromLocal8Bit(std::strerror(f.code)));
  detail.replace(QStringLiteral("<mailbox>"), scene.mailbox)
      .replace(QStringLiteral("<store>"), scene.store)
      .replace(QStringLiteral("<failing>"), scene.store + QLatin1Char('/') + scene.failing);
  boxes << Describe(MessageBox::Icon::kCritical, ApplicationTitle(),
                    f.report + QLatin1Char('\n') + detail);
  QCOMPARE(first.boxes, boxes);
  QCOMPARE(first.beeps, 0);
  QVERIFY(first.usable);
  QCOMPARE(first.msgDir, scene.store);
  QCOMPARE(first.mbxName, scene.mailbox);
  QCOMPARE(first.status,
           scene.failing.isEmpty() ? kTwelveSpaces : QStringLiteral("Exporting ") + scene.failing);
  QCOMPARE(first.descriptorsAfter, first.descriptorsBefore);

  // The same window, the same texts, once more: the whole store.
  const Run& second = runs.second;
  QCOMPARE(second.boxes,
           QStringList{Describe(MessageBox::Icon::kInformation, QStringLiteral("Information"),
                                Summary(4, scene.mailbox))});
  QCOMPARE(second.beeps, 1);
  QVERIFY(second.usable);
  QCOMPARE(second.msgDir, scene.store);
  QCOMPARE(second.mbxName, scene.mailbox);
  QCOMPARE(second.status, QStringLiteral("Exporting ") + ListingOrder(scene.store).last());
  QCOMPARE(second.descriptorsAfter, second.descriptorsBefore);
  QCOMPARE(ReadBytes(scene.mailbox), ExpectedSampleMailbox(scene.store));
}

int main(int argc, char* argv[]) {
  if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0) return RunChild(argc, argv);
  QApplication application(argc, argv);
  application.setAttribute(Qt::AA_Use96Dpi, true);
  Unit1FaultsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "unit1_faults_test.moc"
