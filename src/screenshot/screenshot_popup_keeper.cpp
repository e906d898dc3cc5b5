/*
 * Takes pictures of the visible pop-up windows when Alt goes down or a menu is about to hide, and
 * gives them out once. The event filter calls capture, which fills m_layers and stamps
 * m_captured_at; take_recent and expire judge the age of the layers by that stamp. Because capture
 * renders widgets, it has to run on the keeper's own thread.
 */
#include "screenshot/screenshot_popup_keeper.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace lintor {

namespace {

const char *const KEEPER_PROPERTY = "kezu_popup_keeper";
const char *const CONNECTED_PROPERTY = "kezuScreenshotKeeperConnected";

qint64 monotonic_ms() {
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

bool is_popup_kind(const QWidget *widget) {
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::Tool;
}

} // namespace

ScreenshotPopupKeeper::ScreenshotPopupKeeper(QApplication *app, Clock clock)
    : QObject(app), m_clock(clock ? std::move(clock) : Clock(monotonic_ms)) {
    m_expiry = new QTimer(this);
    m_expiry->setSingleShot(true);
    m_expiry->setInterval(EXPIRE_AFTER_MS);
    connect(m_expiry, &QTimer::timeout, this, &ScreenshotPopupKeeper::expire);
    if (app)
        app->installEventFilter(this);
}

ScreenshotPopupKeeper *ScreenshotPopupKeeper::for_application(QApplication *app) {
    if (!app)
        return nullptr;
    // An unset property casts to null, so the first call falls through and creates the keeper.
    if (auto *existing =
            qobject_cast<ScreenshotPopupKeeper *>(app->property(KEEPER_PROPERTY).value<QObject *>()))
        return existing;
    auto *keeper = new ScreenshotPopupKeeper(app);
    app->setProperty(KEEPER_PROPERTY, QVariant::fromValue<QObject *>(keeper));
    return keeper;
}

bool ScreenshotPopupKeeper::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Show) {
        auto *menu = qobject_cast<QMenu *>(watched);
        // A menu can be shown many times; the property keeps it to one connection, or each showing
        // would add another capture on hiding.
        if (menu && !menu->property(CONNECTED_PROPERTY).toBool()) {
            menu->setProperty(CONNECTED_PROPERTY, true);
            // The menu may already count itself hidden by then, so it is named explicitly.
            connect(menu, &QMenu::aboutToHide, this, [this, menu] { capture(true, menu); });
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Repeats from a held key are skipped, as each would renew the stamp and keep old layers
        // fresh.
        if (key->key() == Qt::Key_Alt && !key->isAutoRepeat())
            capture(true);
    }
    return false;
}

// A stamp of -1 means nothing was captured yet. An age of exactly 500 ms is still fresh, 501 ms is
// not.
bool ScreenshotPopupKeeper::fresh() const {
    return m_captured_at >= 0 && m_clock() - m_captured_at <= FRESH_MS;
}

void ScreenshotPopupKeeper::capture(bool merge, QWidget *closing) {
    Q_ASSERT(thread() == QThread::currentThread());
    // Grabbing renders the widget, which can send events that come back here.
    if (m_capturing)
        return;
    m_capturing = true;
    // Merging keeps the pictures of pop-ups that have closed since the last capture, but only
    // while that capture is fresh.
    QList<PopupLayer> layers = merge && fresh() ? m_layers : QList<PopupLayer>{};
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!is_popup_kind(widget) || !(widget->isVisible() || widget == closing))
            continue;
        const QRect rect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        if (rect.isEmpty())
            continue;
        PopupLayer layer{rect, widget->grab().toImage()};
        // An equal rectangle counts as the same pop-up: the newer picture replaces the older one
        // in place, which keeps the layer order.
        const auto same = std::find_if(layers.begin(), layers.end(),
                                       [&rect](const PopupLayer &existing) { return existing.global_rect == rect; });
        if (same != layers.end())
            *same = std::move(layer);
        else
            layers.append(std::move(layer));
    }
    m_layers = std::move(layers);
    m_captured_at = m_clock();
    m_expiry->start();
    m_capturing = false;
}

// The timer runs 600 ms, past the 500 ms limit, so layers captured at 1000 are 600 ms old when it
// fires at 1600 and are dropped.
void ScreenshotPopupKeeper::expire() {
    if (m_captured_at < 0 || m_clock() - m_captured_at >= FRESH_MS)
        m_layers.clear();
}

QList<PopupLayer> ScreenshotPopupKeeper::take_recent() {
    // The list is emptied even when it turns out stale, so a second call without a new capture
    // returns nothing.
    QList<PopupLayer> layers = std::exchange(m_layers, {});
    return fresh() ? layers : QList<PopupLayer>{};
}

} // namespace lintor
