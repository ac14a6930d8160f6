/*
 * Checks that each WebLink, one row per value, maps to a valid address equal to the expected one,
 * and that opening it hands exactly that address to m_recorder; a last test requires the two
 * links' addresses to differ.
 */
#include "web_links.h"

#include <QtTest>

#include "expected_web_addresses.h"
#include "ui_test_support.h"

using msg2mbx::WebLink;

Q_DECLARE_METATYPE(WebLink)

class WebLinksTest : public QObject {
  Q_OBJECT

 private slots:
  // Empties the recorded addresses before every test function, so each row's comparison sees only
  // its own open.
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
    QCOMPARE(m_recorder.opened, QList<QUrl>{QUrl(address)});
  }

  void linksAreDistinct() {
    QVERIFY(msg2mbx::WebLinkAddress(WebLink::kMakerSite) !=
            msg2mbx::WebLinkAddress(WebLink::kReaderDownload));
  }

 private:
  msg2mbx::test::BrowserStandIn m_recorder;
};

QTEST_MAIN(WebLinksTest)
#include "web_links_test.moc"
