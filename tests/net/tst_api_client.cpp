/*
 * Drives ApiClient against a local HTTP server and checks both directions: what the client puts on
 * the wire, and what it makes of the answer. Tables supply the rows; a test then builds a server
 * with a scripted reply, makes one or more blocking calls and compares the returned value or the
 * thrown error. The requests the server recorded are the second witness, above all where nothing
 * may be sent or a redirect may not be followed. Failures fall into three groups: ApiError with a
 * status when the server refused, ApiError without one when no usable exchange took place, and
 * separate types for unreadable answers and bad arguments.
 */
#include "common/client_config.h"
#include "common/constants.h"
#include "common/value_error.h"
#include "compressed_body.h"
#include "loopback_http_server.h"
#include "net/api_client.h"
#include "net/api_error.h"
#include "net/invalid_response_error.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QtTest>

#include <functional>

using namespace lintor;
using lintor::test::encoded;
using lintor::test::Encoding;
using lintor::test::encoding_name;
using lintor::test::LoopbackHttpServer;
using lintor::test::LoopbackReply;
using lintor::test::LoopbackRequest;

using Call = std::function<Json(const ApiClient &)>;
using Headers = QList<QPair<QString, QString>>;
// Lets a table column carry a function, so that a row can hold the very API call it is about and
// the test body stays the same for all of them.
Q_DECLARE_METATYPE(Call)

namespace {

QByteArray sha256_hex(const QByteArray &bytes) {
    // toHex gives 64 lower-case digits. The case matters: the download tests expect the same
    // digest in upper case to be refused.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A port on which nothing listens.
quint16 closed_port() {
    // The system picks a free port for the probe, and the probe is destroyed on return, which
    // closes the port again. A later connection to it is refused at once instead of waiting for a
    // time-out.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

LoopbackHttpServer::Handler answer(int status, QByteArray body) {
    // Captured by value, because the handler is called on the server's thread long after this
    // function has returned. It gives the same reply whatever the path or method.
    return [status, body](const LoopbackRequest &) {
        LoopbackReply reply;
        reply.status = status;
        reply.body = body;
        return reply;
    };
}

// Runs `call` and returns the ApiError it throws; fails the test when it throws nothing.
std::optional<ApiError> api_error_of(const std::function<void()> &call) {
    try {
        call();
    } catch (const ApiError &error) {
        return error;
    }
    // Nothing was thrown. The empty optional leaves the verdict to the caller: most tests demand
    // an error, while the download tests expect none in their good rows. An exception that is not
    // an ApiError passes through to the test.
    return std::nullopt;
}

} // namespace

// Qt Test runs a slot once for each row its "_data" partner adds. A test that needs a server
// creates it inside the slot, so the recorded requests belong to that row alone and can be counted
// from zero.
class TestApiClient : public QObject {
    Q_OBJECT
private slots:
    void error_responses_data();
    void error_responses();
    void success_bodies_data();
    void success_bodies();
    void headers_data();
    void headers();
    void header_breaking_values_are_refused_data();
    void header_breaking_values_are_refused();
    void request_options();
    void account_operations_data();
    void account_operations();
    void unsupported_states_are_refused_data();
    void unsupported_states_are_refused();
    void downloads_data();
    void downloads();
    void downloads_are_capped_and_checked_data();
    void downloads_are_capped_and_checked();
    void answers_are_capped_data();
    void answers_are_capped();
    void download_without_response_data();
    void download_without_response();
    void download_paths_are_checked_before_sending_data();
    void download_paths_are_checked_before_sending();
    void downloads_refuse_redirects_data();
    void downloads_refuse_redirects();
    void configured_address_with_trailing_slashes_data();
    void configured_address_with_trailing_slashes();
    void unreachable_server();
    void stalled_response_times_out();
};

void TestApiClient::error_responses_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    // The message comes from "detail" when that has something to show, from the raw body when it
    // is not JSON, and otherwise from the fixed text "请求失败".
    QTest::newRow("detail text") << 400 << QByteArray(R"({"detail": "这个名字已被占用"})")
                                 << "这个名字已被占用";
    QTest::newRow("401 detail") << 401 << QByteArray(R"({"detail": "登录已失效"})") << "登录已失效";
    // The "msg" parts are joined with a full-width semicolon: "太长" and "太短" become "太长；太短". The
    // "loc" entry is not shown.
    QTest::newRow("validation list")
        << 422 << QByteArray(R"({"detail": [{"loc": ["body"], "msg": "太长"}, {"msg": "太短"}]})")
        << "太长；太短";
    QTest::newRow("detail number") << 400 << QByteArray(R"({"detail": 12})") << "12";
    // A null counts as no detail at all, unlike the number 12 in the row before, which is turned
    // into text.
    QTest::newRow("detail null") << 400 << QByteArray(R"({"detail": null})") << "请求失败";
    QTest::newRow("object without detail") << 400 << QByteArray(R"({"error": "x"})") << "请求失败";
    QTest::newRow("json list") << 500 << QByteArray("[1, 2]") << "请求失败";
    // This body is valid JSON but no object, so it gets the fixed text, and "oops" is not shown.
    // The HTML row below is no JSON and is shown as it came.
    QTest::newRow("json text") << 500 << QByteArray(R"("oops")") << "请求失败";
    QTest::newRow("html") << 502 << QByteArray("<html><body>Bad Gateway</body></html>")
                          << "<html><body>Bad Gateway</body></html>";
    QTest::newRow("empty") << 503 << QByteArray() << "请求失败";
    // Blanks and line ends alone count as an empty body; otherwise the user would get an error
    // with nothing to read.
    QTest::newRow("blank") << 500 << QByteArray(" \r\n") << "请求失败";
}

void TestApiClient::error_responses() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    LoopbackHttpServer server(answer(status, body));
    ApiClient api(server.url());
    const auto error = api_error_of([&] { api.request(QStringLiteral("GET"), QStringLiteral("/api/x")); });
    QVERIFY(error);
    QCOMPARE(error->message(), message);
    // The status must survive next to the text, as it is what tells a refusal by the server from a
    // failed connection. The wrapping gives QCOMPARE two operands of the same type.
    QCOMPARE(error->status(), std::optional<int>(status));
}

void TestApiClient::success_bodies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("parses");

    QTest::newRow("object") << 200 << QByteArray(R"({"id": 7, "name": "布布"})") << true;
    // Success is not tied to status 200, and an empty list is a full answer, unlike an empty body.
    QTest::newRow("list") << 201 << QByteArray("[]") << true;
    QTest::newRow("empty") << 200 << QByteArray() << false;
    // Even a status that promises no content is an invalid response here: the caller of request()
    // is owed a JSON value.
    QTest::newRow("no content") << 204 << QByteArray() << false;
    QTest::newRow("html") << 200 << QByteArray("<html></html>") << false;
    QTest::newRow("truncated json") << 200 << QByteArray(R"({"id": )") << false;
    // A redirect is neither an ApiError nor an answer to follow; it ends as an invalid response
    // like unreadable JSON.
    QTest::newRow("redirect not followed") << 302 << QByteArray("moved") << false;
}

void TestApiClient::success_bodies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, parses);
    // The row's values are captured by reference. They are declared before the server, so they
    // outlive its thread.
    LoopbackHttpServer server([&](const LoopbackRequest &) {
        LoopbackReply reply;
        reply.status = status;
        reply.body = body;
        // Sent with all rows, though it matters for the 302 one: without a target the client could
        // not follow even if it wanted to, and the row would prove nothing.
        reply.headers << qMakePair(QByteArray("Location"), QByteArray("/api/elsewhere"));
        return reply;
    });
    ApiClient api(server.url());
    if (parses) {
        QCOMPARE(api.request(QStringLiteral("GET"), QStringLiteral("/api/x")),
                 Json::parse(body.toStdString()));
    } else {
        QVERIFY_THROWS_EXCEPTION(InvalidResponseError,
                                 api.request(QStringLiteral("GET"), QStringLiteral("/api/x")));
    }
    // A followed redirect would show up as a second request, for /api/elsewhere.
    QCOMPARE(server.requests().size(), 1);
}

void TestApiClient::headers_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<Headers>("extra");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("authorization"); // empty: no header

    // "0.9.7" is what the client sends when the caller names no version. The literal is repeated
    // in downloads(), so both places have to change together with the client's version.
    QTest::newRow("with token") << "tok-1" << Headers{} << QByteArray("0.9.7") << QByteArray("Bearer tok-1");
    QTest::newRow("without token") << "" << Headers{} << QByteArray("0.9.7") << QByteArray();
    // The caller's header replaces the default one. The next row does the same for the
    // authorization that would otherwise be built from the token.
    QTest::newRow("caller version") << "tok-1" << Headers{{"x-client-version", "1.2.3"}}
                                    << QByteArray("1.2.3") << QByteArray("Bearer tok-1");
    QTest::newRow("caller authorization") << "tok-1" << Headers{{"Authorization", "Basic abc"}}
                                          << QByteArray("0.9.7") << QByteArray("Basic abc");
}

void TestApiClient::headers() {
    QFETCH(QString, token);
    QFETCH(Headers, extra);
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, authorization);
    LoopbackHttpServer server(answer(200, "{}"));
    ApiClient api(server.url());
    RequestOptions options;
    options.headers = extra;
    api.request(QStringLiteral("GET"), QStringLiteral("/api/me"), token, options);
    // value(0) yields an empty request when nothing arrived, so the comparisons below fail cleanly
    // instead of reading past the list.
    const LoopbackRequest seen = server.requests().value(0);
    QCOMPARE(seen.headers.value("x-client-version"), version);
    QCOMPARE(seen.headers.value("authorization"), authorization);
    // A missing header and an empty one both compare equal to an empty value, so its presence is
    // checked separately. Without a token the header must be absent, not blank.
    QCOMPARE(seen.headers.contains("authorization"), !authorization.isEmpty());
}

void TestApiClient::header_breaking_values_are_refused_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("header_name");
    QTest::addColumn<QString>("header_value");

    // Sent as it stands, this token would end its header line and add a line "X-Admin: 1" of its
    // own.
    QTest::newRow("token with line break") << "abc\r\nX-Admin: 1"
                                           << "X-Ok"
                                           << "1";
    // Built from pieces, because a plain C string would end at the NUL and the row would test the
    // harmless token "abc".
    QTest::newRow("token with nul") << QString("abc") + QChar(0) + "def"
                                    << "X-Ok"
                                    << "1";
    QTest::newRow("value with line break") << "tok"
                                           << "X-Note"
                                           << "a\nb";
    // Written out, this pair would be the line "X-A: b: c", which a server reads as the header X-A
    // with the value "b: c".
    QTest::newRow("name with colon") << "tok"
                                     << "X-A: b"
                                     << "c";
}

void TestApiClient::header_breaking_values_are_refused() {
    QFETCH(QString, token);
    QFETCH(QString, header_name);
    QFETCH(QString, header_value);
    LoopbackHttpServer server(answer(200, "{}"));
    ApiClient api(server.url());
    RequestOptions options;
    // The token rows carry an ordinary header and the header rows an ordinary token, so exactly
    // one part of a row can cause the refusal.
    options.headers << qMakePair(header_name, header_value);
    const auto error =
        api_error_of([&] { api.request(QStringLiteral("GET"), QStringLiteral("/api/me"), token, options); });
    QVERIFY(error);
    QCOMPARE(error->message(), QStringLiteral("请求失败"));
    QCOMPARE(error->status(), std::nullopt);
    // The refusal has to come before sending. The missing status above fits this, as there was no
    // answer to take one from.
    QCOMPARE(server.requests().size(), 0);
}

void TestApiClient::request_options() {
    LoopbackHttpServer server(answer(200, R"({"ok": true})"));
    ApiClient api(server.url());

    RequestOptions json_options;
    // With a JSON body the client sets the content type itself. The raw request below names its
    // own type, which must arrive unchanged.
    json_options.json = Json{{"feed", "new"}, {"text", "贴贴"}};
    // The values hold characters that would break a query if left alone. "a b&c=d" must arrive as
    // "a%20b%26c%3Dd", with the blank as %20 rather than a plus sign, and "布" as its three UTF-8
    // bytes, %E5%B8%83.
    json_options.query = {{"feed", "new"}, {"q", "a b&c=d"}, {"skin", "布布"}};
    // The method is given in lower case on purpose; the server must see "POST".
    api.request(QStringLiteral("post"), QStringLiteral("/api/meme/reaction-picker"), QString(), json_options);

    RequestOptions raw_options;
    // The length is spelled out because of the NUL inside: 3 + 1 + 5 = 9 bytes. Without it the
    // body would end after "raw", and a client that cuts at the NUL would go unnoticed.
    raw_options.body = QByteArray("raw\0bytes", 9);
    raw_options.headers = {{"Content-Type", "image/webp"}};
    api.request(QStringLiteral("PUT"), QStringLiteral("/api/raw"), QString(), raw_options);

    const QList<LoopbackRequest> seen = server.requests();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].method, QByteArray("POST"));
    QCOMPARE(seen[0].target,
             QByteArray("/api/meme/reaction-picker?feed=new&q=a%20b%26c%3Dd&skin=%E5%B8%83%E5%B8%83"));
    QCOMPARE(seen[0].headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(seen[0].body, QByteArray(R"({"feed": "new", "text": "贴贴"})"));
    QCOMPARE(seen[1].method, QByteArray("PUT"));
    QCOMPARE(seen[1].headers.value("content-type"), QByteArray("image/webp"));
    QCOMPARE(seen[1].body, QByteArray("raw\0bytes", 9));
}

void TestApiClient::account_operations_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");

    const QString token = QStringLiteral("tok");
    // The accepted shape of a custom status id: "custom_" and sixteen lower-case hexadecimal
    // digits. The same digits in upper case are refused in the test after this one.
    const QString custom = QStringLiteral("custom_0123456789abcdef");
    // The calls copy token and custom, since they run after this function has returned. The API
    // object is passed in later, when the row's server and its port exist.
    QTest::newRow("me") << Call([=](const ApiClient &api) { return api.me(token); }) << QByteArray("GET")
                        << QByteArray("/api/me") << QByteArray();
    QTest::newRow("set status") << Call([=](const ApiClient &api) {
        return api.set_status(token, QStringLiteral("busy"));
    }) << QByteArray("PUT") << QByteArray("/api/me/status")
                                << QByteArray(R"({"status_code": "busy"})");
    // An empty code means "no status": the same method then sends a DELETE without a body instead
    // of a PUT.
    QTest::newRow("clear status") << Call([=](const ApiClient &api) {
        return api.set_status(token, QString());
    }) << QByteArray("DELETE") << QByteArray("/api/me/status")
                                  << QByteArray();
    QTest::newRow("state gif configuration")
        << Call([=](const ApiClient &api) { return api.state_animation_configuration(token); })
        << QByteArray("GET") << QByteArray("/api/me/state-gifs") << QByteArray();
    QTest::newRow("new custom status")
        << Call([=](const ApiClient &api) {
               // Without an id a new status is created by POST, and "activate" is sent as false
               // although the caller did not mention it. With an id, as in the next row, the same
               // method sends a PUT to that status's own path.
               return api.save_custom_status(token, QStringLiteral("追剧中"), QStringLiteral("m_1"));
           })
        << QByteArray("POST") << QByteArray("/api/me/state-gifs/custom")
        << QByteArray(R"({"label": "追剧中", "meme_id": "m_1", "activate": false})");
    QTest::newRow("update custom status") << Call([=](const ApiClient &api) {
        return api.save_custom_status(token, QStringLiteral("追剧"), QStringLiteral("m_2"), custom, true);
    }) << QByteArray("PUT") << QByteArray("/api/me/state-gifs/custom/custom_0123456789abcdef")
                                          << QByteArray(
                                                 R"({"label": "追剧", "meme_id": "m_2", "activate": true})");
    QTest::newRow("delete custom status")
        << Call([=](const ApiClient &api) { return api.delete_custom_status(token, custom); })
        << QByteArray("DELETE") << QByteArray("/api/me/state-gifs/custom/custom_0123456789abcdef")
        << QByteArray();
    QTest::newRow("idle animation") << Call([=](const ApiClient &api) {
        return api.set_state_animation(token, QStringLiteral("idle"), QStringLiteral("m_3"), true);
    }) << QByteArray("PUT") << QByteArray("/api/me/state-gifs/idle")
                                    << QByteArray(R"({"meme_id": "m_3", "activate": true})");
    // No meme id resets the animation. An empty string does the same in the "empty id" row below,
    // so callers may use either form.
    QTest::newRow("status animation reset") << Call([=](const ApiClient &api) {
        return api.set_state_animation(token, QStringLiteral("status_busy"), std::nullopt);
    }) << QByteArray("DELETE") << QByteArray("/api/me/state-gifs/status_busy")
                                            << QByteArray();
    // A custom status is addressed by its id behind the prefix "status_", and the whole name goes
    // into the path.
    QTest::newRow("custom status animation") << Call([=](const ApiClient &api) {
        return api.set_state_animation(token, QStringLiteral("status_") + custom, QStringLiteral("m_4"));
    }) << QByteArray("PUT") << QByteArray("/api/me/state-gifs/status_custom_0123456789abcdef")
                                             << QByteArray(R"({"meme_id": "m_4", "activate": false})");
    QTest::newRow("bare status code, empty id") << Call([=](const ApiClient &api) {
        return api.set_state_animation(token, QStringLiteral("typing"), QString());
    }) << QByteArray("DELETE") << QByteArray("/api/me/state-gifs/typing")
                                                << QByteArray();
    // A known code is accepted without the "status_" prefix and goes into the path as given; no
    // prefix is added.
    QTest::newRow("status code without prefix") << Call([=](const ApiClient &api) {
        return api.set_state_animation(token, QStringLiteral("missing"), QStringLiteral("m_5"));
    }) << QByteArray("PUT") << QByteArray("/api/me/state-gifs/missing")
                                                << QByteArray(R"({"meme_id": "m_5", "activate": false})");
}

void TestApiClient::account_operations() {
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    LoopbackHttpServer server(answer(200, R"({"id": 3, "own_status": null})"));
    ApiClient api(server.url());
    // The parsed answer is handed back whole, including the null member, which must not be
    // dropped.
    QCOMPARE(call(api), Json::parse(R"({"id": 3, "own_status": null})"));
    const QList<LoopbackRequest> seen = server.requests();
    // One operation is one request; a preparatory or repeated call would fail here.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].method, method);
    QCOMPARE(seen[0].target, path);
    // Compared as bytes, so the blanks after colons and commas count, and so does the key order:
    // "label", "meme_id", "activate" is the order of insertion, not the alphabetical one.
    QCOMPARE(seen[0].body, body);
    QCOMPARE(seen[0].headers.value("authorization"), QByteArray("Bearer tok"));
}

void TestApiClient::unsupported_states_are_refused_data() {
    QTest::addColumn<Call>("call");

    auto state_animation = [](const char *state) {
        // Captures the bare pointer, which is enough because the rows pass string literals. A
        // pointer to a temporary string would dangle by the time the call runs.
        return Call([state](const ApiClient &api) {
            return api.set_state_animation(QStringLiteral("tok"), QString::fromUtf8(state),
                                           QStringLiteral("m_1"));
        });
    };
    // The right prefix is not enough; the code behind it has to be a known one.
    QTest::newRow("unknown status") << state_animation("status_sleeping");
    QTest::newRow("unknown word") << state_animation("sleeping");
    QTest::newRow("empty") << state_animation("");
    // The leading blank is not trimmed away: a state has to match exactly.
    QTest::newRow("blanks") << state_animation(" busy");
    QTest::newRow("upper-case custom") << state_animation("status_custom_0123456789ABCDEF");
    // The state becomes part of the path, so this one would turn /api/me/state-gifs/../status into
    // /api/me/status, a different operation.
    QTest::newRow("path") << state_animation("../status");
    // The id is checked as strictly as the state. Placed behind /api/me/state-gifs/custom/, this
    // one would lead to /api/me/auth/logout.
    QTest::newRow("custom status path") << Call([](const ApiClient &api) {
        return api.save_custom_status(QStringLiteral("tok"), QStringLiteral("x"), QStringLiteral("m"),
                                      QStringLiteral("../../auth/logout"));
    });
    // "busy" is a valid status for set_status, but it is no custom id, and custom ids are what
    // this method deletes.
    QTest::newRow("delete built-in status") << Call([](const ApiClient &api) {
        return api.delete_custom_status(QStringLiteral("tok"), QStringLiteral("busy"));
    });
}

void TestApiClient::unsupported_states_are_refused() {
    QFETCH(Call, call);
    LoopbackHttpServer server(answer(200, "{}"));
    ApiClient api(server.url());
    const auto error = api_error_of([&] { call(api); });
    QVERIFY(error);
    QCOMPARE(error->message(), QStringLiteral("不支持的状态"));
    QCOMPARE(error->status(), std::nullopt);
    // The check happens in the client, so the server, which would have answered 200, must not have
    // been asked.
    QCOMPARE(server.requests().size(), 0);
}

void TestApiClient::downloads_data() {
    QTest::addColumn<bool>("image");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // empty: the bytes come back

    QTest::newRow("image") << true << 200 << QString();
    // 404 and 410 both mean that the attachment is gone and trying again is useless. The other
    // error statuses in this table, 403 included, get the text that suggests a later try.
    QTest::newRow("image gone") << true << 404 << "图片已过期或不存在，无法下载";
    QTest::newRow("image expired") << true << 410 << "图片已过期或不存在，无法下载";
    QTest::newRow("image forbidden") << true << 403 << "图片暂时无法下载，请稍后重试";
    QTest::newRow("image server error") << true << 500 << "图片暂时无法下载，请稍后重试";
    QTest::newRow("file") << false << 200 << QString();
    QTest::newRow("file gone") << false << 404 << "文件已过期或不存在，无法下载";
    QTest::newRow("file expired") << false << 410 << "文件已过期或不存在，无法下载";
    QTest::newRow("file unavailable") << false << 503 << "文件暂时无法下载，请稍后重试";
}

void TestApiClient::downloads() {
    QFETCH(bool, image);
    QFETCH(int, status);
    QFETCH(QString, message);
    // Ten bytes with a NUL, a line end and values outside ASCII, so that any treatment as text
    // would change them. The explicit length keeps the bytes from the NUL on.
    const QByteArray bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
    LoopbackHttpServer server([&](const LoopbackRequest &) {
        LoopbackReply reply;
        reply.status = status;
        reply.body = bytes;
        // The digest matches the body in the error rows as well, so these can fail through their
        // status alone and not through the digest check.
        reply.headers << qMakePair(QByteArray(ApiClient::DIGEST_HEADER), sha256_hex(bytes));
        return reply;
    });
    ApiClient api(server.url());
    const QString path = image ? QStringLiteral("/api/images/img_01") : QStringLiteral("/api/files/f-02");
    QByteArray result;
    const auto error = api_error_of([&] {
        // Assigned if the call returns; when it throws, result stays empty and error holds the
        // reason.
        result = image ? api.download_image(QStringLiteral("tok"), path)
                       : api.download_file(QStringLiteral("tok"), path);
    });
    if (message.isEmpty()) {
        QVERIFY(!error);
        QCOMPARE(result, bytes);
    } else {
        QVERIFY(error);
        QCOMPARE(error->message(), message);
        QCOMPARE(error->status(), std::optional<int>(status));
    }
    const LoopbackRequest seen = server.requests().value(0);
    QCOMPARE(seen.target, path.toUtf8());
    QCOMPARE(seen.headers.value("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(seen.headers.value("x-client-version"), QByteArray("0.9.7"));
}

void TestApiClient::downloads_are_capped_and_checked_data() {
    QTest::addColumn<bool>("image");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<qint64>("length");   // of the attachment, decoded
    QTest::addColumn<QString>("digest");  // "right", "none", "upper case", "another", "short"
    QTest::addColumn<QString>("message"); // empty: the bytes come back
    const QString too_large = QStringLiteral("附件超出大小限制");
    const QString check_failed = QStringLiteral("附件校验失败，请重试");
    // Two kinds of attachment, three encodings and eight cases make 48 rows. Images and files go
    // through separate methods, so each limit is tried on both.
    for (bool image : {true, false}) {
        for (Encoding encoding : {Encoding::Identity, Encoding::Gzip, Encoding::Deflate}) {
            const QString kind = image ? QStringLiteral("image") : QStringLiteral("file");
            // Adds a row named like "file, gzip, small" and fills the first two columns. The
            // caller streams the other three into the reference it gets back.
            const auto row = [&](const char *what) -> QTestData & {
                return QTest::addRow("%s, %s, %s", qPrintable(kind), encoding_name(encoding), what)
                       << image << int(encoding);
            };
            // The column is declared qint64 and Qt Test insists on the exact type, hence the
            // wrapped literals.
            row("small") << qint64(5000) << "right" << QString();
            // The limit is inclusive: exactly MAX_BYTES must come back, one byte more must not.
            row("the largest") << MAX_BYTES << "right" << QString();
            row("one byte too many") << MAX_BYTES + 1 << "right" << too_large;
            row("64 MiB") << qint64(64) * 1024 * 1024 << "right" << too_large;
            row("no digest") << qint64(5000) << "none" << check_failed;
            row("digest in upper case") << qint64(5000) << "upper case" << check_failed;
            row("digest of other bytes") << qint64(5000) << "another" << check_failed;
            row("digest cut short") << qint64(5000) << "short" << check_failed;
        }
    }
}

// The older downloads read at most MAX_BYTES, counted after decoding, so a small compressed
// answer cannot expand into the memory; and they keep only bytes whose digest the answer names.
void TestApiClient::downloads_are_capped_and_checked() {
    QFETCH(bool, image);
    QFETCH(int, encoding);
    QFETCH(qint64, length);
    QFETCH(QString, digest);
    QFETCH(QString, message);
    QByteArray bytes(length, '\0');
    // A pattern at the start, zeros after it. Bytes in the wrong order or place are noticed, and
    // the rest compresses so well that a large attachment is small on the wire. The cast wraps: i
    // = 37 gives 259, stored as 3.
    for (qsizetype i = 0; i < std::min<qsizetype>(bytes.size(), 4096); ++i)
        bytes[i] = char(i * 7);
    // Taken over the decoded bytes, not over what is sent, so in the compressed rows it matches
    // only after decoding. The variants below are the right digest in capitals, a well-formed
    // digest of other content, and one with 63 digits instead of 64.
    QByteArray named = sha256_hex(bytes);
    if (digest == QLatin1String("upper case"))
        named = named.toUpper();
    else if (digest == QLatin1String("another"))
        named = sha256_hex(bytes + 'x');
    else if (digest == QLatin1String("short"))
        named.chop(1);
    const QByteArray sent = encoded(bytes, Encoding(encoding));
    LoopbackHttpServer server([&](const LoopbackRequest &) {
        LoopbackReply reply;
        reply.body = sent;
        // In the "none" row the header is left out entirely. Bytes that cannot be checked are
        // refused like bytes that fail the check.
        if (digest != QLatin1String("none"))
            reply.headers << qMakePair(QByteArray(ApiClient::DIGEST_HEADER), named);
        if (Encoding(encoding) != Encoding::Identity)
            reply.headers << qMakePair(QByteArray("Content-Encoding"),
                                       QByteArray(encoding_name(Encoding(encoding))));
        return reply;
    });
    ApiClient api(server.url());
    QByteArray result;
    const auto error = api_error_of([&] {
        result = image ? api.download_image(QStringLiteral("tok"), QStringLiteral("/api/images/a1"))
                       : api.download_file(QStringLiteral("tok"), QStringLiteral("/api/files/a1"));
    });
    if (message.isEmpty()) {
        QVERIFY2(!error, error ? qPrintable(error->message()) : "");
        QVERIFY(result == bytes);
    } else {
        QVERIFY(error);
        QCOMPARE(error->message(), message);
        // No status, although the server answered 200: the limit and the digest are the client's
        // own checks, and a 200 attached to an error would mislead.
        QCOMPARE(error->status(), std::nullopt);
    }
}

void TestApiClient::answers_are_capped_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<qint64>("length");   // of the JSON answer, decoded
    QTest::addColumn<qint64>("cap");      // 0: the default
    QTest::addColumn<QString>("outcome"); // "parsed", "invalid" or the ApiError's text
    // Lengths are multiples of the client's own default, so the rows keep their meaning when that
    // default changes.
    const qint64 fallback = RequestOptions::DEFAULT_MAX_ANSWER_BYTES;
    for (Encoding encoding : {Encoding::Identity, Encoding::Gzip, Encoding::Deflate}) {
        const auto row = [&](const char *what, int status) -> QTestData & {
            return QTest::addRow("%s, %s", encoding_name(encoding), what) << status << int(encoding);
        };
        row("small", 200) << qint64(100) << qint64(0) << "parsed";
        row("the default cap", 200) << fallback << qint64(0) << "parsed";
        row("one byte beyond", 200) << fallback + 1 << qint64(0) << "invalid";
        row("48 MiB", 200) << qint64(48) * 1024 * 1024 << qint64(0) << "invalid";
        // The cap belongs to the call: three times the default fits under a cap of four times the
        // default.
        row("a larger cap asked for", 200) << 3 * fallback << 4 * fallback << "parsed";
        // The status still decides the kind of error: this is an ApiError with 500, not an invalid
        // response. Its text is the fixed one, because the "detail" inside lies beyond what may be
        // read.
        row("an error beyond the cap", 500) << 2 * fallback << qint64(0) << "请求失败";
    }
}

// A JSON answer is read up to the call's cap, counted after decoding; a longer one, however
// small on the wire, fails as an answer the client does not understand, its text never shown.
void TestApiClient::answers_are_capped() {
    QFETCH(int, status);
    QFETCH(int, encoding);
    QFETCH(qint64, length);
    QFETCH(qint64, cap);
    QFETCH(QString, outcome);
    // A valid object padded with blanks: without a cap it would parse.
    QByteArray body = R"({"detail": "服务器忙", "id": 7})";
    // The blanks go in right after the opening brace, where JSON allows them, so the total is
    // exactly the wanted length. The object has 35 bytes in UTF-8; for a length of 100, 65 blanks
    // are added. A length below 35 would not work.
    body.insert(1, QByteArray(length - body.size(), ' '));
    const QByteArray sent = encoded(body, Encoding(encoding));
    LoopbackHttpServer server([&](const LoopbackRequest &) {
        LoopbackReply reply;
        reply.status = status;
        reply.body = sent;
        if (Encoding(encoding) != Encoding::Identity)
            reply.headers << qMakePair(QByteArray("Content-Encoding"),
                                       QByteArray(encoding_name(Encoding(encoding))));
        return reply;
    });
    ApiClient api(server.url());
    RequestOptions options;
    // A cap of 0 in the table leaves the option alone, so these rows test the real default rather
    // than a limit of zero.
    if (cap > 0)
        options.max_answer_bytes = cap;
    const auto call = [&] {
        return api.request(QStringLiteral("GET"), QStringLiteral("/api/me"), {}, options);
    };
    if (outcome == QLatin1String("parsed")) {
        // "id" stands behind the padding, so finding it shows that the answer was read to its end.
        QCOMPARE(json_member(call(), "id"), Json(7));
    } else if (outcome == QLatin1String("invalid")) {
        QVERIFY_THROWS_EXCEPTION(InvalidResponseError, call());
    } else {
        const auto error = api_error_of([&] { call(); });
        QVERIFY(error);
        QCOMPARE(error->message(), outcome);
        QCOMPARE(error->status(), std::optional<int>(status));
    }
}

void TestApiClient::download_without_response_data() {
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("message");
    // The wording differs from the one for a bad status: here the connection itself failed and no
    // answer came.
    QTest::newRow("image") << true << "图片下载连接失败，请稍后重试";
    QTest::newRow("file") << false << "文件下载连接失败，请稍后重试";
}

void TestApiClient::download_without_response() {
    QFETCH(bool, image);
    QFETCH(QString, message);
    ApiClient api(QStringLiteral("http://127.0.0.1:%1").arg(closed_port()));
    const auto error = api_error_of([&] {
        // The downloaded bytes are dropped; what counts is that the call throws.
        image ? api.download_image(QStringLiteral("tok"), QStringLiteral("/api/images/a"))
              : api.download_file(QStringLiteral("tok"), QStringLiteral("/api/files/a"));
    });
    QVERIFY(error);
    QCOMPARE(error->message(), message);
    QCOMPARE(error->status(), std::nullopt);
}

void TestApiClient::download_paths_are_checked_before_sending_data() {
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("path");
    // Each method accepts its own kind of path, so a path that suits one is refused by the other.
    QTest::newRow("file path as image") << true << "/api/files/a1";
    QTest::newRow("image path as file") << false << "/api/images/a1";
    QTest::newRow("further segment") << true << "/api/images/a1/b";
    // Once resolved, this path would be /api/me: it begins like an image address and ends
    // somewhere else.
    QTest::newRow("dot segment") << true << "/api/images/../me";
    // The path at the end would do for a file; the scheme and host in front of it are what must be
    // refused, as the client adds its own server address.
    QTest::newRow("full url") << false << "http://127.0.0.1/api/files/a1";
    QTest::newRow("query") << true << "/api/images/a1?x=1";
}

void TestApiClient::download_paths_are_checked_before_sending() {
    QFETCH(bool, image);
    QFETCH(QString, path);
    LoopbackHttpServer server(answer(200, "bytes"));
    ApiClient api(server.url());
    // Caught by hand, since api_error_of looks for ApiError and a bad path is reported as a
    // ValueError: the argument is wrong, not the exchange with the server. If nothing is thrown,
    // QFAIL ends the test inside the block.
    try {
        image ? api.download_image(QStringLiteral("tok"), path)
              : api.download_file(QStringLiteral("tok"), path);
        QFAIL("the path was accepted");
    } catch (const ValueError &error) {
        QCOMPARE(error.message(), QStringLiteral("附件下载地址无效"));
    }
    QCOMPARE(server.requests().size(), 0);
}

void TestApiClient::downloads_refuse_redirects_data() {
    QTest::addColumn<bool>("image");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    for (int status : {301, 302, 307}) {
        QTest::addRow("image %d", status) << true << status << "图片暂时无法下载，请稍后重试";
        QTest::addRow("file %d", status) << false << status << "文件暂时无法下载，请稍后重试";
    }
}

// A redirect's own body (an HTML "moved" page, say) is not the attachment, and the target is not
// fetched either: the download fails with the status and nothing else is asked for.
void TestApiClient::downloads_refuse_redirects() {
    QFETCH(bool, image);
    QFETCH(int, status);
    QFETCH(QString, message);
    LoopbackHttpServer server([status](const LoopbackRequest &request) {
        LoopbackReply reply;
        // Stands ready so that a client which follows the redirect gets a normal answer and is
        // caught by the checks below, not by an accidental failure at the target.
        if (request.target == "/moved") {
            reply.body = "the real bytes";
            return reply;
        }
        reply.status = status;
        reply.body = "<html>Moved</html>";
        reply.headers << qMakePair(QByteArray("Location"), QByteArray("/moved"));
        return reply;
    });
    ApiClient api(server.url());
    QByteArray result;
    const auto error = api_error_of([&] {
        result = image ? api.download_image(QStringLiteral("tok"), QStringLiteral("/api/images/a1"))
                       : api.download_file(QStringLiteral("tok"), QStringLiteral("/api/files/a1"));
    });
    // If no error came, the failure message shows the bytes that were accepted instead.
    QVERIFY2(error, result.constData());
    QCOMPARE(error->message(), message);
    QCOMPARE(error->status(), std::optional<int>(status));
    QCOMPARE(server.requests().size(), 1);
}

void TestApiClient::configured_address_with_trailing_slashes_data() {
    QTest::addColumn<QString>("suffix");
    // The address joined with "/api/me" must not give "//api/me", whether the user typed one slash
    // or two.
    QTest::newRow("one") << "/";
    QTest::newRow("two") << "//";
}

// The address as a user writes it into the environment reaches the REST paths unchanged.
void TestApiClient::configured_address_with_trailing_slashes() {
    QFETCH(QString, suffix);
    LoopbackHttpServer server(answer(200, R"({"id": 1})"));
    const QByteArray saved = qgetenv("LINTOR_API_URL");
    // Needed besides the saved value, because an unset variable and an empty one both read as
    // empty; restoring must tell them apart.
    const bool was_set = qEnvironmentVariableIsSet("LINTOR_API_URL");
    qputenv("LINTOR_API_URL", (server.url() + suffix).toUtf8());
    // Takes in the address while the variable is set. The variable is put back right away, before
    // the first check, because a failing QCOMPARE leaves the function and would pass the changed
    // address on to later tests.
    const ClientConfig config;
    if (was_set)
        qputenv("LINTOR_API_URL", saved);
    else
        qunsetenv("LINTOR_API_URL");
    ApiClient api(config);
    QCOMPARE(json_member(api.me(QStringLiteral("tok")), "id"), Json(1));
    QCOMPARE(server.requests().value(0).target, QByteArray("/api/me"));
}

void TestApiClient::unreachable_server() {
    ApiClient api(QStringLiteral("http://127.0.0.1:%1").arg(closed_port()));
    const auto error = api_error_of([&] { api.me(QStringLiteral("tok")); });
    QVERIFY(error);
    QVERIFY2(error->message().startsWith(QStringLiteral("无法连接服务器：")), qPrintable(error->message()));
    // Something has to follow the colon, so that the user also learns the reason; its wording is
    // left open.
    QVERIFY(error->message().size() > QStringLiteral("无法连接服务器：").size());
    QCOMPARE(error->status(), std::nullopt);
}

void TestApiClient::stalled_response_times_out() {
    LoopbackHttpServer server([](const LoopbackRequest &) {
        LoopbackReply reply;
        // The server reads the request and stays silent with the connection open, so nothing but
        // the client's own time limit can end the call.
        reply.hang = true;
        return reply;
    });
    ApiClient api(server.url());
    RequestOptions options;
    options.timeout_seconds = 1;
    const auto error = api_error_of(
        [&] { api.request(QStringLiteral("GET"), QStringLiteral("/api/me"), QString(), options); });
    QVERIFY(error);
    // A time-out is reported with the same opening words as a refused connection, and also without
    // a status, so callers can treat both as "no answer".
    QVERIFY2(error->message().startsWith(QStringLiteral("无法连接服务器：")), qPrintable(error->message()));
    QCOMPARE(error->status(), std::nullopt);
}

// A core application is enough for these tests, so they run without a display.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
