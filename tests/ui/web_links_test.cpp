/*
 * Checks each WebLink's address against the expected one and checks that opening it reaches the
 * recorder. initTestCase registers the recorder as the desktop's handler for http and https, so
 * QDesktopServices hands it those addresses instead of a browser; cleanupTestCase removes both
 * registrations.
 */
#include "web_links.h"

#include <QDesktopServices>
#include <QtTest>

#include "expected_web_addresses.h"

using msg2mbx::WebLink;

Q_DECLARE_METATYPE(WebLink)

// Stands in for the browser: the desktop hands it every http and https address it is asked to
// open.
class AddressRecorder : public QObject {
  Q_OBJECT

 public slots:
  // Called by name: the string "Open" passed to setUrlHandler must match this slot's name.
  void Open(const QUrl& address) { opened << address; }

 public:
  QList<QUrl> opened;
};

class WebLinksTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_recorder, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_recorder, "Open");
  }
  void cleanupTestCase() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  }
  // Cleared before every test function, since the recorder lives as long as the test object.
  void init() { m_recorder.opened.clear(); }

  void opensTheLinksAddress_data() {
    QTest::addColumn<WebLink>("link");
    QTest::addColumn<QString>("address");
    QTest::newRow("maker's site") << WebLink::kMakerSite << QStringLiteral(kExpectedMakerSite);
    QTest::newRow("reader's download page")
        << WebLink::kReaderDownload << QStringLiteral(kExpectedReaderDownload);
  }

  void opensTheLinksAddress() {
    QFETCH(WebLink, link);
    QFETCH(QString, address);
    QVERIFY(msg2mbx::WebLinkAddress(link).isValid());
    QCOMPARE(msg2mbx::WebLinkAddress(link), QUrl(address));
    msg2mbx::OpenWebLink(link);
    // A list of exactly one address, so the row fails if the link opens twice or not at all.
    QCOMPARE(m_recorder.opened, QList<QUrl>{QUrl(address)});
  }

  void linksAreDistinct() {
    QVERIFY(msg2mbx::WebLinkAddress(WebLink::kMakerSite) !=
            msg2mbx::WebLinkAddress(WebLink::kReaderDownload));
  }

 private:
  AddressRecorder m_recorder;
};

QTEST_MAIN(WebLinksTest)
#include "web_links_test.moc"
