/*
 * Pins down which addresses the update code accepts and which it refuses, and for which addresses
 * the environment's proxy settings count. Qt Test runs each slot once per row of the slot with the
 * same name plus _data, so a new case is a new row. The two validators signal refusal by throwing,
 * and failure_of turns that into a text, which lets accepted and refused rows share one
 * comparison: an empty expected text means the address passes.
 */
#include "updates/update_error.h"
#include "updates/update_url.h"

#include <QtTest>

using namespace lintor;

namespace {

// The message the check throws, or empty when it passes.
template <typename Check> QString failure_of(Check check) {
    // Only UpdateError becomes a text; another exception type leaves this helper uncaught. An
    // empty result is read as acceptance, so a refusal has to carry a message.
    try {
        check();
        return {};
    } catch (const UpdateError &error) {
        return error.message();
    }
}

// The rows compare these texts whole, so a change of wording in the checks has to be repeated
// here.
const QString INVALID = QStringLiteral("更新地址无效");
const QString NOT_HTTPS = QStringLiteral("更新必须通过 HTTPS 下载");
const QString OTHER_ORIGIN = QStringLiteral("更新地址必须与官网来源一致");
const QString OUTSIDE = QStringLiteral("COS 更新地址不在受信任的安装包目录");

} // namespace

// Where an installer may come from is the whole of the update's safety: the digest only proves
// the file is the one the manifest named.
class TestUpdateUrl : public QObject {
    Q_OBJECT

private slots:
    void validate_update_url_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("origin"); // empty: none
        QTest::addColumn<QString>("failure");

        QTest::newRow("https") << "https://kezu.example/downloads/a.exe"
                               << ""
                               << "";
        QTest::newRow("plain http elsewhere") << "http://kezu.example/a.exe"
                                              << "" << NOT_HTTPS;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:14173/a.exe"
                                           << ""
                                           << "";
        QTest::newRow("http to localhost") << "http://localhost:14173/a.exe"
                                           << ""
                                           << "";
        QTest::newRow("http to ::1") << "http://[::1]:14173/a.exe"
                                     << ""
                                     << "";
        QTest::newRow("http to another loopback address") << "http://127.0.0.2/a.exe"
                                                          << "" << NOT_HTTPS;
        QTest::newRow("ftp") << "ftp://kezu.example/a.exe"
                             << "" << NOT_HTTPS;
        QTest::newRow("user name") << "https://user@kezu.example/a.exe"
                                   << "" << INVALID;
        // The user name is empty here, so the password has to be refused on its own account.
        QTest::newRow("password") << "https://:secret@kezu.example/a.exe"
                                  << "" << INVALID;
        QTest::newRow("no host") << "https:///a.exe"
                                 << "" << INVALID;
        // There is neither a scheme nor a host, yet the expected text is INVALID and not
        // NOT_HTTPS: an unusable address is reported before its scheme is judged.
        QTest::newRow("relative") << "a.exe"
                                  << "" << INVALID;
        QTest::newRow("port that does not parse") << "https://kezu.example:abc/a.exe"
                                                  << "" << INVALID;
        // The origin is the address of the manifest, whose path differs from the installer's:
        // scheme, host and port have to agree, the path does not.
        QTest::newRow("same origin") << "https://kezu.example/b.exe"
                                     << "https://kezu.example/latest.json"
                                     << "";
        QTest::newRow("other host") << "https://evil.example/b.exe"
                                    << "https://kezu.example/latest.json" << OTHER_ORIGIN;
        QTest::newRow("other port") << "https://kezu.example:8443/b.exe"
                                    << "https://kezu.example/latest.json" << OTHER_ORIGIN;
        // QUrl reports port 443 when it is written out and -1 when it is absent, and the two count
        // as different origins here. The COS check below treats them as equal.
        QTest::newRow("explicit 443 is not an absent port")
            << "https://kezu.example:443/b.exe"
            << "https://kezu.example/latest.json" << OTHER_ORIGIN;
        QTest::newRow("other scheme") << "http://127.0.0.1/b.exe"
                                      << "https://127.0.0.1/latest.json" << OTHER_ORIGIN;
    }
    void validate_update_url() {
        QFETCH(QString, url);
        QFETCH(QString, origin);
        QFETCH(QString, failure);
        // An empty column becomes nullopt, so the check runs without an origin and not with an
        // empty QUrl as one.
        const std::optional<QUrl> given = origin.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(origin));
        // The namespace is spelled out because the bare name would find this slot, which takes no
        // arguments.
        QCOMPARE(failure_of([&] { lintor::validate_update_url(QUrl(url), given); }), failure);
    }

    void validate_cos_update_url_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("trusted");
        QTest::addColumn<QString>("failure");

        const QString host = QStringLiteral("cos.example");
        QTest::newRow("windows installer")
            << "https://cos.example/downloads/Lintor-Setup-1.2.0.exe" << host << "";
        QTest::newRow("debian package")
            << "https://cos.example/downloads/lintor_1.2.0_amd64.deb" << host << "";
        QTest::newRow("mac archive") << "https://cos.example/downloads/Lintor-1.2.0.zip" << host << "";
        QTest::newRow("disk image") << "https://cos.example/downloads/Lintor-1.2.0.dmg" << host << "";
        // Port 443 and no port are the same here, whether it is the address or the trusted host in
        // the next row that writes it out.
        QTest::newRow("explicit 443") << "https://cos.example:443/downloads/a.exe" << host << "";
        QTest::newRow("trusted host written with 443") << "https://cos.example/downloads/a.exe"
                                                       << "cos.example:443"
                                                       << "";
        // QUrl lowers the host of the address itself, but the trusted host is plain text, so the
        // check has to ignore its case.
        QTest::newRow("host in capitals") << "https://COS.example/downloads/a.exe"
                                          << "Cos.Example"
                                          << "";
        QTest::newRow("other port") << "https://cos.example:8443/downloads/a.exe" << host << OUTSIDE;
        QTest::newRow("trusted host on another port") << "https://cos.example/downloads/a.exe"
                                                      << "cos.example:8443" << OUTSIDE;
        QTest::newRow("other host") << "https://cdn.example/downloads/a.exe" << host << OUTSIDE;
        QTest::newRow("sub-domain") << "https://x.cos.example/downloads/a.exe" << host << OUTSIDE;
        // An empty trusted host must match nothing, not everything.
        QTest::newRow("nothing trusted") << "https://cos.example/downloads/a.exe"
                                         << "" << OUTSIDE;
        QTest::newRow("other folder") << "https://cos.example/uploads/a.exe" << host << OUTSIDE;
        QTest::newRow("nested folder") << "https://cos.example/downloads/x/a.exe" << host << OUTSIDE;
        // Once resolved, this path is /a.exe, outside the folder, although the raw text starts
        // with /downloads/.
        QTest::newRow("climbing out") << "https://cos.example/downloads/../a.exe" << host << OUTSIDE;
        // %2F stands for a slash: decoded, this is the nested folder of the row above the last
        // one.
        QTest::newRow("encoded slash") << "https://cos.example/downloads/x%2Fa.exe" << host << OUTSIDE;
        QTest::newRow("other kind of file") << "https://cos.example/downloads/a.msi" << host << OUTSIDE;
        // File endings are matched with their case, unlike host names.
        QTest::newRow("kind in capitals") << "https://cos.example/downloads/a.EXE" << host << OUTSIDE;
        QTest::newRow("no name") << "https://cos.example/downloads/.exe" << host << OUTSIDE;
        // The host is the trusted one and the general check lets loopback HTTP pass, but that
        // exception does not extend to COS addresses.
        QTest::newRow("loopback http") << "http://127.0.0.1/downloads/a.exe"
                                       << "127.0.0.1" << OUTSIDE;
        // Host, folder and ending are all in order, so the scheme alone decides, with the same
        // text as in the general check.
        QTest::newRow("plain http") << "http://cos.example/downloads/a.exe" << host << NOT_HTTPS;
        QTest::newRow("user name") << "https://u@cos.example/downloads/a.exe" << host << INVALID;
    }
    void validate_cos_update_url() {
        QFETCH(QString, url);
        QFETCH(QString, trusted);
        QFETCH(QString, failure);
        QCOMPARE(failure_of([&] { lintor::validate_cos_update_url(QUrl(url), trusted); }), failure);
    }

    void trust_environment_proxy_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");

        QTest::newRow("host name") << "https://kezu.example/a" << true;
        QTest::newRow("public IPv4") << "https://203.0.113.5/a" << true;
        QTest::newRow("public IPv6") << "https://[2001:db8::1]/a" << true;
        QTest::newRow("localhost") << "http://localhost:8000/a" << false;
        QTest::newRow("localhost in capitals") << "http://LocalHost:8000/a" << false;
        QTest::newRow("127.0.0.1") << "http://127.0.0.1:8000/a" << false;
        QTest::newRow("other loopback IPv4") << "http://127.8.9.10/a" << false;
        QTest::newRow("::1") << "http://[::1]:8000/a" << false;
        QTest::newRow("no host") << "file:///tmp/a" << false;
    }
    void trust_environment_proxy() {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        QCOMPARE(lintor::trust_environment_proxy(QUrl(url)), trusted);
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display. The .moc include
// after it is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestUpdateUrl)
#include "tst_update_url.moc"
