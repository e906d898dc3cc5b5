/*
 * Loads an animation on the thread pool and steps through its frames on the clock. Each request()
 * takes a new serial number, and its result is queued back to the application's thread, where
 * apply() takes it only if that number is still the newest. The clock then moves m_index and
 * frame_changed() tells the view to repaint. The pool job works on copies of the path and box, so
 * the player's own state stays on one thread.
 */
#include "widgets/frame_player.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThreadPool>
#include <QWidget>

namespace lintor {

FramePlayer::FramePlayer(FrameClock &clock, QObject *parent) : QObject(parent), m_clock(&clock) {}

FramePlayer::FramePlayer(QObject *parent) : FramePlayer(FrameClock::shared(), parent) {}

// The clock holds a callback that captures this player, so it must go first.
FramePlayer::~FramePlayer() {
    unsubscribe();
}

void FramePlayer::load(const QString &path, const QSize &bound) {
    clear();
    m_path = path;
    m_bound = bound;
    // Set before the decode ends, so a start() in the meantime does not ask for the same frames
    // twice.
    m_complete = true;
    request(MAX_ANIMATION_FRAMES);
}

void FramePlayer::load_still(const QString &path, const QSize &bound) {
    clear();
    m_path = path;
    m_bound = bound;
    m_complete = false;
    request(1);
}

void FramePlayer::request(int max_frames) {
    const quint64 serial = ++m_serial;
    const bool complete = max_frames > 1;
    QPointer<FramePlayer> self(this);
    // The global pool is waited for when the application ends, so a decode never outlives it.
    QThreadPool::globalInstance()->start(
        [self, serial, complete, max_frames, path = m_path, bound = m_bound] {
            AnimationFrames animation = decode_animation_file(path, bound, max_frames);
            QCoreApplication *application = QCoreApplication::instance();
            if (!application)
                return;
            // Posted to the application, not the player, which may be destroyed while the pool
            // works; `self` is tested only once back on that thread.
            QMetaObject::invokeMethod(
                application,
                [self, serial, complete, animation = std::move(animation)]() mutable {
                    if (self)
                        self->apply(serial, complete, std::move(animation));
                },
                Qt::QueuedConnection);
        });
}

void FramePlayer::clear() {
    // Makes any decode still under way stale.
    ++m_serial;
    unsubscribe();
    m_animation = {};
    m_index = 0;
    m_path.clear();
    m_complete = false;
}

void FramePlayer::start() {
    m_wanted = true;
    // A still asks for the rest now; its first frame stays on show until they come.
    if (!m_complete && !m_path.isEmpty()) {
        // If the still has not arrived yet, the new request outdates it and the first picture
        // comes with the full load.
        m_complete = true;
        request(MAX_ANIMATION_FRAMES);
        return;
    }
    subscribe();
}

void FramePlayer::stop() {
    m_wanted = false;
    unsubscribe();
}

const QImage &FramePlayer::current_frame() const {
    static const QImage none;
    return m_animation.empty() ? none : m_animation.frames[m_index];
}

void FramePlayer::paint(QWidget &widget, const QRectF &box) const {
    const QImage &frame = current_frame();
    if (frame.isNull())
        return;
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF target(QPointF(0, 0), QSizeF(frame.size()).scaled(box.size(), Qt::KeepAspectRatio));
    target.moveCenter(box.center());
    painter.drawImage(target, frame);
}

void FramePlayer::apply(quint64 serial, bool complete, AnimationFrames animation) {
    if (serial != m_serial)
        return;
    // A still already on show survives a failed full load.
    if (animation.empty()) {
        emit load_failed();
        return;
    }
    m_animation = std::move(animation);
    m_index = 0;
    emit frame_changed();
    if (complete && m_wanted)
        subscribe();
}

void FramePlayer::subscribe() {
    // A single picture needs no clock.
    if (m_subscription != 0 || !m_clock || m_animation.frames.size() < 2)
        return;
    // Starts with the delay of the frame on show, so playback resumes where stop() left it. The
    // index wraps: with 3 frames, 2 is followed by 0.
    m_subscription = m_clock->subscribe(m_animation.delays_ms[m_index], [this] {
        m_index = (m_index + 1) % m_animation.frames.size();
        emit frame_changed();
        return m_animation.delays_ms[m_index];
    });
}

void FramePlayer::unsubscribe() {
    if (m_subscription != 0 && m_clock)
        m_clock->unsubscribe(m_subscription);
    m_subscription = 0;
}

} // namespace lintor
