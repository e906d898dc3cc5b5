// The tray icon in an XEmbed tray (a real one, trayer, started on the test's X server): it stands
// on the tray's own background, with no square of another colour behind the round logo, also
// when it carries the unread badge, and a click on it is an activation.
#include "app/desktop_tray.h"
#include "common/client_config.h"
#include "common/constants.h"
#include "desktop_test_client.h"
#include "fake_desktop_services.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include <algorithm>

using namespace lintor;
using namespace lintor::test;

namespace {

// The tray's background, a colour no part of the logo has.
const QColor TRAY_BLUE(0x30, 0x70, 0xC0);

bool near(QRgb pixel, const QColor &colour, int tolerance = 24) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Qt cannot tell where the tray put its icon's window (it reports 0,0): ask the X server.
QRect x_window_area(WId window) {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    if (!xwininfo.waitForFinished(10000))
        return {};
    int x = -1, y = -1, width = 0, height = 0;
    for (const QByteArray &line : xwininfo.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(':');
        if (parts.size() != 2)
            continue;
        const int value = parts[1].trimmed().toInt();
        if (parts[0] == "Absolute upper-left X")
            x = value;
        else if (parts[0] == "Absolute upper-left Y")
            y = value;
        else if (parts[0] == "Width")
            width = value;
        else if (parts[0] == "Height")
            height = value;
    }
    return x < 0 || y < 0 ? QRect() : QRect(x, y, width, height);
}

QWidget *tray_icon_window() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys") && widget->isVisible())
            return widget;
    return nullptr;
}

bool balloon_shown() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits("QBalloonTip") && widget->isVisible())
            return true;
    return false;
}

QImage grab(const QRect &area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestDesktopXembed : public QObject {
    Q_OBJECT
    QProcess m_trayer;

private slots:
    void initTestCase() {
        if (const QString missing = missing_desktop(); !missing.isEmpty())
            LINTOR_REQUIRE_DESKTOP(missing);
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (trayer.isEmpty())
            LINTOR_REQUIRE_DESKTOP(
                QStringLiteral("trayer is not installed (scripts/install-deps installs it)"));
        m_trayer.start(trayer,
                       {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                        QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--transparent"),
                        QStringLiteral("true"), QStringLiteral("--alpha"), QStringLiteral("0"),
                        QStringLiteral("--tint"), QStringLiteral("0x3070c0")});
        QVERIFY(m_trayer.waitForStarted());
        QVERIFY(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 15000));
    }

    void cleanupTestCase() {
        m_trayer.terminate();
        m_trayer.waitForFinished(5000);
    }

    void icon_stands_on_the_trays_background_data() {
        QTest::addColumn<int>("unread");
        QTest::newRow("plain") << 0;
        QTest::newRow("with the unread badge") << 3;
    }
    void icon_stands_on_the_trays_background() {
        QFETCH(int, unread);
        QMenu menu;
        DesktopTray tray(QIcon(asset_path(APP_ICON_ASSET)), &menu);
        tray.set_unread(unread);
        QVERIFY(tray.available());
        QRect area;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QWidget *icon = tray_icon_window();
                area = icon ? x_window_area(icon->winId()) : QRect();
                // Embedded: the tray has moved it into its panel, away from the screen's corner.
                return area.width() >= 16 && area.height() >= 16 && area.topLeft() != QPoint(0, 0);
            },
            10000));
        // Drawn once the tray has embedded and shown it. The window may show for a moment before
        // its background is: wait for the icon over the tray's blue, and if it never comes, say
        // what the corners show.
        QImage image;
        auto corners = [&] {
            const int w = image.width(), h = image.height();
            return QList<QPoint>{QPoint(0, 0), QPoint(w - 1, h - 1), QPoint(0, h - 1)};
        };
        [[maybe_unused]] const bool settled = QTest::qWaitFor(
            [&] {
                image = grab(area);
                if (near(image.pixel(image.width() / 2, image.height() / 2), TRAY_BLUE))
                    return false;
                const QList<QPoint> points = corners();
                return std::all_of(points.begin(), points.end(),
                                   [&](const QPoint &p) { return near(image.pixel(p), TRAY_BLUE); });
            },
            10000);
        QVERIFY(!near(image.pixel(image.width() / 2, image.height() / 2), TRAY_BLUE));
        const int w = image.width(), h = image.height();
        // The logo is round: the tray's blue shows in every corner of the icon's window.
        for (const QPoint corner : corners())
            QVERIFY2(near(image.pixel(corner), TRAY_BLUE),
                     qPrintable(QStringLiteral("corner %1,%2 is %3")
                                    .arg(corner.x())
                                    .arg(corner.y())
                                    .arg(QColor(image.pixel(corner)).name())));
        if (unread > 0) {
            bool red = false;
            for (int y = 0; y < h / 2 && !red; ++y)
                for (int x = w / 2; x < w && !red; ++x)
                    red = near(image.pixel(x, y), QColor(0xE5, 0x48, 0x4D), 40);
            QVERIFY2(red, "the badge shows");
        }
        if (const QString dir = qEnvironmentVariable("LINTOR_SHOT_DIR"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            const QRect panel = area.adjusted(-24, -4, 4, 4);
            grab(panel)
                .scaled(panel.size() * 6, Qt::KeepAspectRatio, Qt::FastTransformation)
                .save(dir + QStringLiteral("/xembed_tray_%1.png").arg(unread > 0 ? "badge" : "plain"));
        }
    }

    // Qt's own balloon for an XEmbed tray opens in the screen's corner (it cannot tell where the
    // tray put the icon): the hint goes to the notification service, and the balloon says it only
    // when no service takes it.
    void hint_goes_to_the_notice_service_first_data() {
        QTest::addColumn<bool>("service");
        QTest::newRow("notification service") << true;
        QTest::newRow("none") << false;
    }
    void hint_goes_to_the_notice_service_first() {
        QFETCH(bool, service);
        FakeServicePtr<FakeNotificationServer> notices(new FakeNotificationServer);
        if (service)
            QVERIFY(notices->start());
        DesktopClient client;
        client.start(QStringLiteral("http://127.0.0.1:9"));
        QVERIFY(client.desktop()->tray()->available());
        client.desktop()->hide_pet();
        if (service) {
            QVERIFY(QTest::qWaitFor([&] { return !notices->notices().isEmpty(); }, 10000));
            QCOMPARE(notices->notices().last().body, QStringLiteral("桌宠已隐藏，可从系统托盘恢复。"));
            QCOMPARE(notices->notices().last().app_name, QStringLiteral("Kezu桌宠"));
            QVERIFY(!balloon_shown());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(balloon_shown(), 10000);
        }
        QVERIFY(!client.pet()->isVisible());
    }

    // A left click activates; the right button opens the menu and activates nothing.
    void click_is_an_activation() {
        QMenu menu;
        menu.addAction(QStringLiteral("退出程序"));
        DesktopTray tray(QIcon(asset_path(APP_ICON_ASSET)), &menu);
        QWidget *icon = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (icon = tray_icon_window()) != nullptr; }, 10000));
        QSignalSpy activated(&tray, &DesktopTray::activated);
        QTest::mouseClick(icon, Qt::RightButton);
        QTRY_VERIFY(menu.isVisible());
        menu.hide();
        QCOMPARE(activated.size(), 0);
        QTest::mouseClick(icon, Qt::LeftButton);
        QCOMPARE(activated.size(), 1);
    }
};

LINTOR_DESKTOP_TEST_MAIN(TestDesktopXembed)

#include "tst_desktop_xembed.moc"
