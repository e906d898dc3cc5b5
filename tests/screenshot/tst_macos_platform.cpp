#include "screenshot/macos_platform.h"

#include <QTest>

// Callers ask before every screenshot and on every chat-window activation, on every system: off
// macOS the answers are fixed, so a screenshot is never refused for want of a permission that
// does not exist there.
class TestMacosPlatform : public QObject {
    Q_OBJECT
private slots:
    void fixed_answers_elsewhere() {
#if defined(Q_OS_MACOS)
        QSKIP("asks the real system on macOS");
#endif
        QVERIFY(lintor::macos_screen_capture_authorized());
        QVERIFY(lintor::macos_screen_capture_authorized(true));
        QVERIFY(!lintor::activate_macos_application());
    }
};

QTEST_GUILESS_MAIN(TestMacosPlatform)
#include "tst_macos_platform.moc"
