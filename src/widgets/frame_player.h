#pragma once

#include "widgets/animation_frames.h"
#include "widgets/frame_clock.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>

class QWidget;

namespace lintor {

// Plays one animation file on a shared FrameClock for a small view that paints current_frame()
// itself. Reading, decrypting and decoding run on the global thread pool and every frame is kept,
// fitted into the box the view asked for, so the GUI thread only hands over ready frames; a load
// that finishes after a newer load, clear() or the player's end is dropped.
//
// Signals: frame_changed() whenever current_frame() changed (the first frame included);
// load_failed() when the file gave no frame.
class FramePlayer : public QObject {
    Q_OBJECT

public:
    // The clock may go first (a panel's children outlive its members): the player then stops.
    explicit FramePlayer(FrameClock &clock, QObject *parent = nullptr);
    // On the shared clock of the GUI thread.
    explicit FramePlayer(QObject *parent = nullptr);
    ~FramePlayer() override;

    // Loads `path` fitted into `bound` (device pixels); plays it once loaded unless stop() came
    // after the last start().
    void load(const QString &path, const QSize &bound);
    // Loads only the first frame, as a still; the first start() after it loads the rest. For
    // views that mostly rest (a conversation's reactions off screen).
    void load_still(const QString &path, const QSize &bound);
    void clear();
    void start();
    void stop();

    bool loaded() const { return !m_animation.empty(); }
    bool playing() const { return m_subscription != 0; }
    // Null until loaded.
    const QImage &current_frame() const;
    // Paints the current frame fitted into `box` and centred there; nothing until loaded.
    void paint(QWidget &widget, const QRectF &box) const;

signals:
    void frame_changed();
    void load_failed();

private:
    void request(int max_frames);
    void apply(quint64 serial, bool complete, AnimationFrames animation);
    void subscribe();
    void unsubscribe();

    QPointer<FrameClock> m_clock;
    AnimationFrames m_animation;
    QString m_path;
    QSize m_bound;
    bool m_complete = false; // every frame loaded or asked for
    size_t m_index = 0;
    bool m_wanted = true;
    quint64 m_serial = 0;
    FrameClock::Id m_subscription = 0;
};

} // namespace lintor
