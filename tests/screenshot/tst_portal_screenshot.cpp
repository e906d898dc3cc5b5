// The desktop portal's screenshot against a fake portal on the test's own session bus: the
// picture it wrote comes back as the desktop, a cancel ends quietly, and refusals, errors and
// hostile answers end in a notice, never a crash or a hang.
#include "common/held_database.h"
#include "desktop_requirement.h"
#include "fake_portal.h"
#include "private_session_bus.h"
#include "screenshot/portal_screenshot.h"
#include "screenshot/screenshot_texts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace lintor;
using lintor::test::FakePortal;

// Data rows hand the reply kind to the test through QVariant, so the enum has to be known to the
// meta-type system.
Q_DECLARE_METATYPE(lintor::test::FakePortal::Reply)

namespace {

// One flat colour fills the whole picture, so a single centre pixel is enough to tell that this
// picture, and not an empty one, came back.
const QColor DESKTOP_COLOUR(0x2E, 0x8B, 0x57);

// Returns the path on success and an empty string when saving failed, so a caller can check both
// with one value. The format is given as "PNG" rather than taken from the suffix; that is what
// lets a test write a valid picture under a name such as client.db.
QString write_png(const QString &path, QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(DESKTOP_COLOUR);
    return picture.save(path, "PNG") ? path : QString();
}

} // namespace

namespace {
// Points at the bus that main() holds on its stack. It is set before qExec() runs, so the tests
// can read it, and the bus outlives them.
lintor::test::PrivateSessionBus *g_bus = nullptr;
}

// m_dir is shared by the tests of one run, so each picture written there needs its own name. The
// refusal rows use a fresh folder instead.
class TestPortalScreenshot : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Turns the callback into a return value: it starts the capture and runs the event loop until
    // the answer arrives or 15 s have passed. On a timeout the failure is recorded and the
    // optional stays empty.
    std::optional<CaptureResult> capture(PortalScreenshot &portal) {
        std::optional<CaptureResult> result;
        portal.capture({}, [&result](const CaptureResult &answer) { result = answer; });
        // On failure the QTRY macro leaves its function with a bare return, which would not
        // compile in a function that returns a value. The lambda gives it a void function to
        // leave.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 15000);
        }();
        return result;
    }

private slots:
    // The fake portal's name is the test's alone only on a bus of its own.
    void initTestCase() {
        if (!g_bus->ok())
            LINTOR_REQUIRE_DESKTOP(g_bus->why());
    }

    void the_picture_comes_back_as_the_desktop_data() {
        QTest::addColumn<FakePortal::Reply>("reply");
        // The portal answers with a signal on a request object, and a client can work out that
        // object's path from its bus name and token before it calls. The rows cover a portal that
        // uses this path, one that names another in its reply, and a signal that overtakes the
        // reply.
        QTest::newRow("on the predicted path") << FakePortal::Reply::predicted;
        QTest::newRow("on the path the call returned") << FakePortal::Reply::other_path;
        QTest::newRow("before the call's reply") << FakePortal::Reply::early_response;
    }
    void the_picture_comes_back_as_the_desktop() {
        QFETCH(FakePortal::Reply, reply);
        FakePortal fake;
        QVERIFY(fake.ok());
        const QRect desktop = QGuiApplication::primaryScreen()->geometry();
        const QString file = write_png(m_dir.filePath("Screenshot.png"), desktop.size());
        QVERIFY(!file.isEmpty());
        // The fields are the kind of reply, the response code and the results. Code 0 is the
        // portal's success, and only then does the uri count.
        fake.answer = {reply, 0, {{"uri", QUrl::fromLocalFile(file).toString()}}};

        PortalScreenshot portal(QDBusConnection::sessionBus());
        const std::optional<CaptureResult> result = capture(portal);
        QVERIFY(result);
        QVERIFY2(result->failure.isEmpty(), qPrintable(result->failure));
        // The expected geometry is the primary screen's alone, so the test takes it that this one
        // screen is the whole virtual desktop.
        QCOMPARE(result->desktop.virtual_geometry, desktop);
        QCOMPARE(result->desktop.snapshot.pixelColor(desktop.width() / 2, desktop.height() / 2),
                 DESKTOP_COLOUR);
        QCOMPARE(fake.calls, 1);
        QCOMPARE(fake.last_options.value("interactive"), QVariant(false));
        // The token becomes the last element of a D-Bus object path, where only letters, digits
        // and underscores are allowed. Any other character would make the request path invalid.
        QVERIFY(QRegularExpression("^[A-Za-z0-9_]+$")
                    .match(fake.last_options.value("handle_token").toString())
                    .hasMatch());
        QVERIFY(QFile::exists(file)); // it may be in the user's Pictures: never removed
        QVERIFY(!portal.pending());
    }

    // Two requests in a row use fresh tokens, and a larger physical picture is fitted to the
    // logical desktop.
    void a_second_request_has_its_own_token() {
        FakePortal fake;
        QVERIFY(fake.ok());
        const QRect desktop = QGuiApplication::primaryScreen()->geometry();
        // Twice the logical size in each direction, as a portal delivers on a screen scaled to 200
        // %: for a desktop of 800 × 600 the file holds 1600 × 1200 pixels, and the snapshot must
        // come back as 800 × 600.
        const QString file = write_png(m_dir.filePath("Large.png"), desktop.size() * 2);
        fake.answer = {FakePortal::Reply::predicted, 0, {{"uri", QUrl::fromLocalFile(file).toString()}}};
        PortalScreenshot portal(QDBusConnection::sessionBus());
        QVERIFY(capture(portal)->failure.isEmpty());
        // Read before the second capture, because last_options then describes the later call.
        const QString first = fake.last_options.value("handle_token").toString();
        const std::optional<CaptureResult> second = capture(portal);
        QVERIFY(second->failure.isEmpty());
        QCOMPARE(second->desktop.snapshot.size(), desktop.size());
        QVERIFY(fake.last_options.value("handle_token").toString() != first);
    }

    void a_capture_while_one_is_pending_gets_nothing() {
        FakePortal fake;
        QVERIFY(fake.ok());
        // With no answer coming, the first request stays open for the rest of the test.
        fake.answer = {FakePortal::Reply::silent, 0, {}};
        PortalScreenshot portal(QDBusConnection::sessionBus());
        int first_answers = 0;
        portal.capture({}, [&first_answers](const CaptureResult &) { ++first_answers; });
        // Waits until the fake has received the first call. Without this the closing check that
        // calls is still 1 could pass merely because nothing had arrived yet.
        QTRY_COMPARE(fake.calls, 1);
        std::optional<CaptureResult> second;
        portal.capture({}, [&second](const CaptureResult &answer) { second = answer; });
        QVERIFY(second); // at once
        // No picture and no failure text is the same result a cancel gives, so a caller shows no
        // notice for it.
        QVERIFY(second->desktop.is_null());
        QVERIFY(second->failure.isEmpty());
        QVERIFY(portal.pending());
        QCOMPARE(first_answers, 0);
        QCOMPARE(fake.calls, 1);
    }

    void refusals_and_hostile_answers_data() {
        QTest::addColumn<FakePortal::Reply>("reply");
        QTest::addColumn<uint>("response");
        QTest::addColumn<QString>("file"); // "uri" result: a file name under the test folder, or as is
        QTest::addColumn<QString>("failure");
        using R = FakePortal::Reply;
        const QString png = "good.png";
        // The rows up to the wrong argument types name a good picture, so the response code or the
        // kind of reply alone decides the result.
        QTest::newRow("cancelled") << R::predicted << 1u << png << QString();
        QTest::newRow("refused") << R::predicted << 2u << png << screenshot_texts::PORTAL_REFUSED;
        QTest::newRow("unknown response") << R::predicted << 7u << png << screenshot_texts::PORTAL_REFUSED;
        QTest::newRow("d-bus error") << R::error << 0u << png << screenshot_texts::PORTAL_UNAVAILABLE;
        QTest::newRow("wrong argument types")
            << R::wrong_arguments << 0u << png << screenshot_texts::PORTAL_BAD_ANSWER;
        QTest::newRow("missing uri") << R::predicted << 0u << "" << screenshot_texts::PORTAL_BAD_ANSWER;
        QTest::newRow("uri not a text")
            << R::predicted << 0u << "<number>" << screenshot_texts::PORTAL_BAD_ANSWER;
        QTest::newRow("not a file uri")
            << R::predicted << 0u << "https://127.0.0.1/shot.png" << screenshot_texts::PORTAL_BAD_ANSWER;
        QTest::newRow("file on another host") << R::predicted << 0u << "file://example.invalid/tmp/shot.png"
                                              << screenshot_texts::PORTAL_BAD_ANSWER;
        QTest::newRow("missing file")
            << R::predicted << 0u << "gone.png" << screenshot_texts::PORTAL_FILE_UNREADABLE;
        // The folder and the fifo both exist, so a check for existence would let them through. A
        // plain open of a fifo without a writer blocks, which would hang the program.
        QTest::newRow("a folder") << R::predicted << 0u << "folder.png"
                                  << screenshot_texts::PORTAL_FILE_UNREADABLE;
        QTest::newRow("a fifo") << R::predicted << 0u << "fifo.png"
                                << screenshot_texts::PORTAL_FILE_UNREADABLE;
        // The file starts with a real PNG signature, so it has to be turned away for its size and
        // not for its format.
        QTest::newRow("huge") << R::predicted << 0u << "huge.png" << screenshot_texts::PORTAL_FILE_TOO_LARGE;
        QTest::newRow("not a png") << R::predicted << 0u << "text.png"
                                   << screenshot_texts::PORTAL_FILE_NOT_PNG;
        QTest::newRow("png signature, broken body")
            << R::predicted << 0u << "broken.png" << screenshot_texts::PORTAL_FILE_NOT_PNG;
        // A picture, but in the program's own database file: opening and closing it would drop
        // the locks SQLite holds on it, whatever name leads there.
        QTest::newRow("the program's database")
            << R::predicted << 0u << "client.db" << screenshot_texts::PORTAL_FILE_UNREADABLE;
        // The link shares the log's inode under an unrelated name, so comparing paths would not
        // recognise it.
        QTest::newRow("a hard link to its log")
            << R::predicted << 0u << "linked.png" << screenshot_texts::PORTAL_FILE_UNREADABLE;
        QTest::newRow("response on another path")
            << R::wrong_path << 0u << png << screenshot_texts::PORTAL_NO_ANSWER;
    }
    void refusals_and_hostile_answers() {
        QFETCH(FakePortal::Reply, reply);
        QFETCH(uint, response);
        QFETCH(QString, file);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        write_png(dir.filePath("good.png"), QSize(64, 48));
        write_png(dir.filePath("client.db"), QSize(64, 48));
        write_png(dir.filePath("client.db-wal"), QSize(64, 48));
        // Only client.db is named here, yet the linked.png row expects the -wal file beside it to
        // be covered as well.
        register_held_database(dir.filePath("client.db"));
        QVERIFY(::link(QFile::encodeName(dir.filePath("client.db-wal")).constData(),
                       QFile::encodeName(dir.filePath("linked.png")).constData()) == 0);
        QVERIFY(QDir(dir.path()).mkdir("folder.png"));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("fifo.png")).constData(), 0600) == 0);
        {
            // The inner block closes the three files at its end. Until then QFile may still hold
            // the written bytes in its buffer, and the portal code would read files that are too
            // short.
            QFile huge(dir.filePath("huge.png"));
            QVERIFY(huge.open(QIODevice::WriteOnly));
            huge.write("\x89PNG\r\n\x1a\n", 8);
            QVERIFY(huge.resize(300 * 1024 * 1024)); // sparse: costs no disk
            QFile text(dir.filePath("text.png"));
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("just words, no picture");
            QFile broken(dir.filePath("broken.png"));
            QVERIFY(broken.open(QIODevice::WriteOnly));
            // A correct signature followed by 4096 bytes of junk: a look at the first eight bytes
            // passes, and only decoding the picture shows that it is broken.
            broken.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(4096, '\x7f'));
        }
        // Turns the row's file column into the portal's results: "<number>" gives a uri of the
        // wrong type, text with "://" goes in unchanged, an empty text leaves the uri out, and
        // anything else becomes a file URI in this row's folder.
        QVariantMap results;
        if (file == QLatin1String("<number>"))
            results.insert("uri", 5);
        else if (file.contains(QLatin1String("://")))
            results.insert("uri", file);
        else if (!file.isEmpty())
            results.insert("uri", QUrl::fromLocalFile(dir.filePath(file)).toString());

        FakePortal fake;
        QVERIFY(fake.ok());
        fake.answer = {reply, response, results};
        // A portal that never answers on our path is given up after its patience.
        PortalScreenshot portal(QDBusConnection::sessionBus(), std::chrono::milliseconds(500));
        // capture() waits up to 15 s, far longer than the portal's 500 ms patience, so the row
        // with the wrong path ends through the portal's own timeout and not through the test's.
        const std::optional<CaptureResult> result = capture(portal);
        QVERIFY(result);
        QVERIFY(result->desktop.is_null());
        QCOMPARE(result->failure, failure);
        QVERIFY(!result->failure.contains(QLatin1String("portal</b>"))); // nothing raw shown
        QVERIFY(!portal.pending());
        // A rejected file must stay on disk like an accepted one. The rows left out here are those
        // whose column does not name a file that was created.
        if (!file.isEmpty() && !file.contains(QLatin1String("://")) && file != QLatin1String("gone.png") &&
            file != QLatin1String("<number>"))
            QVERIFY(QFileInfo::exists(dir.filePath(file)));
    }

    // No fake portal is created here, so the call finds nobody on the private bus to answer it,
    // and that has to become a notice at once or by timeout.
    void no_portal_on_the_bus_is_a_notice() {
        PortalScreenshot portal(QDBusConnection::sessionBus());
        const std::optional<CaptureResult> result = capture(portal);
        QCOMPARE(result->failure, screenshot_texts::PORTAL_UNAVAILABLE);
    }
};

// The bus comes first so that the application and the tests find it when they look for the session
// bus. Being declared first, it is also destroyed last, after the application and the test object.
int main(int argc, char **argv) {
    lintor::test::PrivateSessionBus bus;
    g_bus = &bus;
    QApplication app(argc, argv);
    TestPortalScreenshot test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_portal_screenshot.moc"
