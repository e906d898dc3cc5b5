#pragma once

#include <QObject>

namespace lintor {

// Whether the screenshot tool is being started or is open. The flow that starts it and the
// overlay that ends it write it; windows that would otherwise hide on a press elsewhere or on
// losing the activation, or pop up over the desktop being captured, read it and keep still.
// One for the program, made by the controller and lent to those pieces; GUI thread only.
//
// Signals: changed(active) whenever the value changes.
class ScreenshotActivity : public QObject {
    Q_OBJECT

public:
    explicit ScreenshotActivity(QObject *parent = nullptr) : QObject(parent) {}

    bool active() const { return m_active; }
    void set_active(bool active);

signals:
    void changed(bool active);

private:
    bool m_active = false;
};

} // namespace lintor
