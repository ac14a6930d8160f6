#pragma once

// Helpers shared by the window's tests: message boxes seen instead of shown, real modal boxes
// closed by a timer, whole files as QByteArray, the sample store's mailbox.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "message_box.h"

class QWidget;

namespace msg2mbx::test {

// While it lives, every message box is recorded in `boxes` (and handed to `onBox` first, when
// given) instead of being shown.
class InterceptedBoxes {
 public:
  explicit InterceptedBoxes(std::function<void(const MessageBox::Box&)> onBox = {});
  ~InterceptedBoxes();
  InterceptedBoxes(const InterceptedBoxes&) = delete;
  InterceptedBoxes& operator=(const InterceptedBoxes&) = delete;

  QList<MessageBox::Box> boxes;
};

// What a real modal message box showed.
struct SeenBox {
  bool seen = false;
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;  // their texts, without "&"
  Qt::WindowModality modality = Qt::NonModal;
  Qt::TextFormat textFormat = Qt::AutoText;
  bool closedByKey = false;  // the key closed it (else it was closed by force)
  QString shownText;         // as the box shows it, with the breaks it allows in long names
  QSize size;
  int screenWidth = 0;  // of the screen's available area
  QRect textRect;       // the text's label, in the box
  int textLines = 0;    // how many lines the label is high
  QRect buttonRect;     // the first button, in the box
  QImage image;         // the box as shown
};

// Watches for the next modal message box; when it shows, records it in `seen` and presses `key`
// on it. A box that the key does not close is closed by force a second later, and the watch ends
// after `timeoutMs` without a box, so a test never hangs on one. `then`, when given, runs once the
// key has been pressed: a watch for the box after it, say.
void CloseNextModalBox(Qt::Key key, SeenBox* seen, int timeoutMs = 5000,
                       std::function<void()> then = {});

// Stands in for the browser while it lives: the desktop hands it every http and https address
// it is asked to open, in `opened`.
class BrowserStandIn : public QObject {
  Q_OBJECT

 public:
  BrowserStandIn();
  ~BrowserStandIn() override;

  QList<QUrl> opened;

 public slots:
  void Open(const QUrl& address) { opened << address; }
};

QByteArray ReadBytes(const QString& path);  // empty when the file cannot be read
void WriteBytes(const QString& path, const QByteArray& bytes);
// Copies every file of the folder `from` into the folder `to`, which is made.
void CopyFolder(const QString& from, const QString& to);

// Shows the window and makes it the active one; false when it does not get there in time.
bool ShowAndActivate(QWidget& window);

// The message files of a folder in the order the export takes them.
QStringList ListingOrder(const QString& folder);
// What a copy of the sample store in `folder` gives in the mailbox.
QByteArray ExpectedSampleMailbox(const QString& folder);

}  // namespace msg2mbx::test
