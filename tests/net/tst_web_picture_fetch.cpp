/*
 * Runs fetch_web_picture against loopback servers and checks the failure it names, the bytes it
 * returns and, where these can't tell the whole story, which requests arrived. Each row of answers
 * pairs a Behaviour, which the server's handler turns into a reply, with the expected result; the
 * handler runs while the fetch is still waiting and shares the row's stop source. The other tests
 * cover addresses that are no web address, a redirect from https to http, and the proxy variable.
 * Proxy variables belong to the whole process, so they are cleared before the first test, and the
 * test that sets one removes it again.
 */
#include "loopback_http_server.h"
#include "net/http_pool.h"
#include "net/web_picture_fetch.h"
#include "test_certificates.h"

#include <QtTest>

#include <atomic>

using namespace lintor;
using lintor::test::LoopbackHttpServer;
using lintor::test::LoopbackReply;
using lintor::test::LoopbackRequest;
using lintor::test::TestCertificates;

// The failure is a column type of the data table, so QtTest handles it through its metatype. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(lintor::WebPictureFailure)

namespace {

constexpr qint64 LIMIT = 4096;
// Eight signature bytes and 100 of filler, 108 in all and far below LIMIT. The length is given
// because the signature is binary data, not text.
const QByteArray PICTURE = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p');

// What the loopback server does with a request for "/picture".
enum class Behaviour {
    picture,
    picture_with_parameters, // "image/png; charset=binary"
    picture_at_limit,
    over_limit,
    text_page,
    no_type,
    not_found,
    redirect_then_picture,
    redirect_loop,
    stall,
    cancel_while_stalled,
};

// An empty type leaves the header out altogether rather than sending it empty; the no_type row
// depends on that.
LoopbackReply picture_reply(QByteArray body = PICTURE, QByteArray type = "image/png") {
    LoopbackReply reply;
    reply.body = std::move(body);
    if (!type.isEmpty())
        reply.headers = {{"Content-Type", type}};
    return reply;
}

// The redirect has an HTML body and type of its own. A fetch that judged this answer instead of
// following it would fail the redirected row, by its type or by its bytes.
LoopbackReply redirect(const QByteArray &location) {
    LoopbackReply reply;
    reply.status = 302;
    reply.headers = {{"Location", location}, {"Content-Type", "text/html"}};
    reply.body = "<a>moved</a>";
    return reply;
}

} // namespace

// A picture dragged in from the browser comes from any host on the web: whatever it answers, the
// download ends with the picture or one named failure, within its limits.
class TestWebPictureFetch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The tests' own world: no proxy of the machine between the client and the loopback server.
        for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(name);
    }

    void answers_data() {
        QTest::addColumn<Behaviour>("behaviour");
        QTest::addColumn<WebPictureFailure>("failure");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("picture") << Behaviour::picture << WebPictureFailure::none << PICTURE;
        QTest::newRow("type with parameters")
            << Behaviour::picture_with_parameters << WebPictureFailure::none << PICTURE;
        QTest::newRow("exactly the limit")
            << Behaviour::picture_at_limit << WebPictureFailure::none << QByteArray(LIMIT, 'x');
        // The body is 4097 bytes. The row expects no bytes back, not even the 4096 that would have
        // fitted.
        QTest::newRow("one byte over the limit")
            << Behaviour::over_limit << WebPictureFailure::too_large << QByteArray();
        QTest::newRow("a text page") << Behaviour::text_page << WebPictureFailure::not_image << QByteArray();
        QTest::newRow("no type") << Behaviour::no_type << WebPictureFailure::not_image << QByteArray();
        QTest::newRow("not found") << Behaviour::not_found << WebPictureFailure::refused << QByteArray();
        QTest::newRow("redirected") << Behaviour::redirect_then_picture << WebPictureFailure::none << PICTURE;
        QTest::newRow("redirect loop")
            << Behaviour::redirect_loop << WebPictureFailure::unreachable << QByteArray();
        QTest::newRow("server stalls") << Behaviour::stall << WebPictureFailure::unreachable << QByteArray();
        QTest::newRow("cancelled") << Behaviour::cancel_while_stalled << WebPictureFailure::cancelled
                                   << QByteArray();
    }

    void answers() {
        QFETCH(Behaviour, behaviour);
        QFETCH(WebPictureFailure, failure);
        QFETCH(QByteArray, bytes);

        std::stop_source cancel;
        // The target is looked at before the behaviour: "/moved" gets the picture, so the second
        // request of redirect_then_picture ends there instead of being redirected again.
        LoopbackHttpServer server([&](const LoopbackRequest &request) {
            if (request.target == "/moved")
                return picture_reply();
            switch (behaviour) {
            case Behaviour::picture:
                return picture_reply();
            case Behaviour::picture_with_parameters:
                return picture_reply(PICTURE, "image/png; charset=binary");
            // The body is no WebP data, yet the row expects success: the declared type decides,
            // and the bytes are not decoded.
            case Behaviour::picture_at_limit:
                return picture_reply(QByteArray(LIMIT, 'x'), "image/webp");
            case Behaviour::over_limit:
                return picture_reply(QByteArray(LIMIT + 1, 'x'), "image/webp");
            case Behaviour::text_page:
                return picture_reply("<html>no picture</html>", "text/html; charset=utf-8");
            case Behaviour::no_type:
                return picture_reply(PICTURE, {});
            // Body and type are those of a good picture, so the status alone can make the row end
            // as refused.
            case Behaviour::not_found: {
                LoopbackReply reply = picture_reply();
                reply.status = 404;
                return reply;
            }
            case Behaviour::redirect_then_picture:
                return redirect("/moved");
            case Behaviour::redirect_loop:
                return redirect("/picture");
            // Stopping from inside the handler makes sure the request has already arrived, so the
            // row tests a download under way and not one cancelled before it began.
            case Behaviour::cancel_while_stalled:
                cancel.request_stop();
                [[fallthrough]];
            case Behaviour::stall:
                break;
            }
            // Reached by the two stalling rows alone, since the other cases return.
            LoopbackReply reply;
            reply.hang = true;
            return reply;
        });
        HttpPool pool;
        WebPictureLimits limits;
        limits.max_bytes = LIMIT;
        // The stall row ends by running out this time, so it is kept short.
        limits.timeout_seconds = 1;
        limits.max_redirects = 5;
        // A stall is what the cancel row must end, not the time-out.
        if (behaviour == Behaviour::cancel_while_stalled)
            limits.timeout_seconds = 60;

        const WebPicture picture =
            fetch_web_picture(pool, server.url() + QStringLiteral("/picture"), cancel.get_token(), limits);
        QCOMPARE(picture.failure, failure);
        QCOMPARE(picture.bytes, bytes);
        // With five redirects allowed, the server sees the first request and five followed ones, 6
        // in all. The failure would be the same if the fetch gave up earlier, so the count is what
        // checks the limit.
        if (behaviour == Behaviour::redirect_loop)
            QCOMPARE(server.requests().size(), limits.max_redirects + 1);
    }

    void only_web_addresses_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/picture.png");
        QTest::newRow("no scheme") << QStringLiteral("127.0.0.1/picture.png");
        QTest::newRow("empty") << QString();
    }

    void only_web_addresses() {
        QFETCH(QString, url);
        HttpPool pool;
        // The empty braces are a stop token that can never be stopped. An address that is not http
        // or https gets the same failure as an answer that is no picture.
        QCOMPARE(fetch_web_picture(pool, url, {}).failure, WebPictureFailure::not_image);
    }

    // A picture fetched over https never continues in the clear.
    void https_never_redirects_to_http() {
        // This server would hand out a good picture, so following the redirect would show both as
        // a success and as a request here.
        LoopbackHttpServer plain([](const LoopbackRequest &) { return picture_reply(); });
        const TestCertificates certificates = TestCertificates::generate();
        LoopbackHttpServer secure(
            [&](const LoopbackRequest &) { return redirect(plain.url().toUtf8() + "/picture"); },
            certificates.server_configuration());
        // The pool is given the authority of the freshly made certificates, so the secure server
        // can be accepted and the redirect reached.
        HttpPool pool(certificates.ca_pem);
        const QString address = QStringLiteral("https://127.0.0.1:%1/picture").arg(secure.port());
        QCOMPARE(fetch_web_picture(pool, address, {}).failure, WebPictureFailure::unreachable);
        // A failed TLS handshake would also end as unreachable. The one request here shows that
        // the connection worked and that the redirect was what ended the fetch.
        QCOMPARE(secure.requests().size(), 1);
        QCOMPARE(plain.requests().size(), 0);
    }

    // Like the browser the picture came from, the download goes through the proxy the environment
    // names (our own servers never do).
    void environment_proxy_is_used() {
        LoopbackHttpServer proxy([](const LoopbackRequest &) { return picture_reply(); });
        qputenv("http_proxy", proxy.url().toUtf8());
        HttpPool pool;
        // Names under .invalid never resolve, so the picture can only come by way of the proxy.
        const WebPicture picture =
            fetch_web_picture(pool, QStringLiteral("http://pictures.invalid/a.png"), {});
        // Removed before the checks, because a failed QCOMPARE leaves the function at once and
        // would leave the variable set for whatever runs next.
        qunsetenv("http_proxy");
        QCOMPARE(picture.failure, WebPictureFailure::none);
        QCOMPARE(proxy.requests().size(), 1);
        // A proxy is sent the whole address as the target, where the host itself would be sent
        // just "/a.png".
        QCOMPARE(proxy.requests().constFirst().target, QByteArray("http://pictures.invalid/a.png"));
    }
};

QTEST_GUILESS_MAIN(TestWebPictureFetch)
#include "tst_web_picture_fetch.moc"
