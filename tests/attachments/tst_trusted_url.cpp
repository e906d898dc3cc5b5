/*
 * Tests which attachment addresses trusted_url accepts for a given storage host, and how that host
 * setting is read. Each row of addresses_data holds an address, a host and the expected verdict,
 * and Qt Test runs addresses once per row. Acceptance means the address comes back unchanged;
 * refusal means an ApiError with one fixed text. host_setting works on an environment variable
 * shared by the whole process, so it clears that variable before its first check and again at its
 * end.
 */
#include "attachments/attachment_texts.h"
#include "attachments/trusted_url.h"
#include "common/client_config.h"
#include "net/api_error.h"

#include <QtTest>

using namespace lintor;

class TestTrustedUrl : public QObject {
    Q_OBJECT

private slots:
    void addresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("trusted");

        const QString host = QStringLiteral("files.example.com");
        const QString local = QStringLiteral("127.0.0.1:8443");
        QTest::newRow("the storage host")
            << "https://files.example.com/attachments/a/b?sig=1" << host << true;
        QTest::newRow("self-hosted with its port") << "https://127.0.0.1:8443/attachments/x" << local << true;
        QTest::newRow("plain http") << "http://files.example.com/attachments/a" << host << false;
        QTest::newRow("another host") << "https://evil.example.com/attachments/a" << host << false;
        QTest::newRow("a suffix of the host") << "https://xfiles.example.com/attachments/a" << host << false;
        QTest::newRow("the host as a subdomain")
            << "https://files.example.com.evil.net/attachments/a" << host << false;
        QTest::newRow("a port the setting lacks")
            << "https://files.example.com:444/attachments/a" << host << false;
        QTest::newRow("the default port written")
            << "https://files.example.com:443/attachments/a" << host << false;
        QTest::newRow("another port") << "https://127.0.0.1:8444/attachments/x" << local << false;
        QTest::newRow("no port where the setting has one")
            << "https://127.0.0.1/attachments/x" << local << false;
        QTest::newRow("a user name") << "https://user@files.example.com/attachments/a" << host << false;
        QTest::newRow("user and password") << "https://u:p@files.example.com/attachments/a" << host << false;
        QTest::newRow("outside the folder") << "https://files.example.com/api/me" << host << false;
        QTest::newRow("the folder without slash") << "https://files.example.com/attachments" << host << false;
        QTest::newRow("a look-alike folder") << "https://files.example.com/attachmentsx/a" << host << false;
        QTest::newRow("climbing out") << "https://files.example.com/attachments/../api/me" << host << false;
        // %2e%2e decodes to "..", so this path would resolve to /api although its text starts with
        // the required folder.
        QTest::newRow("climbing out, encoded")
            << "https://files.example.com/attachments/%2e%2e/api" << host << false;
        QTest::newRow("upper-case scheme") << "HTTPS://files.example.com/attachments/a" << host << false;
        QTest::newRow("upper-case host") << "https://FILES.example.com/attachments/a" << host << false;
        QTest::newRow("a line break") << "https://files.example.com/attachments/a\r\nX: y" << host << false;
        QTest::newRow("a backslash") << "https://files.example.com\\@evil.com/attachments/a" << host << false;
        QTest::newRow("empty") << QString() << host << false;
        QTest::newRow("no storage host set")
            << "https://files.example.com/attachments/a" << QString() << false;
        QTest::newRow("another scheme") << "ftp://files.example.com/attachments/a" << host << false;
    }
    void addresses() {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(bool, trusted);
        try {
            // For an untrusted row a normal return passes this line and then fails on the next;
            // the catch branch does the reverse, so neither wrong outcome goes unnoticed.
            QCOMPARE(trusted_url(url, host), url);
            QVERIFY2(trusted, "refused addresses throw");
        } catch (const ApiError &error) {
            QVERIFY2(!trusted, qPrintable(error.message()));
            QCOMPARE(error.message(), attachment_texts::STORAGE_ADDRESS_INVALID);
        }
    }

    void host_setting() {
        qunsetenv("LINTOR_ATTACHMENT_HOST");
        // Blanks around the packaged host are trimmed. A number and a missing key both read as an
        // empty host, for which an otherwise good address is refused.
        QCOMPARE(configured_attachment_host(Json{{"attachment_host", " files.example.com "}}),
                 QStringLiteral("files.example.com"));
        QCOMPARE(configured_attachment_host(Json{{"attachment_host", 8443}}), QString());
        QCOMPARE(configured_attachment_host(Json::object()), QString());
        // The packaged value stays valid in the next check, so the result shows that the
        // environment wins over it.
        qputenv("LINTOR_ATTACHMENT_HOST", "127.0.0.1:8443");
        QCOMPARE(configured_attachment_host(Json{{"attachment_host", "files.example.com"}}),
                 QStringLiteral("127.0.0.1:8443"));
        qunsetenv("LINTOR_ATTACHMENT_HOST");
    }
};

QTEST_GUILESS_MAIN(TestTrustedUrl)
#include "tst_trusted_url.moc"
