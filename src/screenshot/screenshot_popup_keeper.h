#pragma once

#include "screenshot/desktop_capture.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>

#include <functional>

class QApplication;
class QMenu;
class QTimer;
class QWidget;

namespace lintor {

// Keeps pictures of the program's open menus and tool tips from the moment the user presses Alt:
// the system's own Alt handling closes them before the screenshot key arrives, yet the screenshot
// should still show them. An application-wide event filter that never consumes an event; the
// pictures live for 0.5 s and are then dropped.
//
// One keeper per application: `for_application` makes it on first use and keeps it on the
// application object (property "kezu_popup_keeper").
class ScreenshotPopupKeeper : public QObject {
    Q_OBJECT
public:
    // Milliseconds on a monotonic clock; tests pass their own.
    using Clock = std::function<qint64()>;

    explicit ScreenshotPopupKeeper(QApplication *app, Clock clock = {});
    static ScreenshotPopupKeeper *for_application(QApplication *app);

    // The layers captured at most 0.5 s ago (else none); they are handed over and forgotten.
    QList<PopupLayer> take_recent();

    static constexpr qint64 FRESH_MS = 500;
    static constexpr int EXPIRE_AFTER_MS = 600;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void capture(bool merge, QWidget *closing = nullptr);
    void expire();
    bool fresh() const;

    Clock m_clock;
    QList<PopupLayer> m_layers;
    qint64 m_captured_at = -1;
    bool m_capturing = false;
    QTimer *m_expiry = nullptr;
};

} // namespace lintor
