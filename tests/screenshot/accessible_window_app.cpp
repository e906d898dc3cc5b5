// A window of another program for the element probe's test: a frame holding a panel holding a
// button, at fixed places, with Qt's accessibility bridge on. Prints "ready" once shown.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv) {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("probe target"));
    window.setGeometry(100, 100, 400, 300);
    QWidget panel(&window);
    panel.setGeometry(50, 40, 300, 200);
    QPushButton button(QStringLiteral("OK"), &panel);
    button.setGeometry(20, 30, 120, 40);
    window.show();
    QTimer::singleShot(500, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
