#pragma once

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

namespace lintor::test {

// A private X server with a real window manager for tests that need one, started before the
// QApplication: Xvfb picks a free display itself (-displayfd), the window manager named by
// LINTOR_TEST_WM ("openbox" or "xfwm4") runs on it without a compositor of its own, and `xcompmgr`
// can be started and stopped as the compositing manager. Its own xcb connection reads windows the
// way xprop and xwininfo do and acts as a second client (a "terminal" window behind the pet).
class X11DesktopFixture {
public:
    ~X11DesktopFixture();

    // Empty on success, else why the desktop could not be started (a missing program).
    QString start(const QString &window_manager);
    const QByteArray &display() const { return m_display; }

    bool start_compositor();
    void stop_compositor();

    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    xcb_atom_t atom(const char *name) const;
    std::vector<quint32> property(xcb_window_t window, const char *name, xcb_atom_t type) const;
    std::vector<xcb_atom_t> atoms(xcb_window_t window, const char *name) const;
    // Client windows bottom to top, as the window manager keeps them.
    std::vector<xcb_window_t> stacking() const;
    xcb_window_t active_window() const;
    // The window's input shape in its own coordinates (SHAPE extension); empty when unshaped.
    QList<QRect> input_shape(xcb_window_t window) const;
    QList<QRect> bounding_shape(xcb_window_t window) const;

    // A normal window of another client, mapped at `rect`, reporting button presses.
    xcb_window_t create_foreign_window(const QRect &rect);
    // Asks the window manager to give `window` the keyboard, as a task bar would.
    void activate(xcb_window_t window);
    // Button presses on the foreign windows since the last reset.
    int foreign_presses();
    void reset_foreign_presses();
    // A left click at a global position through `xdotool` (XTEST).
    bool click(const QPoint &global);
    // A picture of the whole screen (ImageMagick `import`), when `dir` is not empty.
    void screenshot(const QString &dir, const QString &name) const;

private:
    QList<QRect> shape(xcb_window_t window, quint8 kind) const;

    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_window_manager;
    std::unique_ptr<QProcess> m_compositor;
    QByteArray m_display;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    int m_presses = 0;
};

// Runs the test class `Test` on a private X server under the window manager LINTOR_TEST_WM names
// (openbox by default), made before the application reads DISPLAY. `desktop` and
// `window_manager` point the test at them while it runs. Without its window manager the test has
// tested nothing: that is a failure, naming what is missing.
template <typename Test>
int run_on_private_desktop(int argc, char **argv, const char *name, X11DesktopFixture *&desktop,
                           QString &window_manager) {
    window_manager = qEnvironmentVariable("LINTOR_TEST_WM", QStringLiteral("openbox"));
    X11DesktopFixture fixture;
    const QString failure = fixture.start(window_manager);
    if (!failure.isEmpty()) {
        std::printf("FAIL!  : %s missing from the test environment: %s\n", name, qPrintable(failure));
        return 1;
    }
    desktop = &fixture;
    qputenv("DISPLAY", fixture.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    Test test;
    const int result = QTest::qExec(&test, argc, argv);
    desktop = nullptr;
    return result;
}

} // namespace lintor::test
