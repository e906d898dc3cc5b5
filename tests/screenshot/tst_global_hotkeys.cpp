#include "screenshot/global_hotkeys.h"
#include "screenshot/x11_hotkey_backend.h"

#include "desktop_requirement.h"
#include "private_display.h"
#include "x11_test_client.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace lintor;
using lintor::test::PrivateDisplay;
using lintor::test::X11TestClient;

Q_DECLARE_METATYPE(lintor::HotkeyKey)
Q_DECLARE_METATYPE(lintor::HotkeyRegistration)

namespace {

std::unique_ptr<GlobalHotkeys> hotkeys_on(const QByteArray &display) {
    return std::make_unique<GlobalHotkeys>(std::make_unique<X11HotkeyBackend>(display));
}

// Waits until both keys have settled.
bool settled(GlobalHotkeys &hotkeys) {
    return QTest::qWaitFor([&hotkeys] {
        return hotkeys.registration(HotkeyKey::Screenshot) != HotkeyRegistration::Pending &&
               hotkeys.registration(HotkeyKey::TogglePet) != HotkeyRegistration::Pending;
    });
}

} // namespace

class TestGlobalHotkeys : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_display = std::make_unique<PrivateDisplay>();
        if (!m_display->ok())
            LINTOR_REQUIRE_DESKTOP(m_display->why());
    }
    void cleanup() { m_display.reset(); }

    void key_taken_by_another_program_data() {
        QTest::addColumn<uint>("symbol");
        QTest::addColumn<uint>("extra_lock"); // the one lock combination the other program holds
        QTest::addColumn<HotkeyKey>("taken");
        QTest::addColumn<HotkeyKey>("free");
        QTest::newRow("Alt+S plain") << uint(XK_s) << 0u << HotkeyKey::Screenshot << HotkeyKey::TogglePet;
        QTest::newRow("Alt+S with NumLock")
            << uint(XK_s) << uint(XCB_MOD_MASK_2) << HotkeyKey::Screenshot << HotkeyKey::TogglePet;
        QTest::newRow("Alt+H with CapsLock")
            << uint(XK_h) << uint(XCB_MOD_MASK_LOCK) << HotkeyKey::TogglePet << HotkeyKey::Screenshot;
    }
    // Another program holding any lock state of a key leaves the key to it: the user is told
    // once, the other key still works, and the grabs we did get are given back.
    void key_taken_by_another_program() {
        QFETCH(uint, symbol);
        QFETCH(uint, extra_lock);
        QFETCH(HotkeyKey, taken);
        QFETCH(HotkeyKey, free);
        X11TestClient other(m_display->name());
        QVERIFY(other.ok());
        QVERIFY(other.grab(symbol, XCB_MOD_MASK_1 | extra_lock));

        auto hotkeys = hotkeys_on(m_display->name());
        QSignalSpy taken_spy(hotkeys.get(), &GlobalHotkeys::keys_taken);
        QSignalSpy screenshot(hotkeys.get(), &GlobalHotkeys::screenshot_requested);
        QSignalSpy toggle(hotkeys.get(), &GlobalHotkeys::toggle_pet_requested);
        hotkeys->start();
        QVERIFY(settled(*hotkeys));
        QCOMPARE(hotkeys->registration(taken), HotkeyRegistration::Taken);
        QCOMPARE(hotkeys->registration(free), HotkeyRegistration::Registered);
        QCOMPARE(taken_spy.count(), 1);
        QCOMPARE(taken_spy.at(0).at(0).toString(), GlobalHotkeys::taken_message(taken));

        // The free key fires; the taken one stays with the other program.
        other.alt_tap(free == HotkeyKey::Screenshot ? XK_s : XK_h);
        QSignalSpy &fired = free == HotkeyKey::Screenshot ? screenshot : toggle;
        QVERIFY(fired.wait(3000));
        other.alt_tap(symbol);
        QTest::qWait(200);
        QCOMPARE(screenshot.count() + toggle.count(), 1);

        // Nothing of the taken key is left grabbed by us: a third program gets every other
        // lock state of it.
        X11TestClient third(m_display->name());
        QVERIFY(third.grab(symbol, XCB_MOD_MASK_1 | (extra_lock == 0 ? XCB_MOD_MASK_LOCK : 0)));
    }

    // Both keys held elsewhere: one notice names both, so the first is not lost behind the second.
    void both_keys_taken_are_said_together() {
        X11TestClient other(m_display->name());
        QVERIFY(other.ok());
        QVERIFY(other.grab(XK_s, XCB_MOD_MASK_1));
        QVERIFY(other.grab(XK_h, XCB_MOD_MASK_1));
        auto hotkeys = hotkeys_on(m_display->name());
        QSignalSpy taken(hotkeys.get(), &GlobalHotkeys::keys_taken);
        hotkeys->start();
        QVERIFY(settled(*hotkeys));
        QCOMPARE(taken.count(), 1);
        QCOMPARE(taken.at(0).at(0).toString(),
                 QStringLiteral("Alt+S 已被其他程序占用 Alt+H 已被其他程序占用"));
    }

    void message_texts() {
        QCOMPARE(GlobalHotkeys::taken_message(HotkeyKey::Screenshot),
                 QStringLiteral("Alt+S 已被其他程序占用"));
        QCOMPARE(GlobalHotkeys::taken_message(HotkeyKey::TogglePet),
                 QStringLiteral("Alt+H 已被其他程序占用"));
    }

    void press_fires_signal_data() {
        QTest::addColumn<bool>("num_lock");
        QTest::addColumn<bool>("caps_lock");
        QTest::newRow("no locks") << false << false;
        QTest::newRow("NumLock on") << true << false;
        QTest::newRow("NumLock and CapsLock on") << true << true;
    }
    // The keys work in every lock state: X11 matches a grab's modifiers exactly.
    void press_fires_signal() {
        QFETCH(bool, num_lock);
        QFETCH(bool, caps_lock);
        X11TestClient keyboard(m_display->name());
        QVERIFY(keyboard.ok());
        auto hotkeys = hotkeys_on(m_display->name());
        QSignalSpy screenshot(hotkeys.get(), &GlobalHotkeys::screenshot_requested);
        QSignalSpy toggle(hotkeys.get(), &GlobalHotkeys::toggle_pet_requested);
        QSignalSpy taken(hotkeys.get(), &GlobalHotkeys::keys_taken);
        hotkeys->start();
        QVERIFY(settled(*hotkeys));
        QVERIFY(hotkeys->screenshot_registered());
        QVERIFY(hotkeys->toggle_pet_registered());
        QCOMPARE(taken.count(), 0);

        if (num_lock)
            keyboard.tap(XK_Num_Lock);
        if (caps_lock)
            keyboard.tap(XK_Caps_Lock);
        const uint16_t state = keyboard.modifier_state();
        QCOMPARE(bool(state & XCB_MOD_MASK_2), num_lock);
        QCOMPARE(bool(state & XCB_MOD_MASK_LOCK), caps_lock);

        keyboard.alt_tap(XK_s);
        QVERIFY(screenshot.wait(3000));
        keyboard.alt_tap(XK_h);
        QVERIFY(toggle.wait(3000));
        QCOMPARE(screenshot.count(), 1);
        QCOMPARE(toggle.count(), 1);

        // S alone or Alt+Shift+S is not ours.
        keyboard.tap(XK_s);
        keyboard.press(XK_Alt_L);
        keyboard.press(XK_Shift_L);
        keyboard.tap(XK_s);
        keyboard.release(XK_Shift_L);
        keyboard.release(XK_Alt_L);
        QTest::qWait(200);
        QCOMPARE(screenshot.count(), 1);
    }

    // Holding the keys (the server's auto-repeat: release and press at one time) is one press;
    // letting Alt go before S does not leave S counted as held.
    void held_key_is_one_press() {
        X11TestClient keyboard(m_display->name());
        QVERIFY(keyboard.ok());
        auto hotkeys = hotkeys_on(m_display->name());
        QSignalSpy screenshot(hotkeys.get(), &GlobalHotkeys::screenshot_requested);
        hotkeys->start();
        QVERIFY(settled(*hotkeys));
        keyboard.press(XK_Alt_L);
        keyboard.press(XK_s);
        keyboard.press(XK_s); // a second press without a release: auto-repeat
        keyboard.release(XK_Alt_L);
        keyboard.release(XK_s);
        QVERIFY(screenshot.wait(3000));
        QTest::qWait(200);
        QCOMPARE(screenshot.count(), 1);
        keyboard.alt_tap(XK_s);
        QTRY_COMPARE(screenshot.count(), 2);
    }

    // A new keyboard layout moves S to another key: the grab follows it, and the old key (now
    // another letter) is given back.
    void grab_follows_a_new_layout() {
        X11TestClient keyboard(m_display->name());
        QVERIFY(keyboard.ok());
        auto hotkeys = hotkeys_on(m_display->name());
        QSignalSpy screenshot(hotkeys.get(), &GlobalHotkeys::screenshot_requested);
        hotkeys->start();
        QVERIFY(settled(*hotkeys));
        const xcb_keycode_t old_code = keyboard.keycode(XK_s);
        const xcb_keycode_t new_code = keyboard.keycode(XK_F12);
        QVERIFY(old_code && new_code && old_code != new_code);
        keyboard.remap(new_code, XK_s);
        keyboard.remap(old_code, XK_x);
        QCOMPARE(keyboard.keycode(XK_s), new_code);
        QTest::qWait(200);

        keyboard.press(XK_Alt_L);
        keyboard.press_code(new_code);
        keyboard.release_code(new_code);
        keyboard.release(XK_Alt_L);
        QVERIFY(screenshot.wait(3000));
        keyboard.press(XK_Alt_L);
        keyboard.press_code(old_code);
        keyboard.release_code(old_code);
        keyboard.release(XK_Alt_L);
        QTest::qWait(200);
        QCOMPARE(screenshot.count(), 1);
        X11TestClient other(m_display->name());
        QVERIFY(other.grab(XK_x, XCB_MOD_MASK_1));
    }

    // Stopping ends the worker and hands the keys back at once.
    void stop_releases_keys() {
        auto hotkeys = hotkeys_on(m_display->name());
        hotkeys->start();
        QVERIFY(settled(*hotkeys));
        X11TestClient other(m_display->name());
        QVERIFY(!other.grab(XK_s, XCB_MOD_MASK_1));
        hotkeys->stop();
        QVERIFY(hotkeys->worker()->wait(3000));
        // The X server lets go of a closed connection's grabs when it gets to the close, which
        // may come after another client's next request.
        QTRY_VERIFY_WITH_TIMEOUT(other.grab(XK_s, XCB_MOD_MASK_1), 3000);
        hotkeys->stop(); // again: nothing happens
    }

    // No display to talk to: both keys are unavailable, which is not "taken" (no message).
    void no_display_is_unavailable() {
        auto hotkeys = hotkeys_on(QByteArrayLiteral(":65000"));
        QSignalSpy taken(hotkeys.get(), &GlobalHotkeys::keys_taken);
        QSignalSpy changed(hotkeys.get(), &GlobalHotkeys::registration_changed);
        hotkeys->start();
        QVERIFY(settled(*hotkeys));
        QCOMPARE(hotkeys->registration(HotkeyKey::Screenshot), HotkeyRegistration::Unavailable);
        QCOMPARE(hotkeys->registration(HotkeyKey::TogglePet), HotkeyRegistration::Unavailable);
        QCOMPARE(taken.count(), 0);
        QCOMPARE(changed.count(), 2);
        QVERIFY(hotkeys->worker()->wait(3000));
    }

    // Stopped before the worker ran: it registers nothing, and destruction does not hang.
    void stop_before_start() {
        auto hotkeys = hotkeys_on(m_display->name());
        hotkeys->stop();
        hotkeys->start();
        QVERIFY(settled(*hotkeys));
        QVERIFY(!hotkeys->screenshot_registered());
        X11TestClient other(m_display->name());
        QVERIFY(other.grab(XK_s, XCB_MOD_MASK_1));
    }

private:
    std::unique_ptr<PrivateDisplay> m_display;
};

QTEST_GUILESS_MAIN(TestGlobalHotkeys)
#include "tst_global_hotkeys.moc"
