/*
 * Helpers for the window's UI tests, with message-box interception, a watch that presses a key on
 * the next real modal box, a URL handler that collects addresses, and file and sample-store
 * utilities. InterceptedBoxes installs a MessageBox interceptor for its lifetime and clears it on
 * destruction. CloseNextModalBox polls from the event loop, which a modal box's own loop keeps
 * running, records the box into a SeenBox, then presses the key. The remaining functions wrap file
 * I/O or convert the std::string helpers' results to Qt types.
 */
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <utility>

#include "test_support.h"

namespace msg2mbx::test {

InterceptedBoxes::InterceptedBoxes(std::function<void(const MessageBox::Box&)> onBox) {
  // The lambda captures this, so the object must not be copied (copying is deleted). onBox runs
  // before the append, so inside onBox `boxes` does not yet hold the current box.
  MessageBox::SetInterceptor([this, onBox = std::move(onBox)](const MessageBox::Box& box) {
    if (onBox) onBox(box);
    boxes.append(box);
  });
}

InterceptedBoxes::~InterceptedBoxes() { MessageBox::SetInterceptor({}); }

void CloseNextModalBox(Qt::Key key, SeenBox* seen, int timeoutMs, std::function<void()> then) {
  auto* watch = new QTimer(qApp);
  watch->setInterval(10);
  // Shared because the lambda captures by copy, yet every call must read the same start time.
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(watch, &QTimer::timeout, watch, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
      // On timeout the watch ends and `seen->seen` stays false.
      if (started->elapsed() > timeoutMs) watch->deleteLater();
      return;
    }
    // Stopped first, so a box the key does not close is never recorded twice.
    watch->stop();
    watch->deleteLater();
    seen->seen = true;
    seen->caption = box->windowTitle();
    // Without the breaks the box allows inside long names, which are for display only.
    seen->text = box->text().remove(QChar(0x200B));
    seen->shownText = box->text();
    seen->size = box->size();
    seen->screenWidth = box->screen()->availableGeometry().width();
    if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
      seen->textRect = QRect(label->mapTo(box, QPoint(0, 0)), label->size());
      // Whole lines only: a label 45 pixels high with 15-pixel line spacing gives 3.
      seen->textLines = label->height() / label->fontMetrics().lineSpacing();
    }
    if (!box->buttons().isEmpty()) {
      const QAbstractButton* button = box->buttons().first();
      seen->buttonRect = QRect(button->mapTo(box, QPoint(0, 0)), button->size());
    }
    seen->image = box->grab().toImage();
    seen->icon = box->icon();
    for (QAbstractButton* button : box->buttons()) {
      seen->buttons.append(button->text().remove(QLatin1Char('&')));
    }
    seen->modality = box->windowModality();
    seen->textFormat = box->textFormat();
    // The key press may close and delete the box, so later access goes through a guarded pointer.
    QPointer<QMessageBox> guarded(box);
    QTest::keyClick(box, key);
    seen->closedByKey = guarded.isNull() || !guarded->isVisible();
    if (!seen->closedByKey) {
      // Forced close one second later, with result 0.
      QTimer::singleShot(1000, qApp, [guarded] {
        if (guarded) guarded->done(0);
      });
    }
    if (then) then();
  });
  watch->start();
}

BrowserStandIn::BrowserStandIn() {
  // The slot is found by name, so Open must stay a slot.
  QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
  QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
}

BrowserStandIn::~BrowserStandIn() {
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  // An unreadable file looks the same as an empty one.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A short write throws, like a failed open.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

void CopyFolder(const QString& from, const QString& to) {
  if (!QDir().mkpath(to)) throw std::runtime_error("cannot make " + to.toStdString());
  const QDir source(from);
  // Files only; subfolders are neither copied nor entered.
  for (const QString& name : source.entryList(QDir::Files)) {
    WriteBytes(to + QLatin1Char('/') + name, ReadBytes(source.filePath(name)));
  }
}

bool ShowAndActivate(QWidget& window) {
  window.show();
  window.activateWindow();
  // Activation is awaited only when the window was exposed.
  return QTest::qWaitForWindowExposed(&window) && QTest::qWaitForWindowActive(&window);
}

QStringList ListingOrder(const QString& folder) {
  QStringList names;
  for (const std::string& name : test::ListingOrder(folder.toStdString())) {
    names.append(QString::fromStdString(name));
  }
  return names;
}

QByteArray ExpectedSampleMailbox(const QString& folder) {
  return QByteArray::fromStdString(
      test::ExpectedSampleMailbox(MSG2MBX_SAMPLES, folder.toStdString()));
}

}  // namespace msg2mbx::test
