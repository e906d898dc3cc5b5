// POST "/api/feedback": what the dialog sends is kept whole, with its screenshot; everything else
// is refused with a Chinese detail and leaves nothing stored. Only this path takes a body beyond
// the API's usual limit.

#include "server_fixture.h"

using namespace lintor;
using namespace lintor::server;
using namespace lintor::server::testing;

namespace {

// The smallest byte run that passes for a JPEG, padded to `size`.
QByteArray jpeg_bytes(qsizetype size) {
    QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
    bytes.append(QByteArray(size - bytes.size(), 'j'));
    return bytes;
}

Json valid_body() {
    return Json{{"kind", "problem"},         {"content", "截图按钮没反应"}, {"contact", " qq 12345 "},
                {"client_version", "0.9.7"}, {"platform", "Linux 6.1.0"},   {"screenshot", nullptr}};
}

} // namespace

class TestServerFeedback : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keeps_feedback_with_its_screenshot();
    void refuses_bad_feedback_data();
    void refuses_bad_feedback();
    void refuses_what_is_not_json();
    void only_feedback_takes_a_larger_body();

private:
    HttpResult post(const Json &body) {
        return m_http.api("POST", m_server.api_url() + "/api/feedback", {}, body);
    }

    std::unique_ptr<QTemporaryDir> m_data;
    Server m_server;
    HttpClient m_http;
};

void TestServerFeedback::init() {
    m_data = std::make_unique<QTemporaryDir>();
    Server::Options options;
    options.data_dir = m_data->path();
    QString error;
    QVERIFY2(m_server.start(options, &error), qPrintable(error));
}

void TestServerFeedback::cleanup() {
    m_server.stop();
}

void TestServerFeedback::keeps_feedback_with_its_screenshot() {
    QCOMPARE(post(valid_body()).status, 200);
    Json with_picture = valid_body();
    with_picture["kind"] = "suggestion";
    const QByteArray picture = jpeg_bytes(512000);
    with_picture["screenshot"] = picture.toBase64().toStdString();
    const HttpResult accepted = post(with_picture);
    QCOMPARE(accepted.status, 200);
    QCOMPARE_JSON(accepted.json()["ok"], true);

    const QList<FeedbackStore::Entry> kept = m_server.feedback();
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept[0].kind, QStringLiteral("problem"));
    QCOMPARE(kept[0].content, QStringLiteral("截图按钮没反应"));
    QCOMPARE(kept[0].contact, QStringLiteral("qq 12345"));
    QCOMPARE(kept[0].platform, QStringLiteral("Linux 6.1.0"));
    QVERIFY(kept[0].screenshot.isEmpty());
    QCOMPARE(kept[1].screenshot, picture);

    // Kept across a restart: it is in the database, not the server's memory.
    m_server.stop();
    Server::Options options;
    options.data_dir = m_data->path();
    QVERIFY(m_server.start(options));
    QCOMPARE(m_server.feedback().size(), 2);
}

void TestServerFeedback::refuses_bad_feedback_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<Json>("value");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");
    const QString bad_picture = QStringLiteral("截图无效，请重新添加");
    QTest::newRow("unknown kind") << "kind" << Json("bug") << 400 << "不支持的反馈类型";
    QTest::newRow("kind not text") << "kind" << Json(1) << 400 << "不支持的反馈类型";
    QTest::newRow("no kind") << "kind" << Json() << 400 << "不支持的反馈类型";
    QTest::newRow("one character") << "content" << Json("好") << 400 << "反馈内容至少要 2 个字";
    QTest::newRow("white space only") << "content" << Json(" \n\t ") << 400 << "反馈内容至少要 2 个字";
    QTest::newRow("content not text") << "content" << Json::array({"ab"}) << 400 << "反馈内容无效";
    QTest::newRow("2001 code points")
        << "content" << Json(std::string(2001, 'a')) << 400 << "反馈内容不能超过 2000 个字";
    QTest::newRow("2001 emoji") << "content" << Json([] {
        std::string text;
        for (int i = 0; i < 2001; ++i)
            text += "\xF0\x9F\x98\x80";
        return text;
    }()) << 400 << "反馈内容不能超过 2000 个字";
    QTest::newRow("long contact") << "contact" << Json(std::string(201, 'c')) << 400
                                  << "联系方式不能超过 200 个字";
    QTest::newRow("contact not text") << "contact" << Json(5) << 400 << "联系方式不能超过 200 个字";
    QTest::newRow("long version") << "client_version" << Json(std::string(33, '9')) << 400
                                  << "客户端版本无效";
    QTest::newRow("long platform") << "platform" << Json(std::string(129, 'p')) << 400 << "系统信息无效";
    QTest::newRow("screenshot not text") << "screenshot" << Json::object() << 400 << bad_picture;
    QTest::newRow("screenshot not base64") << "screenshot" << Json("/9j/4AAQ*@!") << 400 << bad_picture;
    QTest::newRow("screenshot base64url") << "screenshot" << Json("_9j_4AAQ") << 400 << bad_picture;
    QTest::newRow("screenshot unpadded") << "screenshot" << Json("/9j/4A") << 400 << bad_picture;
    QTest::newRow("screenshot a PNG")
        << "screenshot" << Json(QByteArray("\x89PNG\r\n\x1a\n").toBase64().toStdString()) << 400
        << "截图需要是 JPEG 图片";
    QTest::newRow("screenshot empty") << "screenshot" << Json("") << 400 << "截图需要是 JPEG 图片";
    QTest::newRow("screenshot a byte too large")
        << "screenshot" << Json(jpeg_bytes(512001).toBase64().toStdString()) << 413
        << "截图太大啦，请裁剪后再添加";
}

void TestServerFeedback::refuses_bad_feedback() {
    QFETCH(QString, key);
    QFETCH(Json, value);
    QFETCH(int, status);
    QFETCH(QString, detail);
    Json body = valid_body();
    if (value.is_null())
        body.erase(key.toStdString());
    else
        body[key.toStdString()] = value;
    const HttpResult refused = post(body);
    QCOMPARE(refused.status, status);
    QCOMPARE(json_text(refused.json()["detail"]), detail);
    QVERIFY(m_server.feedback().isEmpty());
}

void TestServerFeedback::refuses_what_is_not_json() {
    const QString url = m_server.api_url() + "/api/feedback";
    const QList<QPair<QByteArray, QByteArray>> json_type = {{"Content-Type", "application/json"}};
    for (const QByteArray &body : {QByteArray(), QByteArray("not json"), QByteArray("[1, 2]"),
                                   QByteArray("\"text\""), QByteArray(200, '[')}) {
        const HttpResult refused = m_http.request("POST", url, body, json_type);
        QCOMPARE(refused.status, 400);
        QCOMPARE(json_text(refused.json()["detail"]), QStringLiteral("反馈内容无效"));
    }
    const HttpResult got = m_http.request("GET", url);
    QCOMPARE(got.status, 405);
    QCOMPARE(json_text(got.json()["detail"]), QStringLiteral("不支持的请求方法"));
    QVERIFY(m_server.feedback().isEmpty());
}

void TestServerFeedback::only_feedback_takes_a_larger_body() {
    // A screenshot at its limit with every text field escaped to its longest still fits.
    Json largest = valid_body();
    std::string escaped_content;
    for (int i = 0; i < 2000; ++i)
        escaped_content += "\\ud83d\\ude00";
    const QByteArray picture = jpeg_bytes(512000).toBase64();
    const QByteArray body = "{\"kind\": \"other\", \"content\": \"" +
                            QByteArray::fromStdString(escaped_content) + "\", \"contact\": \"" +
                            QByteArray(200, 'c') + "\", \"screenshot\": \"" + picture + "\"}";
    QVERIFY(body.size() > 705000);
    const QList<QPair<QByteArray, QByteArray>> json_type = {{"Content-Type", "application/json"}};
    const HttpResult accepted = m_http.request("POST", m_server.api_url() + "/api/feedback", body, json_type);
    QCOMPARE(accepted.status, 200);
    QCOMPARE(m_server.feedback().size(), 1);
    QCOMPARE(m_server.feedback()[0].content.toUcs4().size(), 2000);

    // Beyond the feedback limit the gate answers before the body is read.
    const HttpResult too_large = m_http.request("POST", m_server.api_url() + "/api/feedback",
                                                QByteArray(768 * 1024 + 1, ' '), json_type);
    QCOMPARE(too_large.status, 413);
    QCOMPARE(json_text(too_large.json()["detail"]), QStringLiteral("请求内容太大"));
    // Every other path, with a query or another method on this one included, keeps the usual limit.
    for (const auto &[method, path] : QList<QPair<QByteArray, QString>>{{"POST", "/api/me/avatar"},
                                                                        {"POST", "/api/feedback?x=1"},
                                                                        {"PUT", "/api/feedback"},
                                                                        {"POST", "/api/feedback/"}}) {
        const HttpResult refused = m_http.request(method, m_server.api_url() + path, body, json_type);
        QVERIFY2(refused.status == 413, qPrintable(QString(method) + ' ' + path));
    }
    QCOMPARE(m_server.feedback().size(), 1);
}

QTEST_GUILESS_MAIN(TestServerFeedback)
#include "tst_server_feedback.moc"
