// The bare counterpart of the pet for the start-up benchmark: a Qt Widgets program showing one
// frameless, always-on-top, translucent window of the pet's size, and nothing else. It reports
// its first frame the same way the program does (LINTOR_REPORT_FIRST_FRAME).
#include "common/first_frame_report.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class BareWindow : public QWidget {
public:
    BareWindow() {
        setAttribute(Qt::WA_TranslucentBackground);
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Window);
        resize(240, 260);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0xF0, 0x50, 0x47));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(rect().adjusted(20, 20, -20, -20));
    }
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    BareWindow window;
    lintor::FirstFrameReport::watch(&window);
    window.show();
    return app.exec();
}
