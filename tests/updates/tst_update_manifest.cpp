/*
 * Calls fetch_release against a single loopback server and checks that the reply ends in a release
 * or in the expected user-facing text. The server's handler, answer(), picks the reply by the last
 * part of the requested path, so a test chooses a situation simply by the file name it passes to
 * address(). Failures of the transfer or of JSON parsing carry a common prefix, while a parsed
 * manifest that is then refused shows its own text.
 */
#include "download_fixture.h"
#include "loopback_http_server.h"
#include "updates/update_error.h"
#include "updates/update_manifest.h"

#include <QtTest>

using namespace lintor;
using lintor::test::LoopbackHttpServer;
using lintor::test::LoopbackReply;
using lintor::test::LoopbackRequest;

namespace {

// The digest is 64 hexadecimal digits, the length of a SHA-256, and the download address is
// relative, so it resolves against whatever address the server has.
const QByteArray MANIFEST = R"({"version": "1.2.0", "download_url": "lintor_1.2.0_amd64.deb",
    "sha256": ")" + QByteArray(64, 'b') +
                            R"(", "size": 2048, "release_notes": ["faster"]})";

// Matches the end of the path, so the folder in front does not matter. A path that matches no
// branch gets a default-constructed LoopbackReply.
LoopbackReply answer(const LoopbackRequest &request) {
    LoopbackReply reply;
    const QByteArray path = request.target;
    if (path.endsWith("/latest-linux.json")) {
        reply.body = MANIFEST;
    } else if (path.endsWith("/missing.json")) {
        reply.status = 404;
        reply.body = "{}";
    } else if (path.endsWith("/moved.json")) {
        reply.status = 302;
        reply.headers = {{"Location", "latest-linux.json"}};
    } else if (path.endsWith("/page.json")) {
        reply.body = "<html>maintenance</html>";
    } else if (path.endsWith("/list.json")) {
        reply.body = "[1, 2, 3]";
    } else if (path.endsWith("/deep.json")) {
        // The brackets are balanced, so the text is well-formed JSON; it is the nesting of 100000
        // levels that has to be refused, which a parser recursing without a limit could answer by
        // exhausting the stack.
        reply.body = QByteArray(100000, '[') + QByteArray(100000, ']');
    } else if (path.endsWith("/huge.json")) {
        // The padding alone is MAX_MANIFEST_BYTES long, so with the text around it the body is
        // certain to exceed the limit.
        reply.body = "{\"version\": \"1.2.0\", \"pad\": \"" + QByteArray(MAX_MANIFEST_BYTES, 'x') + "\"}";
    } else if (path.endsWith("/silent.json")) {
        reply.hang = true;
    } else if (path.endsWith("/hostile.json")) {
        reply.body = R"({"version": "1.2.0", "download_url": "https://evil.example/a.deb"})";
    }
    return reply;
}

} // namespace

// The manifest is fetched over the network on a timer: any answer ends in a release or in one of
// the texts a manual check shows, within the time-out, and never follows the server elsewhere.
class TestUpdateManifest : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackHttpServer> m_server;

    QUrl address(const char *name) const {
        return QUrl(m_server->url() + QStringLiteral("/downloads/") + QLatin1String(name));
    }

private slots:
    void initTestCase() {
        test::forget_environment_proxies();
        m_server = std::make_unique<LoopbackHttpServer>(&answer);
    }

    void a_manifest_becomes_a_release() {
        const UpdateRelease release =
            fetch_release(address("latest-linux.json"), QStringLiteral("cos.example"));
        QCOMPARE(release.version(), QStringLiteral("1.2.0"));
        QCOMPARE(release.download_url(), address("lintor_1.2.0_amd64.deb"));
        QCOMPARE(release.size(), 2048);
        QCOMPARE(release.release_notes(), QStringList{QStringLiteral("faster")});
    }

    void failures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure");
        QTest::newRow("not found") << "missing.json"
                                   << QStringLiteral("无法获取版本信息：服务器返回 HTTP 404");
        // The redirect points to the valid manifest, so following it would succeed and leave the
        // message empty.
        QTest::newRow("redirect not followed")
            << "moved.json" << QStringLiteral("无法获取版本信息：服务器返回 HTTP 302");
        QTest::newRow("not JSON") << "page.json"
                                  << QStringLiteral("无法获取版本信息：版本信息不是有效的 JSON");
        QTest::newRow("nested too deep")
            << "deep.json" << QStringLiteral("无法获取版本信息：版本信息不是有效的 JSON");
        QTest::newRow("over the limit") << "huge.json" << QStringLiteral("无法获取版本信息：版本信息过大");
        // The array is valid JSON and gets past the parser, hence a text without the prefix used
        // by the rows above.
        QTest::newRow("no object") << "list.json" << QStringLiteral("版本信息格式错误");
        QTest::newRow("installer elsewhere")
            << "hostile.json" << QStringLiteral("更新地址必须与官网来源一致");
        QTest::newRow("silent server") << "silent.json" << QStringLiteral("无法获取版本信息：网络超时");
    }
    void failures() {
        QFETCH(QString, name);
        QFETCH(QString, failure);
        // Stays empty when nothing is thrown, so a manifest accepted by mistake appears as a
        // mismatch with the expected text.
        QString message;
        try {
            // Half a second bounds the row whose server stays silent.
            fetch_release(address(name.toUtf8().constData()), QStringLiteral("cos.example"),
                          std::chrono::milliseconds(500));
        } catch (const UpdateError &error) {
            message = error.message();
        }
        QCOMPARE(message, failure);
    }

    void an_unsafe_manifest_address_is_never_asked() {
        const qsizetype before = m_server->requests().size();
        QString message;
        try {
            fetch_release(QUrl(QStringLiteral("http://kezu.example/downloads/latest-linux.json")), {});
        } catch (const UpdateError &error) {
            message = error.message();
        }
        // The text lacks the prefix of a failed fetch: the address is refused for its scheme,
        // before a connection could fail.
        QCOMPARE(message, QStringLiteral("更新必须通过 HTTPS 下载"));
        QCOMPARE(m_server->requests().size(), before);
    }
};

// Runs the tests under a QCoreApplication; the .moc include below is required by the Q_OBJECT
// class in this source file.
QTEST_GUILESS_MAIN(TestUpdateManifest)
#include "tst_update_manifest.moc"
