// The server's own CA and certificate: made once, kept while they fit, made again when they do not.
#include "server/tls_identity.h"

#include <QDir>
#include <QFile>
#include <QSslCertificateExtension>
#include <QTemporaryDir>
#include <QTest>

using lintor::server::TlsIdentity;

namespace {

// A file that cannot be opened gives the same empty result as an empty file. A certificate parsed
// from it is null, so the comparison in the test fails instead of passing unnoticed.
QByteArray read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content. The file is closed when the helper returns, so the next ensure()
// reads complete data. A failed QVERIFY marks the test as failed but leaves only this helper, not
// its caller.
void write(const QString &path, const QByteArray &data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

} // namespace

class TestTlsIdentity : public QObject {
    Q_OBJECT
private slots:
    void first_start_makes_private_files();
    void later_starts_data();
    void later_starts();
    void names_are_checked_data();
    void names_are_checked();
};

// The "tls" folder does not exist yet, so ensure() has to make it along with the CA and the
// certificate.
void TestTlsIdentity::first_start_makes_private_files() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("tls"));
    QString error;
    const std::optional<TlsIdentity> identity =
        TlsIdentity::ensure(folder, {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}, &error);
    QVERIFY2(identity, qPrintable(error));
    QVERIFY(identity->made_ca());
    QVERIFY(identity->made_certificate());
    QCOMPARE(identity->ca_certificate_path(), QDir(folder).filePath(QStringLiteral("ca.pem")));
    // The file on disk must hold the very certificate the object reports, since that file is what
    // gets handed to clients.
    QCOMPARE(QSslCertificate(read(identity->ca_certificate_path())), identity->ca_certificate());

    const auto owner_only = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    for (const char *key : {"ca.key", "server.key"}) {
        const QFileDevice::Permissions permissions = QFile::permissions(QDir(folder).filePath(key));
        // On Unix, Qt reports the rights of the current user in addition to those of the owner.
        // Those extra bits are masked out so that exactly owner read and write remain, mode 0600.
        QCOMPARE(permissions & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), owner_only);
    }
    // None of these three bits may be set, so the mask must come out empty: group and others
    // cannot list the folder, and others cannot enter it.
    QCOMPARE(QFile::permissions(folder) &
                 (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    // No temporary file is left next to the identity.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 4);

    const QSslCertificate leaf = identity->certificate();
    const auto names = leaf.subjectAlternativeNames();
    // The address has to be entered as an IP entry and the host name as a DNS entry, because TLS
    // clients match an address against IP entries.
    QCOMPARE(names.values(QSsl::IpAddressEntry), QStringList{QStringLiteral("127.0.0.1")});
    QCOMPARE(names.values(QSsl::DnsEntry), QStringList{QStringLiteral("localhost")});
    QCOMPARE(leaf.issuerDisplayName(), identity->ca_certificate().subjectDisplayName());
    QVERIFY(leaf.expiryDate() > QDateTime::currentDateTimeUtc().addDays(300));
    QVERIFY(!identity->server_configuration().privateKey().isNull());
    QCOMPARE(identity->server_configuration().localCertificateChain().size(), 2);
}

// An empty change leaves the files alone; otherwise it names the file to spoil, or "foreign" for a
// swapped pair. A new CA goes with a new certificate in each row, since the old certificate was
// signed by the old CA. The reverse does not hold: a certificate can be renewed under the same CA.
void TestTlsIdentity::later_starts_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("days_later");
    QTest::addColumn<bool>("new_ca");
    QTest::addColumn<bool>("new_certificate");

    const QStringList same{QStringLiteral("127.0.0.1")};
    QTest::newRow("nothing changed") << "" << same << 0 << false << false;
    QTest::newRow("another address") << "" << QStringList{QStringLiteral("192.168.1.20")} << 0 << false
                                     << true;
    // The old certificate covers the first name but not the second, so a partial match is not
    // enough to keep it.
    QTest::newRow("a name added") << ""
                                  << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("pets.lan")} << 0
                                  << false << true;
    // The certificate is replaced before it runs out, while the CA, which lasts far longer, is
    // kept so that clients already trusting it need no change.
    QTest::newRow("certificate near its end") << "" << same << 340 << false << true;
    QTest::newRow("certificate expired") << "" << same << 400 << false << true;
    QTest::newRow("certificate unreadable") << "server.pem" << same << 0 << false << true;
    QTest::newRow("certificate key unreadable") << "server.key" << same << 0 << false << true;
    QTest::newRow("certificate of another CA") << "foreign" << same << 0 << false << true;
    QTest::newRow("CA key unreadable") << "ca.key" << same << 0 << true << true;
    QTest::newRow("CA file unreadable") << "ca.pem" << same << 0 << true << true;
    // 3550 days on, the CA itself has to be replaced, and the certificate with it.
    QTest::newRow("CA near its end") << "" << same << 3650 - 100 << true << true;
}

// Starts three times on one folder: the first makes the files, the second runs after the row's
// change and must renew just what the row says, and the third must find nothing to do.
void TestTlsIdentity::later_starts() {
    QFETCH(QString, change);
    QFETCH(QStringList, names);
    QFETCH(int, days_later);
    QFETCH(bool, new_ca);
    QFETCH(bool, new_certificate);

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("tls"));
    const std::optional<TlsIdentity> first = TlsIdentity::ensure(folder, {QStringLiteral("127.0.0.1")});
    QVERIFY(first);
    if (change == QLatin1String("foreign")) {
        // A certificate and key that check out on their own, signed by another data folder's CA.
        QTemporaryDir other;
        QVERIFY(TlsIdentity::ensure(other.path(), {QStringLiteral("127.0.0.1")}));
        // The certificate and key are copied as a pair. With only one of them replaced they would
        // not match each other, and the row would test that instead of the wrong issuer.
        write(QDir(folder).filePath(QStringLiteral("server.pem")),
              read(QDir(other.path()).filePath("server.pem")));
        write(QDir(folder).filePath(QStringLiteral("server.key")),
              read(QDir(other.path()).filePath("server.key")));
    } else if (!change.isEmpty()) {
        // The same broken PEM text is used for certificates and keys: a header line, a body that
        // does not decode and no end line.
        write(QDir(folder).filePath(change), "-----BEGIN CERTIFICATE-----\nnot base64 at all\n");
    }
    // The time is handed to ensure() as an argument, so a row can look 400 days ahead without
    // touching the system clock.
    const QDateTime when = QDateTime::currentDateTimeUtc().addDays(days_later);
    QString error;
    const std::optional<TlsIdentity> second = TlsIdentity::ensure(folder, names, &error, when);
    QVERIFY2(second, qPrintable(error));
    QCOMPARE(second->made_ca(), new_ca);
    QCOMPARE(second->made_certificate(), new_certificate);
    // The flags alone could be wrong, so they are also checked against whether the certificates
    // really differ.
    QCOMPARE(second->ca_certificate() != first->ca_certificate(), new_ca);
    QCOMPARE(second->certificate() != first->certificate(), new_certificate);
    QCOMPARE(second->certificate().issuerDisplayName(), second->ca_certificate().subjectDisplayName());
    // What was made is what the next start finds and keeps.
    const std::optional<TlsIdentity> third = TlsIdentity::ensure(folder, names, &error, when);
    QVERIFY(third);
    // The third start uses the same moved time, so a replacement must be valid from there. One
    // dated by the real clock would have expired already in the 400-day row and be made yet again.
    QVERIFY(!third->made_ca());
    QVERIFY(!third->made_certificate());
    QCOMPARE(third->certificate(), second->certificate());
}

void TestTlsIdentity::names_are_checked_data() {
    QTest::addColumn<QStringList>("names");
    QTest::newRow("none") << QStringList{};
    QTest::newRow("empty") << QStringList{QString()};
    QTest::newRow("blank inside") << QStringList{QStringLiteral("my host")};
    // In a comma-separated list of names this single string would turn into two entries, adding an
    // address nobody asked for.
    QTest::newRow("a second entry smuggled in") << QStringList{QStringLiteral("a.lan,IP:10.0.0.1")};
    QTest::newRow("a new line") << QStringList{QStringLiteral("a.lan\nb.lan")};
    QTest::newRow("with a port") << QStringList{QStringLiteral("127.0.0.1:8443")};
}

// Unsuitable names are refused with an explanation and before a CA is written, so a failed start
// leaves no ca.pem behind for a later one to pick up.
void TestTlsIdentity::names_are_checked() {
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    QString error;
    QVERIFY(!TlsIdentity::ensure(dir.filePath(QStringLiteral("tls")), names, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("tls/ca.pem"))));
}

QTEST_GUILESS_MAIN(TestTlsIdentity)
#include "tst_server_tls_identity.moc"
