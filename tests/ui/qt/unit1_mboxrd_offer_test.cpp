// Tests of the window's offer after an export: the mailbox checked as msg2mbx-cli --check does,
// and where the mail programs would not show one message per file, the question whether to write
// it again in the mboxrd form.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <string>

#include "Unit1.h"
#include "application.h"
#include "mboxrd_offer.h"
#include "test_support.h"
#include "text_bytes.h"
#include "ui_test_support.h"

using msg2mbx::ApplicationTitle;
using msg2mbx::MessageBox;
using msg2mbx::TForm1;
using msg2mbx::test::CloseNextModalBox;
using msg2mbx::test::InterceptedBoxes;
using msg2mbx::test::ReadBytes;
using msg2mbx::test::SeenBox;
using msg2mbx::test::ShowAndActivate;

namespace {

const QString kSamples = QStringLiteral(MSG2MBX_SAMPLES);
const QString kReaders = QStringLiteral(MSG2MBX_READERS);

// The window, counting its beeps.
class BeepCountingForm : public TForm1 {
 public:
  void Beep() override {
    TForm1::Beep();
    ++beeps;
  }
  int beeps = 0;
};

QString Summary(int count, const QString& mailbox) {
  return QStringLiteral("%1 files converted to %2!").arg(count).arg(mailbox);
}

// A scratch folder that Dovecot, which reads mail as user nobody when run as root, may enter.
struct Scratch {
  Scratch() {
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther);
  }
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  QTemporaryDir dir;
};

QString WriteStoreWithoutEnvelopeLines(const Scratch& scratch) {
  const QString store = scratch.Path("store");
  msg2mbx::test::MakeDirectory(store.toStdString());
  msg2mbx::test::WriteStore(store.toStdString(), msg2mbx::test::StoreWithoutEnvelopeLines());
  return store;
}

// A store without envelope lines and the mailbox it goes to, in a scratch folder.
struct OfferRun {
  // Shows the window, active, with the store and the mailbox typed in.
  bool Show(TForm1& form) const {
    if (!ShowAndActivate(form)) return false;
    form.edMsgDir->setText(store);
    form.edMBXName->setText(mailbox);
    return true;
  }
  Scratch scratch;
  const QString store = WriteStoreWithoutEnvelopeLines(scratch);
  const QString mailbox = scratch.Path("out.mbx");
};

QByteArray DefaultForm(const QString& store) {
  return QByteArray::fromStdString(msg2mbx::test::DefaultFormMailbox(store.toStdString()));
}

QByteArray MboxrdForm(const QString& store, const QString& mailbox) {
  return QByteArray::fromStdString(
      msg2mbx::test::MboxrdFormMailbox(store.toStdString(), mailbox.toStdString()));
}

// Python's mailbox, Mutt and Dovecot read the mailbox back: one message per file, each the
// file's text. Empty when they do; else what they said.
QString RealReadersFindFault(const QString& store, const QString& mailbox) {
  QProcess readers;
  readers.setProcessChannelMode(QProcess::MergedChannels);
  readers.start(QStringLiteral("/usr/bin/python3"),
                {kReaders + QStringLiteral("/mboxrd_roundtrip.py"), QStringLiteral("--store"),
                 store, QStringLiteral("--mailbox"), mailbox, QStringLiteral("--readers"),
                 QStringLiteral("python,mutt,dovecot")});
  if (!readers.waitForFinished(120000)) return QStringLiteral("the readers did not end");
  const QString said = QString::fromUtf8(readers.readAll());
  return readers.exitStatus() == QProcess::NormalExit && readers.exitCode() == 0 ? QString() : said;
}

}  // namespace

class Unit1MboxrdOfferTest : public QObject {
  Q_OBJECT

 private slots:
  void storeWithoutEnvelopeLinesGetsTheQuestion_data();
  void storeWithoutEnvelopeLinesGetsTheQuestion();
  void aCleanStoreGetsNoSecondBox();
  void aFailedRewriteIsReportedAsAnyFailure();
  void realQuestionBoxAnswersWithEnterAndEsc_data();
  void realQuestionBoxAnswersWithEnterAndEsc();
};

void Unit1MboxrdOfferTest::storeWithoutEnvelopeLinesGetsTheQuestion_data() {
  QTest::addColumn<bool>("yes");
  QTest::newRow("Yes") << true;
  QTest::newRow("No") << false;
}

void Unit1MboxrdOfferTest::storeWithoutEnvelopeLinesGetsTheQuestion() {
  QFETCH(bool, yes);
  const OfferRun run;
  const QString& store = run.store;
  const QString& mailbox = run.mailbox;

  BeepCountingForm form;
  QVERIFY(run.Show(form));
  QByteArray atQuestion;
  InterceptedBoxes boxes([&](const MessageBox::Box& box) {
    if (box.question) atQuestion = ReadBytes(mailbox);
  });
  MessageBox::SetAnswer(yes);
  form.edMsgDir->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), form.edMsgDir);
  QTest::keyClick(form.edMsgDir, Qt::Key_S, Qt::AltModifier);
  // The summary, then the question over the window, while the mailbox is in the default form.
  QTRY_COMPARE(boxes.boxes.size(), yes ? 3 : 2);
  MessageBox::SetAnswer(false);
  QCOMPARE(boxes.boxes[0].text, Summary(3, mailbox));
  QVERIFY(!boxes.boxes[0].question);
  const MessageBox::Box& question = boxes.boxes[1];
  QVERIFY(question.question);
  QCOMPARE(question.icon, MessageBox::Icon::kWarning);
  QCOMPARE(question.caption, QStringLiteral("Warning"));
  QCOMPARE(question.parent, &form);
  QVERIFY2(question.text.startsWith(
               QStringLiteral("Thunderbird will show no message of the 3 files.\n"
                              "Mutt, NeoMutt and Dovecot will not open the mailbox.\n")),
           qPrintable(question.text));
  QVERIFY2(question.text.contains(QStringLiteral(
               "\n\nWrite the mailbox again, in the form that every mail program reads as one "
               "message per file?")),
           qPrintable(question.text));
  QCOMPARE(atQuestion, DefaultForm(store));

  if (!yes) {
    QCOMPARE(ReadBytes(mailbox), DefaultForm(store));
    QCOMPARE(form.beeps, 1);
    return;
  }
  // Yes: the same run in the mboxrd form, with its status line, beep and summary.
  QCOMPARE(boxes.boxes[2].text, Summary(3, mailbox));
  QCOMPARE(boxes.boxes[2].icon, MessageBox::Icon::kInformation);
  QVERIFY(!boxes.boxes[2].question);
  QCOMPARE(form.beeps, 2);
  QCOMPARE(form.Label6->text(),
           QStringLiteral("Exporting ") +
               QString::fromStdString(msg2mbx::test::ListingOrder(store.toStdString()).back()));
  const QByteArray written = ReadBytes(mailbox);
  QCOMPARE(written, MboxrdForm(store, run.scratch.Path("cli.mbx")));
  const QString fault = RealReadersFindFault(store, mailbox);
  QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void Unit1MboxrdOfferTest::aCleanStoreGetsNoSecondBox() {
  // The sample store: every file one message in each of the programs, the Part's one box.
  Scratch scratch;
  const QString store = scratch.Path("store");
  msg2mbx::test::CopyFolder(kSamples + QStringLiteral("/store"), store);
  const QString mailbox = scratch.Path("out.mbx");
  BeepCountingForm form;
  form.edMsgDir->setText(store);
  form.edMBXName->setText(mailbox);
  InterceptedBoxes boxes;
  MessageBox::SetAnswer(true);
  form.sbtStartClick();
  MessageBox::SetAnswer(false);
  QCOMPARE(boxes.boxes.size(), 1);
  QCOMPARE(boxes.boxes[0].text, Summary(4, mailbox));
  QCOMPARE(form.beeps, 1);
  QCOMPARE(ReadBytes(mailbox), msg2mbx::test::ExpectedSampleMailbox(store));
}

void Unit1MboxrdOfferTest::aFailedRewriteIsReportedAsAnyFailure() {
  const OfferRun run;
  const QString& store = run.store;
  const QString& mailbox = run.mailbox;
  BeepCountingForm form;
  QVERIFY(run.Show(form));
  // While the question is up, a folder takes the mailbox's place: the rewrite cannot create it,
  // whoever runs the test.
  bool replaced = false;
  InterceptedBoxes boxes([&](const MessageBox::Box& box) {
    if (!box.question || replaced) return;
    replaced = true;
    QFile::remove(mailbox);
    QDir().mkdir(mailbox);
  });
  MessageBox::SetAnswer(true);
  form.sbtStartClick();
  MessageBox::SetAnswer(false);
  QCOMPARE(boxes.boxes.size(), 3);
  QVERIFY(boxes.boxes[1].question);
  QCOMPARE(boxes.boxes[2].icon, MessageBox::Icon::kCritical);
  QCOMPARE(boxes.boxes[2].caption, ApplicationTitle());
  QVERIFY2(!boxes.boxes[2].text.isEmpty(), "no text in the error report");
  QCOMPARE(form.beeps, 1);  // no beep and no summary after a failure

  // The window stays usable: Start again, with the mailbox's place free, exports and asks again.
  QVERIFY(QDir().rmdir(mailbox));
  QVERIFY(form.isEnabled());
  QCOMPARE(form.edMBXName->text(), mailbox);
  form.sbtStartClick();
  QCOMPARE(boxes.boxes.size(), 5);
  QCOMPARE(boxes.boxes[3].text, Summary(3, mailbox));
  QVERIFY(boxes.boxes[4].question);
  QCOMPARE(ReadBytes(mailbox), DefaultForm(store));
}

void Unit1MboxrdOfferTest::realQuestionBoxAnswersWithEnterAndEsc_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("rewritten");
  QTest::newRow("Enter: Yes") << int(Qt::Key_Return) << true;
  QTest::newRow("Esc: No") << int(Qt::Key_Escape) << false;
}

void Unit1MboxrdOfferTest::realQuestionBoxAnswersWithEnterAndEsc() {
  QFETCH(int, key);
  QFETCH(bool, rewritten);
  const OfferRun run;
  const QString& store = run.store;
  const QString& mailbox = run.mailbox;
  TForm1 form;
  QVERIFY(run.Show(form));

  // The boxes come one after another: each watch starts when the box before it is closed.
  SeenBox summary;
  SeenBox question;
  SeenBox secondSummary;
  CloseNextModalBox(Qt::Key_Return, &summary, 5000, [&] {
    CloseNextModalBox(static_cast<Qt::Key>(key), &question, 5000, [&] {
      if (rewritten) CloseNextModalBox(Qt::Key_Return, &secondSummary);
    });
  });
  form.sbtStartClick();
  QVERIFY(summary.seen && summary.closedByKey);
  QCOMPARE(summary.caption, QStringLiteral("Information"));
  QVERIFY(question.seen);
  QVERIFY(question.closedByKey);
  QCOMPARE(question.caption, QStringLiteral("Warning"));
  QCOMPARE(question.icon, QMessageBox::Warning);
  QCOMPARE(question.buttons, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
  QCOMPARE(question.modality, Qt::ApplicationModal);
  QCOMPARE(question.textFormat, Qt::PlainText);
  QVERIFY(question.text.startsWith(QStringLiteral("Thunderbird will show no message")));
  QCOMPARE(secondSummary.seen, rewritten);
  QCOMPARE(ReadBytes(mailbox),
           rewritten ? MboxrdForm(store, run.scratch.Path("cli.mbx")) : DefaultForm(store));
}

QTEST_MAIN(Unit1MboxrdOfferTest)
#include "unit1_mboxrd_offer_test.moc"
