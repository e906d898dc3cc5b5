// A desktop without any tray host (the default on some desktops): hiding the pet must never leave
// the user without a word of how to get it back.
#include "app/desktop_tray.h"
#include "app/main_window.h"
#include "controller_probe.h"
#include "desktop_test_client.h"
#include "fake_desktop_services.h"
#include "pet_probe.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

using namespace lintor;
using namespace lintor::test;

namespace {

constexpr int WAIT_MS = 15000;

int mode_of(const QString &path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// _NET_WM_NAME of one of our windows, read the way any X client reads it.
QString x_window_name(WId window) {
    QProcess xprop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xprop.setProcessEnvironment(environment);
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                          QStringLiteral("-notype"), QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000))
        return {};
    // _NET_WM_NAME = "Kezu桌宠 · white"
    const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype quote = line.indexOf(QLatin1Char('"'));
    return quote < 0 ? line : line.mid(quote + 1).chopped(1);
}

} // namespace

class TestDesktopWithoutTray : public QObject {
    Q_OBJECT
    FakeServicePtr<FakeNotificationServer> m_notices;

private slots:
    void initTestCase() {
        if (const QString missing = missing_desktop(); !missing.isEmpty())
            LINTOR_REQUIRE_DESKTOP(missing);
        m_notices.reset(new FakeNotificationServer);
    }

    void cleanupTestCase() { m_notices.reset(); }

    // The hint goes through the notification service and names only what works; its click
    // brings the pet back, as a second start of the program does.
    void hint_names_the_ways_back_data() {
        QTest::addColumn<bool>("hotkey");
        QTest::addColumn<QString>("hint");
        QTest::newRow("no hotkey") << false << QStringLiteral("桌宠已隐藏，再次启动Kezu桌宠即可恢复。");
        QTest::newRow("hotkey") << true << QStringLiteral("桌宠已隐藏，可按 Alt+H 恢复。");
    }
    void hint_names_the_ways_back() {
        QFETCH(bool, hotkey);
        QFETCH(QString, hint);
        QVERIFY(m_notices->start());
        DesktopClient client;
        client.start(QStringLiteral("http://127.0.0.1:9"));
        QVERIFY(!client.desktop()->tray()->available());
        client.desktop()->set_hide_hotkey_available(hotkey);
        const qsizetype before = m_notices->notices().size();
        client.desktop()->hide_pet();
        QVERIFY(!client.pet()->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return m_notices->notices().size() > before; }, WAIT_MS));
        const FakeNotificationServer::Notice notice = m_notices->notices().last();
        QCOMPARE(notice.summary, QStringLiteral("Kezu桌宠"));
        QCOMPARE(notice.body, hint);
        QVERIFY(notice.actions.contains(QStringLiteral("default")));
        if (const QString dir = qEnvironmentVariable("LINTOR_SHOT_DIR"); !dir.isEmpty() && !hotkey) {
            QDir().mkpath(dir);
            FakeNotificationServer::render(notice).save(dir + "/no_tray_hint.png");
        }
        QTest::qWait(100);
        QVERIFY(!client.pet()->isVisible());

        m_notices->invoke(notice.id);
        QTRY_VERIFY_WITH_TIMEOUT(client.pet()->isVisible(), WAIT_MS);

        client.desktop()->hide_pet();
        client.controller->handle_activation(QStringLiteral("activate"));
        QVERIFY(client.pet()->isVisible());
    }

    // A copy started on a data folder that an earlier version left readable makes it and
    // everything in it owner-only: the folder at once, what lies inside in the background.
    void start_makes_the_data_folder_owner_only() {
        DesktopClient client;
        const QString folder = client.dir.path();
        QVERIFY(QDir().mkpath(folder + "/image_cache/7"));
        QFile picture(folder + "/image_cache/7/a.webp");
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.close();
        for (const auto &[path, mode] :
             {std::pair{folder + "/image_cache/7/a.webp", 0644}, std::pair{folder + "/image_cache/7", 0755},
              std::pair{folder + "/image_cache", 0755}, std::pair{folder, 0755}})
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        client.start(QStringLiteral("http://127.0.0.1:9"));
        QCOMPARE(mode_of(folder), 0700);
        QCOMPARE(mode_of(folder + "/client.db"), 0600);
        QTRY_COMPARE_WITH_TIMEOUT(mode_of(folder + "/image_cache/7/a.webp"), 0600, WAIT_MS);
        QCOMPARE(mode_of(folder + "/image_cache/7"), 0700);
        QCOMPARE(mode_of(folder + "/image_cache"), 0700);
    }

    // The chat window's title as the window manager reads it names the instance only when one is
    // set, and the program's name once; Escape puts the window away.
    void chat_window_title_and_escape_data() {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("title");
        QTest::newRow("default") << QStringLiteral("default") << QStringLiteral("Kezu桌宠");
        QTest::newRow("named") << QStringLiteral("white") << QStringLiteral("Kezu桌宠 · white");
    }
    void chat_window_title_and_escape() {
        QFETCH(QString, instance);
        QFETCH(QString, title);
        qputenv("LINTOR_INSTANCE_ID", instance.toUtf8());
        DesktopClient client;
        client.start(QStringLiteral("http://127.0.0.1:9"));
        qunsetenv("LINTOR_INSTANCE_ID");
        QWidget *window = test::ControllerProbe(client.controller).window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(x_window_name(window->winId()), title);
        QCOMPARE(x_window_name(client.pet()->winId()), title);

        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    // Nothing to tell the user through and no hotkey: the pet stays on the desktop and says why.
    // With the hotkey there is a way back, so the pet goes.
    void without_any_notice_service_the_pet_stays_data() {
        QTest::addColumn<bool>("hotkey");
        QTest::addColumn<bool>("stays");
        QTest::newRow("no hotkey") << false << true;
        QTest::newRow("hotkey") << true << false;
    }
    void without_any_notice_service_the_pet_stays() {
        QFETCH(bool, hotkey);
        QFETCH(bool, stays);
        m_notices->stop();
        DesktopClient client;
        client.start(QStringLiteral("http://127.0.0.1:9"));
        client.desktop()->set_hide_hotkey_available(hotkey);
        client.desktop()->hide_pet();
        if (stays) {
            QTRY_VERIFY_WITH_TIMEOUT(client.pet()->isVisible(), WAIT_MS);
            QCOMPARE(test::PetProbe(client.pet()).bubble_text(),
                     QStringLiteral("没有找到系统托盘，桌宠先留在桌面上啦"));
        } else {
            QTest::qWait(500);
            QVERIFY(!client.pet()->isVisible());
        }
    }
};

LINTOR_DESKTOP_TEST_MAIN(TestDesktopWithoutTray)
#include "tst_desktop_without_tray.moc"
