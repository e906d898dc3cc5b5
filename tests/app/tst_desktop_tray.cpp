// The desktop as a StatusNotifier panel and a notification service see it: a fake watcher and a
// fake notification server on the test's private session bus, two paired copies on the local
// server. Activating the tray item brings the pet, then the chat; a message to a hidden pet raises
// a notice whose click opens the chat; the unread count shows on the item.
#include "app/desktop_notifications.h"
#include "app/desktop_tray.h"
#include "app/main_window.h"
#include "app/message_pump.h"
#include "common/client_config.h"
#include "controller_probe.h"
#include "desktop_test_client.h"
#include "fake_desktop_services.h"
#include "pet/pet_bubble.h"
#include "pet/pet_presence.h"
#include "pet/pet_window.h"
#include "server/server.h"
#include "windows/chat_composer.h"
#include "windows/chat_page.h"
#include "windows/message_input.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QList>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QUrl>

#include <cstdlib>

#include <xcb/xcb.h>

using namespace lintor;
using namespace lintor::test;

namespace {

constexpr int WAIT_MS = 15000;

QString shot_dir() {
    return qEnvironmentVariable("LINTOR_SHOT_DIR");
}

} // namespace

class TestDesktopTray : public QObject {
    Q_OBJECT
    FakeServicePtr<FakeStatusNotifierWatcher> m_watcher;
    FakeServicePtr<FakeNotificationServer> m_notices;
    QTemporaryDir m_server_dir;
    server::Server m_server;

    // The item the newest copy registered.
    QString newest_item(int before) {
        if (!QTest::qWaitFor([&] { return m_watcher->items().size() > before; }, WAIT_MS))
            return {};
        return m_watcher->items().last();
    }

    bool wait_for_notices(qsizetype count) {
        return QTest::qWaitFor([&] { return m_notices->notices().size() >= count; }, WAIT_MS);
    }

    // The newest notice that `matches`, once there is one. Both copies of a test share the service,
    // so a test finds its notice by what it says, not by its place in the list.
    std::optional<FakeNotificationServer::Notice>
    wait_for_notice(const std::function<bool(const FakeNotificationServer::Notice &)> &matches) {
        std::optional<FakeNotificationServer::Notice> found;
        [[maybe_unused]] const bool appeared = QTest::qWaitFor(
            [&] {
                const QList<FakeNotificationServer::Notice> notices = m_notices->notices();
                for (auto it = notices.crbegin(); it != notices.crend(); ++it) {
                    if (matches(*it)) {
                        found = *it;
                        return true;
                    }
                }
                return false;
            },
            WAIT_MS);
        return found;
    }
    std::optional<FakeNotificationServer::Notice> wait_for_notice(const QString &body) {
        return wait_for_notice([&body](const FakeNotificationServer::Notice &n) { return n.body == body; });
    }

private slots:
    void initTestCase() {
        if (const QString missing = missing_desktop(); !missing.isEmpty())
            LINTOR_REQUIRE_DESKTOP(missing);
        // Before the first tray icon: Qt looks for a StatusNotifier host once per process.
        m_watcher.reset(new FakeStatusNotifierWatcher);
        QVERIFY(m_watcher->start());
        m_notices.reset(new FakeNotificationServer);
        QVERIFY(m_notices->start());
        server::Server::Options options;
        options.data_dir = m_server_dir.path();
        QString error;
        QVERIFY2(m_server.start(options, &error), qPrintable(error));
    }

    void cleanupTestCase() {
        m_notices.reset();
        m_watcher.reset();
    }

    // A click on the item (the host's Activate) brings a hidden pet back; once the pet is out,
    // the next one opens the chat (for a guest: the sign-in page). The menu's own gesture
    // activates nothing. The hint after hiding names the tray, and the hotkey only once there is one.
    void activation_shows_the_pet_then_the_chat() {
        const int before = int(m_watcher->items().size());
        DesktopClient client;
        client.start(m_server.api_url());
        const QString item = newest_item(before);
        QVERIFY(!item.isEmpty());
        QVERIFY(client.desktop()->tray()->available());
        QVERIFY(client.pet()->isVisible());

        const qsizetype notices = m_notices->notices().size();
        client.desktop()->hide_pet();
        QVERIFY(!client.pet()->isVisible());
        QVERIFY(wait_for_notices(notices + 1));
        QCOMPARE(m_notices->notices().last().body, QStringLiteral("桌宠已隐藏，可从系统托盘恢复。"));

        m_watcher->call_item(item, QStringLiteral("ContextMenu"), {0, 0});
        m_watcher->call_item(item, QStringLiteral("SecondaryActivate"), {0, 0});
        m_watcher->call_item(item, QStringLiteral("Activate"), {0, 0});
        QTRY_VERIFY_WITH_TIMEOUT(client.pet()->isVisible(), WAIT_MS);
        QVERIFY(client.opened.isEmpty());

        m_watcher->call_item(item, QStringLiteral("Activate"), {0, 0});
        QTRY_COMPARE_WITH_TIMEOUT(client.opened.size(), 1, WAIT_MS);
        QVERIFY(client.opened[0].contains(QStringLiteral("/login/")));
        QVERIFY(client.pet()->isVisible());

        client.desktop()->set_hide_hotkey_available(true);
        client.desktop()->hide_pet();
        QVERIFY(wait_for_notices(notices + 2));
        QCOMPARE(m_notices->notices().last().body,
                 QStringLiteral("桌宠已隐藏，可按 Alt+H 或从系统托盘恢复。"));
    }

    // Task bars group the program's windows by their X11 class and its desktop entry: both say
    // "Kezu桌宠", while the data folder keeps its fixed name.
    void windows_carry_the_name_the_user_sees() {
        DesktopClient client;
        client.start(m_server.api_url());
        QVERIFY(QTest::qWaitForWindowExposed(client.pet()));
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11);
        xcb_connection_t *connection = x11->connection();
        const xcb_get_property_cookie_t cookie = xcb_get_property(
            connection, 0, xcb_window_t(client.pet()->winId()), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
        QVERIFY(reply);
        const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        const QList<QByteArray> parts = value.split('\0');
        QVERIFY2(parts.size() >= 2, value.constData());
        QCOMPARE(QString::fromUtf8(parts[1]), DISPLAY_NAME);
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("lintor"));

        const QByteArray data_dir = qgetenv("LINTOR_DATA_DIR");
        QTemporaryDir home;
        qunsetenv("LINTOR_DATA_DIR");
        const QByteArray xdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        const QString folder = user_data_dir();
        if (xdg.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", xdg);
        qputenv("LINTOR_DATA_DIR", data_dir);
        QCOMPARE(folder, home.path() + QStringLiteral("/Lintor"));
    }

    // The chat window opens beside its pet on the pet's screen, not over it (a second copy's pet
    // stood where the first copy's window opened); moved and resized, it comes back there in the
    // next run, unless that place would cover the pet.
    void the_chat_window_opens_beside_its_pet_and_keeps_its_place() {
        DesktopClient client;
        QRect moved;
        for (int run = 0; run < 2; ++run) {
            client.start(m_server.api_url());
            client.controller->handle_activation(m_server.seed_demo()[0].activation_link);
            QTRY_COMPARE_WITH_TIMEOUT(client.state(), QStringLiteral("bound"), WAIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(client.controller).chat_page(), WAIT_MS);
            PetWindow *pet = client.pet();
            QVERIFY(pet->isVisible());
            MainWindow *window = client.desktop()->window();
            if (run == 0)
                pet->move(100, 100); // where a window would open by default
            client.desktop()->show_chat();
            QVERIFY(window->isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QVERIFY2(!window->frameGeometry().intersects(pet->frameGeometry()),
                     "the chat window covers its pet");
            QVERIFY(pet->screen()->availableGeometry().contains(window->frameGeometry()));
            if (run == 1) {
                QCOMPARE(QRect(window->pos(), window->size()), moved);
                break;
            }
            window->resize(640, 700);
            window->move(pet->x() > 960 ? 40 : 1200, 60);
            moved = QRect(window->pos(), window->size());
            window->close();
            QVERIFY(!window->isVisible());
            client.controller.reset();
        }
    }

    // Closing the chat window with the pet on the desktop says nothing: the program plainly runs.
    // With the pet hidden the hint names the click this tray takes.
    void closing_the_chat_hints_only_for_a_hidden_pet() {
        DesktopClient client;
        client.start(m_server.api_url());
        QVERIFY(client.desktop()->tray()->available());
        QVERIFY(client.pet()->isVisible());
        MainWindow *window = client.desktop()->window();
        const qsizetype notices = m_notices->notices().size();
        emit window->hidden_to_tray();
        QTest::qWait(300);
        QCOMPARE(m_notices->notices().size(), notices);

        client.desktop()->hide_pet();
        QVERIFY(wait_for_notices(notices + 1));
        emit window->hidden_to_tray();
        QVERIFY(wait_for_notices(notices + 2));
        QCOMPARE(m_notices->notices().last().body,
                 QStringLiteral("程序仍在后台运行，可单击托盘图标显示桌宠。"));
    }

    // The partner's message reaches a user whose pet is hidden as a desktop notice, marks the
    // tray item, and the notice's click opens the chat, which clears the marks. With the pet on
    // the desktop no notice is shown; a chat window open behind others asks for attention.
    void message_to_a_hidden_pet_raises_a_notice_and_marks_the_tray() {
        const auto pair = m_server.seed_demo();
        DesktopClient brown, white;
        const int before = int(m_watcher->items().size());
        brown.start(m_server.api_url());
        white.start(m_server.api_url());
        QVERIFY(QTest::qWaitFor([&] { return m_watcher->items().size() >= before + 2; }, WAIT_MS));
        // Each copy's tray icon registers as it is made, in order.
        const QString white_item = m_watcher->items().at(before + 1);
        brown.controller->handle_activation(pair[0].activation_link);
        white.controller->handle_activation(pair[1].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(brown.state(), QStringLiteral("bound"), WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(white.state(), QStringLiteral("bound"), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.connection_count(pair[0].id) > 0 && m_server.connection_count(pair[1].id) > 0, WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(brown.pet()->partner_online(), std::optional<bool>(true), WAIT_MS);

        // The pet is out: it shows the message itself.
        test::ControllerProbe(brown.controller).messages()->send_message(QStringLiteral("在吗"));
        QTRY_COMPARE_WITH_TIMEOUT(test::ControllerProbe(white.controller).messages()->unread(), 1, WAIT_MS);
        QCOMPARE(white.desktop()->tray()->icon()->toolTip(), QStringLiteral("Kezu桌宠 · 1 条未读消息"));
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->item_tooltip(white_item),
                                  QStringLiteral("Kezu桌宠 · 1 条未读消息"), WAIT_MS);

        // Hidden: a notice says who wrote what, as plain text, once.
        white.desktop()->hide_pet();
        QVERIFY(wait_for_notice(QStringLiteral("桌宠已隐藏，可从系统托盘恢复。"))); // the hint about the tray
        const QString text = QStringLiteral("今晚 <b>火锅</b> & 奶茶？");
        const QString escaped = QStringLiteral("今晚 &lt;b&gt;火锅&lt;/b&gt; &amp; 奶茶？");
        test::ControllerProbe(brown.controller).messages()->send_message(text);
        QTRY_COMPARE_WITH_TIMEOUT(test::ControllerProbe(white.controller).messages()->unread(), 2, WAIT_MS);
        const std::optional<FakeNotificationServer::Notice> shown = wait_for_notice(escaped);
        QVERIFY(shown);
        const FakeNotificationServer::Notice notice = *shown;
        const QList<FakeNotificationServer::Notice> notices = m_notices->notices();
        QCOMPARE(std::count_if(notices.begin(), notices.end(),
                               [&](const FakeNotificationServer::Notice &n) { return n.body == escaped; }),
                 1);
        QCOMPARE(notice.app_name, QStringLiteral("Kezu桌宠"));
        QCOMPARE(notice.summary, QStringLiteral("布布"));
        QVERIFY(notice.actions.contains(QStringLiteral("default")));
        QCOMPARE(notice.hints.value(QStringLiteral("category")).toString(), QStringLiteral("im.received"));
        QVERIFY(QFileInfo::exists(QUrl(notice.app_icon).toLocalFile()));
        // The sender's own character, not the program's brown logo.
        QCOMPARE(QFileInfo(QUrl(notice.app_icon).toLocalFile()).fileName(), QStringLiteral("brown.jpg"));
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->item_tooltip(white_item),
                                  QStringLiteral("Kezu桌宠 · 2 条未读消息"), WAIT_MS);
        const QImage icon = m_watcher->item_icon(white_item);
        QVERIFY(!icon.isNull());
        const QRgb corner = icon.pixel(icon.width() - icon.width() / 5, icon.height() / 5);
        QVERIFY2(qRed(corner) > 200 && qGreen(corner) < 110, "the badge shows on the item's icon");
        if (!shot_dir().isEmpty()) {
            QDir().mkpath(shot_dir());
            icon.scaled(icon.size() * 4, Qt::KeepAspectRatio, Qt::FastTransformation)
                .save(shot_dir() + "/tray_unread_badge.png");
            FakeNotificationServer::render(notice).save(shot_dir() + "/notification.png");
        }

        // A second message replaces the notice rather than piling another on.
        test::ControllerProbe(brown.controller)
            .messages()
            ->send_message(QStringLiteral("https://example.org 看这个"));
        QTRY_COMPARE_WITH_TIMEOUT(test::ControllerProbe(white.controller).messages()->unread(), 3, WAIT_MS);
        QVERIFY(wait_for_notice(
            [&](const FakeNotificationServer::Notice &n) { return n.replaces_id == notice.id; }));

        // Clicking it opens the chat, which counts everything as read.
        m_notices->invoke(notice.id);
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(white.controller).window()->isVisible(), WAIT_MS);
        // The keyboard goes to the input field: typing can start at once.
        QCOMPARE(
            test::ControllerProbe(white.controller).window()->focusWidget(),
            static_cast<QWidget *>(test::ControllerProbe(white.controller).chat_page()->composer()->input()));
        QTRY_COMPARE_WITH_TIMEOUT(test::ControllerProbe(white.controller).messages()->unread(), 0, WAIT_MS);
        QCOMPARE(white.desktop()->tray()->icon()->toolTip(), QStringLiteral("Kezu桌宠"));
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->item_tooltip(white_item), QStringLiteral("Kezu桌宠"), WAIT_MS);

        // A notice whose messages were read some other way (the chat opened from the tray) goes.
        test::ControllerProbe(white.controller).window()->hide();
        test::ControllerProbe(brown.controller).messages()->send_message(QStringLiteral("还在吗"));
        QTRY_COMPARE_WITH_TIMEOUT(test::ControllerProbe(white.controller).messages()->unread(), 1, WAIT_MS);
        const std::optional<FakeNotificationServer::Notice> unread_notice_shown =
            wait_for_notice(QStringLiteral("还在吗"));
        QVERIFY(unread_notice_shown);
        const uint unread_notice = unread_notice_shown->id;
        white.desktop()->show_chat();
        QTRY_VERIFY_WITH_TIMEOUT(m_notices->closed().contains(unread_notice), WAIT_MS);

        // A chat window that is open but not in front asks for attention, once per message.
        // Another window takes the focus once the chat window is on screen; the display is the
        // test's own, so nothing else takes it back.
        test::ControllerProbe(white.controller).window()->hide();
        test::ControllerProbe(white.controller).window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(test::ControllerProbe(white.controller).window()));
        QWidget in_front;
        in_front.resize(200, 100);
        in_front.show();
        in_front.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(in_front.isActiveWindow(), WAIT_MS);
        QVERIFY(!test::ControllerProbe(white.controller).window()->isActiveWindow());
        test::ControllerProbe(brown.controller).messages()->send_message(QStringLiteral("看到了吗"));
        QTRY_COMPARE_WITH_TIMEOUT(white.alerted.size(), 1, WAIT_MS);
        QCOMPARE(white.alerted[0], test::ControllerProbe(white.controller).window());

        // The other way round: a notice from 一二 shows 一二.
        brown.desktop()->hide_pet();
        test::ControllerProbe(white.controller).messages()->send_message(QStringLiteral("我是一二"));
        const std::optional<FakeNotificationServer::Notice> from_white =
            wait_for_notice(QStringLiteral("我是一二"));
        QVERIFY(from_white);
        QCOMPARE(from_white->summary, QStringLiteral("一二"));
        QCOMPARE(QFileInfo(QUrl(from_white->app_icon).toLocalFile()).fileName(), QStringLiteral("white.png"));
    }
};

LINTOR_DESKTOP_TEST_MAIN(TestDesktopTray)
#include "tst_desktop_tray.moc"
