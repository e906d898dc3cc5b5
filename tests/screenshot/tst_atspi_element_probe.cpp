#include "screenshot/x11_window_snapshot.h"

#include "desktop_requirement.h"
#include "private_display.h"
#include "private_session_bus.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace lintor;
using lintor::test::PrivateDisplay;
using lintor::test::PrivateSessionBus;

namespace {

const PrivateSessionBus *g_bus = nullptr;

QProcessEnvironment on_display(const QByteArray &display) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// One request line to the probe, its one answer line back.
nlohmann::json ask(QProcess &probe, const nlohmann::json &request) {
    probe.write(QByteArray::fromStdString(request.dump()) + '\n');
    QByteArray line;
    while (!line.endsWith('\n') && probe.waitForReadyRead(5000))
        line += probe.readLine();
    return nlohmann::json::parse(line.toStdString(), nullptr, false);
}

bool name_has_owner(const QString &name) {
    QProcess query;
    query.start(QStringLiteral("dbus-send"),
                {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:" + name});
    return query.waitForFinished(5000) && query.exitCode() == 0 &&
           query.readAllStandardOutput().contains("boolean true");
}

// The accessibility bus, started by the test on its own session bus (which activates nothing) and
// published on its own display: nothing of it reaches another test.
QString start_accessibility_bus(QProcess &launcher, const QByteArray &display) {
    QString program;
    for (const char *path : {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"})
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            program = QString::fromLatin1(path);
    if (program.isEmpty())
        return QStringLiteral("at-spi-bus-launcher is not installed");
    launcher.setProcessEnvironment(on_display(display));
    launcher.setStandardOutputFile(QProcess::nullDevice());
    launcher.start(program, {QStringLiteral("--launch-immediately")});
    if (!launcher.waitForStarted(5000))
        return QStringLiteral("at-spi-bus-launcher did not start");
    if (!QTest::qWaitFor([] { return name_has_owner(QStringLiteral("org.a11y.Bus")); }, 15000))
        return QStringLiteral("at-spi-bus-launcher did not take org.a11y.Bus");
    return {};
}

std::vector<std::array<int, 4>> boxes(const nlohmann::json &answer) {
    std::vector<std::array<int, 4>> result;
    for (const auto &entry : answer.value("rects", nlohmann::json::array()))
        result.push_back(
            {entry[0].get<int>(), entry[1].get<int>(), entry[2].get<int>(), entry[3].get<int>()});
    return result;
}

} // namespace

// The real probe against a real Qt window on the accessibility bus: the nested elements under a
// point of a button, outermost first; a window of no known process and a malformed request get
// an empty list, not silence.
class TestAtspiElementProbe : public QObject {
    Q_OBJECT
private slots:
    void nested_elements_of_a_qt_window() {
        if (!g_bus->ok())
            LINTOR_REQUIRE_DESKTOP(g_bus->why());
        PrivateDisplay display;
        if (!display.ok())
            LINTOR_REQUIRE_DESKTOP(display.why());
        QProcess launcher;
        if (const QString failure = start_accessibility_bus(launcher, display.name()); !failure.isEmpty())
            LINTOR_REQUIRE_DESKTOP(failure);
        QProcess target;
        target.setProcessEnvironment(on_display(display.name()));
        target.start(QStringLiteral(ACCESSIBLE_WINDOW_APP), {});
        QVERIFY(target.waitForReadyRead(15000));
        QCOMPARE(target.readLine().trimmed(), QByteArray("ready"));

        X11WindowSnapshot::Options options;
        options.display = display.name();
        const X11WindowSnapshot snapshot = X11WindowSnapshot::take(options);
        const std::optional<X11WindowSnapshot::Window> window = snapshot.window_at(QPoint(200, 200));
        QVERIFY(window.has_value());
        QCOMPARE(window->frame, QRect(100, 100, 400, 300));

        QProcess probe;
        probe.setProcessEnvironment(on_display(display.name()));
        probe.setStandardErrorFile(QProcess::nullDevice());
        probe.start(QStringLiteral(ELEMENT_PROBE), {});
        QVERIFY(probe.waitForStarted(5000));

        // The button's middle: the window (100,100), its panel at (150,140), the button at (170,170).
        // The bridge may need a moment to publish the window: ask until it answers with elements.
        std::vector<std::array<int, 4>> found;
        for (int attempt = 1; attempt <= 20 && found.empty(); ++attempt) {
            const nlohmann::json answer =
                ask(probe, {{"id", attempt}, {"hwnd", window->id}, {"x", 230}, {"y", 190}});
            QCOMPARE(answer.value("id", 0), attempt);
            found = boxes(answer);
            if (found.empty())
                QTest::qWait(250);
        }
        QVERIFY2(found.size() >= 3, "the accessibility bus gave no elements");
        QCOMPARE(found.front(), (std::array<int, 4>{100, 100, 400, 300}));
        QCOMPARE(found.back(), (std::array<int, 4>{170, 170, 120, 40}));
        QVERIFY(std::find(found.begin(), found.end(), std::array<int, 4>{150, 140, 300, 200}) != found.end());

        // A window the probe cannot place, and requests it cannot read.
        QCOMPARE(boxes(ask(probe, {{"id", 100}, {"hwnd", 0x7fffff}, {"x", 230}, {"y", 190}})).size(), 0u);
        const nlohmann::json wrong = ask(probe, {{"id", 101}, {"hwnd", "x"}, {"x", 230}, {"y", 190}});
        QCOMPARE(wrong.value("id", 0), 101);
        QVERIFY(boxes(wrong).empty());
        probe.closeWriteChannel();
        QVERIFY(probe.waitForFinished(5000));
        target.kill();
        target.waitForFinished(5000);
        launcher.terminate();
        launcher.waitForFinished(5000);
    }
};

int main(int argc, char **argv) {
    PrivateSessionBus bus;
    g_bus = &bus;
    QCoreApplication app(argc, argv);
    TestAtspiElementProbe test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_atspi_element_probe.moc"
