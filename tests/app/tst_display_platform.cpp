// Which display platform the program starts on, from the session's environment: a Wayland
// session goes through XWayland, refuses without it, and a platform the user chose stays.
#include "app/display_platform.h"

#include <QTest>

using namespace lintor;

// Lets QVariant hold a DisplayAction, which is how the test table stores the action cell between
// addColumn and QFETCH.
Q_DECLARE_METATYPE(lintor::DisplayAction)

class TestDisplayPlatform : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this with decision() by the _data suffix and runs decision() once per row.
    // Cells are streamed in the order of the addColumn calls and must match their types exactly,
    // so a new column means a new cell in every row.
    void decision_data() {
        QTest::addColumn<QByteArray>("wayland_display");
        QTest::addColumn<QByteArray>("session_type");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<bool>("wayland_session");
        QTest::addColumn<DisplayAction>("action");
        QTest::addColumn<QString>("says"); // a piece of the stderr line; empty: says nothing

        // In the first four columns QByteArray() is a null value and QByteArray("") a present but
        // empty one; the rows mix both, and an empty value must decide as a null one does.
        QTest::newRow("x11 session") << QByteArray() << QByteArray("x11") << QByteArray(":0") << QByteArray()
                                     << false << DisplayAction::keep << QString();
        // Wayland chosen outside a Wayland session brings no warning; the same choice inside one
        // does, in the "wayland chosen" row.
        QTest::newRow("x11 session, platform chosen")
            << QByteArray() << QByteArray("x11") << QByteArray(":0") << QByteArray("wayland") << false
            << DisplayAction::keep << QString();
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << QByteArray() << false
                                     << DisplayAction::keep << QString();
        QTest::newRow("tty session type") << QByteArray("") << QByteArray("tty") << QByteArray()
                                          << QByteArray() << false << DisplayAction::keep << QString();
        // Either sign alone makes a Wayland session: here only the display name is set, in the
        // next row only the session type.
        QTest::newRow("wayland display with xwayland")
            << QByteArray("wayland-0") << QByteArray() << QByteArray(":1") << QByteArray() << true
            << DisplayAction::use_xcb << QString("XWayland");
        QTest::newRow("wayland session type with xwayland")
            << QByteArray() << QByteArray("wayland") << QByteArray(":1") << QByteArray() << true
            << DisplayAction::use_xcb << QString("XWayland");
        QTest::newRow("empty platform counts as unchosen")
            << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray(":1") << QByteArray("") << true
            << DisplayAction::use_xcb << QString("need X11");
        QTest::newRow("no xwayland") << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray()
                                     << QByteArray() << true << DisplayAction::refuse
                                     << QStringLiteral("Kezu桌宠 需要 XWayland");
        // An empty display counts as no XWayland, so this refuses like the row above; the two rows
        // look for different pieces of the refusal text.
        QTest::newRow("no xwayland, empty display")
            << QByteArray() << QByteArray("wayland") << QByteArray("") << QByteArray() << true
            << DisplayAction::refuse << QStringLiteral("安装或在桌面环境中启用 XWayland");
        QTest::newRow("wayland chosen")
            << QByteArray("wayland-0") << QByteArray() << QByteArray(":1") << QByteArray("wayland") << true
            << DisplayAction::keep << QString("may not stay on top");
        // The first entry decides: "wayland-egl;xcb" draws the Wayland warning although xcb
        // follows, and a chosen platform is kept even with no X display.
        QTest::newRow("wayland chosen first of a list, no xwayland")
            << QByteArray("wayland-0") << QByteArray() << QByteArray() << QByteArray("wayland-egl;xcb")
            << true << DisplayAction::keep << QString("may not stay on top");
        QTest::newRow("xcb chosen") << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray(":1")
                                    << QByteArray("xcb") << true << DisplayAction::keep << QString();
        QTest::newRow("offscreen chosen without xwayland")
            << QByteArray("wayland-0") << QByteArray() << QByteArray() << QByteArray("offscreen") << true
            << DisplayAction::keep << QString();
    }

    void decision() {
        QFETCH(QByteArray, wayland_display);
        QFETCH(QByteArray, session_type);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, chosen);
        QFETCH(bool, wayland_session);
        QFETCH(DisplayAction, action);
        QFETCH(QString, says);
        // The braces fill by position and all four values are QByteArray, so a swapped pair would
        // still compile.
        const DisplayPlatform platform =
            choose_display_platform({wayland_display, session_type, display, chosen});
        QCOMPARE(platform.wayland_session, wayland_session);
        QCOMPARE(platform.action, action);
        // Every string contains the empty string, so a silent row needs its own check that the
        // message is empty.
        if (says.isEmpty())
            QVERIFY2(platform.message.isEmpty(), qPrintable(platform.message));
        else
            QVERIFY2(platform.message.contains(says), qPrintable(platform.message));
        QVERIFY(!platform.message.contains(QLatin1Char('\n')));
    }
};

// Runs on QCoreApplication, which loads no platform plugin, so the test needs no display itself.
QTEST_GUILESS_MAIN(TestDisplayPlatform)
#include "tst_display_platform.moc"
