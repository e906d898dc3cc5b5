// The controller against a server whose REST answers are larger than any answer can be — often a
// few kilobytes on the wire that decode to many megabytes — or whose older picture and file
// downloads come without their digest or with another: nothing is read beyond its cap, nothing
// unverified is kept or opened, and the user is told why.
#include "app/application_controller.h"
#include "app/desktop.h"
#include "app/file_messages.h"
#include "app/picture_messages.h"
#include "common/constants.h"
#include "common/json.h"
#include "compressed_body.h"
#include "controller_probe.h"
#include "hostile_server.h"
#include "net/api_client.h"
#include "pet/pet_window.h"
#include "pet_probe.h"
#include "widgets/image_viewer.h"
#include "windows/chat_avatar.h"
#include "windows/chat_avatars.h"
#include "windows/chat_page.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace lintor;
using lintor::test::encoded;
using lintor::test::Encoding;
using lintor::test::encoding_name;
using lintor::test::HostileServer;

namespace {

constexpr int WAIT_MS = 20000; // generous: suites run side by side, some under sanitizers
// Notices compared word for word: sign-in through the website failed, sign in again; below, the
// attachment is over the size limit, and the attachment's check failed, try again.
const QString SIGN_IN_FAILED = QStringLiteral("官网授权失败，请重新登录");
const QString TOO_LARGE = QStringLiteral("附件超出大小限制");
const QString CHECK_FAILED = QStringLiteral("附件校验失败，请重试");

QByteArray sha256_hex(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

HostileServer::HttpAnswer answer_of(const QByteArray &body, Encoding encoding,
                                    const QByteArray &content_type) {
    HostileServer::HttpAnswer answer;
    answer.body = encoded(body, encoding);
    answer.headers << qMakePair(QByteArray("Content-Type"), content_type);
    if (encoding != Encoding::Identity)
        answer.headers << qMakePair(QByteArray("Content-Encoding"), QByteArray(encoding_name(encoding)));
    return answer;
}

QByteArray small_picture() {
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(QColor(0xF0, 0x50, 0x47));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A vector drawing of about 506 KB, which the image library, let to pick the format from the
// bytes, renders for minutes.
QByteArray hostile_drawing() {
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"480\">";
    // The check comes before each append, so the size ends just past 506 * 1024 = 518144 bytes. At
    // 50 bytes a circle that is roughly 10,360 full-size circles on top of each other, all of them
    // work for a renderer.
    while (svg.size() < 506 * 1024)
        svg += "<circle cx=\"240\" cy=\"240\" r=\"230\" fill=\"#f05047\"/>";
    return svg + "</svg>";
}

// Brings both sides to the same size and pixel format, so that == on two results compares what is
// seen, not how the icon was made.
QImage icon_image(const QIcon &icon) {
    return icon.pixmap(72, 72).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts the turns of the event loop from its start.
struct LoopTurns {
    // An interval of 0 makes the timer fire each time the loop comes round, so the count stands
    // still while something blocks the thread. The lambda holds this, so the object must stay
    // where it was made.
    QTimer timer;
    int turns = 0;
    LoopTurns() {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] { ++turns; });
        timer.start();
    }
};

// Every file under `folder` whose name begins with `stem`, and every temporary one.
QStringList files_named(const QString &folder, const QString &stem) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(stem) || it.fileName().endsWith(QLatin1String(".tmp")))
            found << path;
    }
    return found;
}

// One client of the hostile server with its own data folder.
struct Client {
    // Declared before the controller and so destroyed after it: the folder is still there while
    // the controller shuts down.
    QTemporaryDir dir;
    std::unique_ptr<ApplicationController> controller;

    // Brings up a controller on this folder and server. The variables are process-wide, so they
    // are set right before construction, and the activation link then hands over the login token.
    // The caller decides what outcome to wait for, since some rows expect the sign-in to fail.
    void start(HostileServer &server) {
        qputenv("LINTOR_DATA_DIR", dir.path().toUtf8());
        qputenv("LINTOR_API_URL", server.api_url().toUtf8());
        controller = std::make_unique<ApplicationController>(qApp, ApplicationController::Options{});
        test::ControllerProbe(controller).desktop()->open_url = [](const QString &) {
        };
        controller->handle_activation(QStringLiteral("kezu://login?token=grant"));
    }
    // Waits for the chat page and then for a live connection, which a pushed message needs. A
    // failed wait returns from this helper only, so callers check QTest::currentTestFailed()
    // before going on.
    void start_signed_in(HostileServer &server) {
        start(server);
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(controller).chat_page(), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(server.connection_count() > 0, WAIT_MS);
    }
    PetWindow *pet() const { return test::ControllerProbe(controller).pet(); }
};

} // namespace

// Each row gets a server and a client of its own, so request counts and files on disk belong to
// that row alone. The server is declared before the client in each test and so outlives it.
class TestHostileAnswers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("LINTOR_INSTANCE_ID", QByteArray("test-answers")); }

    // The account record padded with blanks, still valid JSON: up to the cap it signs in; beyond
    // it, however small it is on the wire, it is not read to its end and the sign-in fails.
    void account_answer_is_capped_data() {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<qint64>("length"); // decoded
        QTest::addColumn<bool>("signs_in");
        const qint64 cap = RequestOptions::DEFAULT_MAX_ANSWER_BYTES;
        for (Encoding encoding : {Encoding::Identity, Encoding::Gzip, Encoding::Deflate}) {
            const char *name = encoding_name(encoding);
            QTest::addRow("%s, as long as the cap", name) << int(encoding) << cap << true;
            // The length is that of the decoded body: these blanks shrink to very little under
            // gzip or deflate, yet must be refused exactly like the plain body.
            QTest::addRow("%s, one byte beyond", name) << int(encoding) << cap + 1 << false;
            QTest::addRow("%s, 64 MiB", name) << int(encoding) << qint64(64) * 1024 * 1024 << false;
        }
    }
    void account_answer_is_capped() {
        QFETCH(int, encoding);
        QFETCH(qint64, length);
        QFETCH(bool, signs_in);
        HostileServer server;
        QVERIFY(server.listen());
        QByteArray record = QByteArray::fromStdString(dump_json(server.account));
        // Blanks right after the opening brace are legal JSON whitespace and bring the record to
        // exactly the wanted length: a record of 300 bytes and a length of 1000 give 700 blanks.
        // The length must not be below the record's own size.
        record.insert(1, QByteArray(length - record.size(), ' '));
        server.answers.insert("GET /api/me", answer_of(record, Encoding(encoding), "application/json"));
        Client client;
        client.start(server);
        if (signs_in) {
            QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(client.controller).chat_page(), WAIT_MS);
            return;
        }
        // The notice marks the end of the attempt; only then do the checks below mean something:
        // one request, so no retry, the account still a guest, and no chat page.
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(client.pet()).notice(), SIGN_IN_FAILED, WAIT_MS);
        QCOMPARE(server.requested.count("GET /api/me"), 1);
        QCOMPARE(account_state_text(test::PetProbe(client.pet()).account_state()), QStringLiteral("guest"));
        QVERIFY(!test::ControllerProbe(client.controller).chat_page());
    }

    // Pictures and files of the older kind (no attachment id) come whole from the server: each of
    // the three ways that fetches them keeps and shows the bytes only when they are at most
    // MAX_BYTES once decoded and match the digest the answer names.
    void older_downloads_data() {
        QTest::addColumn<QString>("way"); // "picture received", "picture opened", "file opened"
        QTest::addColumn<int>("encoding");
        QTest::addColumn<qint64>("length");   // 0: the real picture or file
        QTest::addColumn<QString>("digest");  // "right", "none" or "other"
        QTest::addColumn<QString>("failure"); // empty: kept and shown
        for (const char *way : {"picture received", "picture opened", "file opened"}) {
            // Fills the first two columns and returns the row, so the caller streams the other
            // three in column order: length, digest, failure.
            const auto row = [way](const char *what, Encoding encoding) -> QTestData & {
                return QTest::addRow("%s, %s, %s", way, encoding_name(encoding), what)
                       << QString::fromLatin1(way) << int(encoding);
            };
            for (Encoding encoding : {Encoding::Identity, Encoding::Gzip}) {
                row("whole", encoding) << qint64(0) << "right" << QString();
                // The digest is right here, so the size alone can be the reason for the refusal.
                row("one byte beyond MAX_BYTES", encoding) << MAX_BYTES + 1 << "right" << TOO_LARGE;
                row("no digest", encoding) << qint64(0) << "none" << CHECK_FAILED;
                row("digest of other bytes", encoding) << qint64(0) << "other" << CHECK_FAILED;
            }
            // Only compressed: 64 MiB of zeros take little room on the wire and show that the
            // limit is applied to the decoded bytes.
            row("64 MiB", Encoding::Gzip) << qint64(64) * 1024 * 1024 << "right" << TOO_LARGE;
            row("64 MiB", Encoding::Deflate) << qint64(64) * 1024 * 1024 << "right" << TOO_LARGE;
        }
    }
    void older_downloads() {
        QFETCH(QString, way);
        QFETCH(int, encoding);
        QFETCH(qint64, length);
        QFETCH(QString, digest);
        QFETCH(QString, failure);
        const bool picture = way.startsWith(QLatin1String("picture"));
        const QString id = picture ? QStringLiteral("old_pic") : QStringLiteral("old_file");
        // A row with a length serves that many zeros, which need not be a picture because such
        // rows are all refused for their size; length 0 serves real content.
        const QByteArray bytes = length > 0 ? QByteArray(length, '\0')
                                 : picture  ? small_picture()
                                            : QByteArray("旧文件的内容\n");
        HostileServer::HttpAnswer answer =
            answer_of(bytes, Encoding(encoding), picture ? "image/png" : "application/octet-stream");
        // The digest covers the decoded bytes. For "other" one byte is appended before hashing,
        // which gives a well-formed digest that does not match.
        if (digest != QLatin1String("none"))
            answer.headers << qMakePair(QByteArray(ApiClient::DIGEST_HEADER),
                                        sha256_hex(digest == QLatin1String("other") ? bytes + '!' : bytes));
        const QByteArray request = (picture ? "GET /api/images/" : "GET /api/files/") + id.toLatin1();
        HostileServer server;
        QVERIFY(server.listen());
        server.answers.insert(request, answer);
        Client client;
        client.start_signed_in(server);
        if (QTest::currentTestFailed())
            return;

        // Neither form carries an attachment id, which is what makes the message one of the older
        // kind.
        const Json content = picture
                                 ? Json{{"image_id", ustr(id)}, {"download_path", "/api/images/" + ustr(id)}}
                                 : Json{{"file_id", ustr(id)},
                                        {"file_name", "旧.txt"},
                                        {"size", bytes.size()},
                                        {"download_path", "/api/files/" + ustr(id)}};
        QString opened;
        test::ControllerProbe(client.controller).files()->open_path = [&](const QString &path) {
            opened = path;
        };
        // A received picture takes the whole path from a pushed message to the chat page; the
        // other two ways call the opening methods directly.
        if (way == QLatin1String("picture received")) {
            server.send(Json{{"type", "message.new"},
                             {"message_id", "m-old-picture"},
                             {"conversation_id", 7},
                             {"sender_id", 2},
                             {"server_seq", 3},
                             {"content_type", "image"},
                             {"content", dump_json(content)}});
        } else if (way == QLatin1String("picture opened")) {
            test::ControllerProbe(client.controller)
                .pictures()
                ->open_attachment_image(dump_json_qstring(content));
        } else {
            test::ControllerProbe(client.controller).files()->open_file_message(dump_json_qstring(content));
        }

        if (!failure.isEmpty()) {
            const QString prefix = way == QLatin1String("picture received") ? QStringLiteral("图片接收失败：")
                                   : way == QLatin1String("file opened") ? QStringLiteral("文件下载失败：")
                                                                         : QString();
            QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(client.pet()).notice(), prefix + failure, WAIT_MS);
            QCOMPARE(server.requested.count(request), 1);
            QCOMPARE(files_named(client.dir.path(), id), QStringList());
            QVERIFY(opened.isEmpty());
            // The page may have no record at all or one without a picture; value_or turns both
            // into an empty path. Only the received way sends this message, so the others pass
            // here trivially.
            if (ChatPage *page = test::ControllerProbe(client.controller).chat_page())
                QCOMPARE(page->message_record(QStringLiteral("m-old-picture"))
                             .value_or(ChatRowRecord{})
                             .image_path,
                         QString());
            return;
        }
        QString shown;
        if (way == QLatin1String("picture received")) {
            // Looks the record up anew at each poll, because the message may not be in the page
            // yet and its path stays empty until the picture is there.
            const auto picture_shown = [&] {
                ChatPage *page = test::ControllerProbe(client.controller).chat_page();
                const std::optional<ChatRowRecord> record =
                    page ? page->message_record(QStringLiteral("m-old-picture")) : std::nullopt;
                return record ? record->image_path : QString();
            };
            QTRY_VERIFY_WITH_TIMEOUT(!picture_shown().isEmpty(), WAIT_MS);
            shown = picture_shown();
        } else if (way == QLatin1String("picture opened")) {
            ImageViewer *viewer = test::ControllerProbe(client.controller).desktop()->image_viewer();
            QTRY_VERIFY_WITH_TIMEOUT(!viewer->current_path().isEmpty(), WAIT_MS);
            shown = viewer->current_path();
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty(), WAIT_MS);
            shown = opened;
        }
        // Exactly one file, the very one shown, may exist in the client's folder; a second copy or
        // a remaining .tmp fails here.
        QCOMPARE(files_named(client.dir.path(), id), QStringList{shown});
        QFile kept(shown);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Compared with the bytes before encoding, so the gzip rows also prove that the file is
        // stored decoded.
        QVERIFY(kept.readAll() == bytes);
    }

    // A picture the other side declared as a 480 x 480 WebP that is something else reaches the
    // image viewer, the own or the partner's avatar: it is never handed to a decoder of another
    // format, and the placeholder (the viewer's, the skin's packaged picture) shows while the
    // event loop keeps turning. An honest picture shows.
    void hostile_pictures_show_placeholders_data() {
        QTest::addColumn<QString>("place"); // "viewer", "own avatar", "partner avatar"
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("honest");
        const QByteArray drawing = hostile_drawing();
        const QByteArray behind_header = "RIFF\x10\x00\x08\x00WEBPVP8 " + drawing;
        for (const char *place : {"viewer", "own avatar", "partner avatar"}) {
            QTest::addRow("%s, drawing declared as WebP", place) << place << drawing << false;
            QTest::addRow("%s, drawing behind a WebP header", place) << place << behind_header << false;
            // This is a 24 x 16 PNG although the answer and the message to the viewer speak of
            // WebP, 480 x 480. It must still show, so the wrong declaration alone is no ground for
            // the placeholder.
            QTest::addRow("%s, honest picture", place) << place << small_picture() << true;
        }
    }
    // Takes the bytes along one of two roads: an avatar comes inside the account record at
    // sign-in, the viewer's picture is downloaded on request. Both end in the same question,
    // whether the placeholder or the picture shows.
    void hostile_pictures_show_placeholders() {
        QFETCH(QString, place);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, honest);
        HostileServer server;
        QVERIFY(server.listen());
        const QString id = QStringLiteral("hostile_pic");
        HostileServer::HttpAnswer answer = answer_of(bytes, Encoding::Identity, "image/webp");
        // The digest is right, so the download is accepted and the decision falls to the picture's
        // own check.
        answer.headers << qMakePair(QByteArray(ApiClient::DIGEST_HEADER), sha256_hex(bytes));
        server.answers.insert("GET /api/images/" + id.toLatin1(), answer);
        const bool own = place == QLatin1String("own avatar");
        // Avatars travel as base64 in the account record, so they have to be in place before the
        // client signs in.
        if (place != QLatin1String("viewer"))
            server.account[own ? "own_avatar" : "partner_avatar"] = bytes.toBase64().toStdString();

        LoopTurns loop;
        Client client;
        client.start_signed_in(server);
        if (QTest::currentTestFailed())
            return;
        if (place != QLatin1String("viewer")) {
            ChatAvatars *avatars = test::ControllerProbe(client.controller).chat_page()->avatars();
            QTRY_VERIFY_WITH_TIMEOUT(!avatars->loading(), WAIT_MS);
            QVERIFY(loop.turns > 0);
            const QString skin = own ? QStringLiteral("brown") : QStringLiteral("white");
            const QImage shown = icon_image(own ? avatars->own_icon() : avatars->partner_icon());
            // One comparison serves both kinds of row: a hostile picture must equal the skin's
            // packaged picture, an honest one must differ from it.
            QCOMPARE(shown == icon_image(chat_avatar_icon(QImage(), skin)), !honest);
            if (own)
                QCOMPARE(icon_image(
                             test::ControllerProbe(client.controller).chat_page()->profile_button()->icon()),
                         shown);
            return;
        }

        ImageViewer *viewer = test::ControllerProbe(client.controller).desktop()->image_viewer();
        // Stays -1 until the viewer reports, whether with shown or with refused; then it holds the
        // loop count at that moment.
        int turns_at_answer = -1;
        const auto answered = [&] {
            turns_at_answer = loop.turns;
        };
        connect(viewer, &ImageViewer::shown, this, answered);
        connect(viewer, &ImageViewer::refused, this, answered);
        const int turns_before = loop.turns;
        test::ControllerProbe(client.controller)
            .pictures()
            ->open_attachment_image(dump_json_qstring(Json{{"image_id", ustr(id)},
                                                           {"download_path", "/api/images/" + ustr(id)},
                                                           {"mime_type", "image/webp"},
                                                           {"width", 480},
                                                           {"height", 480}}));
        QTRY_VERIFY_WITH_TIMEOUT(turns_at_answer >= 0, WAIT_MS);
        QVERIFY(turns_at_answer > turns_before);
        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->placeholder_shown(), !honest);
        QCOMPARE(viewer->current_pixmap().isNull(), !honest);
        // The viewer holds the file's path in both cases, named after the id with .png although
        // the type was declared as image/webp.
        QVERIFY(viewer->current_path().endsWith(id + QStringLiteral(".png")));
    }
};

QTEST_MAIN(TestHostileAnswers)
#include "tst_hostile_answers.moc"
