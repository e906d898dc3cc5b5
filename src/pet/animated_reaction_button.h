#pragma once

#include <QPoint>
#include <QToolButton>

class QPropertyAnimation;

namespace lintor {

class FrameClock;
class FramePlayer;

// One tile of the picker that plays its reaction on the panel's clock: every frame of the
// animation is drawn as the button's picture (44 x 44, growing to 52 x 52 while hovered; iconSize is
// that size). The frames are decoded off the GUI thread, so the tile is blank for a moment before
// it plays. Entering emits preview_requested with the file and the tile's centre on screen, leaving
// preview_hidden.
class AnimatedReactionButton : public QToolButton {
    Q_OBJECT

public:
    AnimatedReactionButton(const QString &file_path, FrameClock &clock, QWidget *parent = nullptr);

    const QString &file_path() const { return m_file_path; }
    void stop_animation();
    bool playing() const;

signals:
    void preview_requested(const QString &file_path, const QPoint &global_centre);
    void preview_hidden();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void grow_to(int side);
    QRect picture_rect() const;

    QString m_file_path;
    FramePlayer *m_player = nullptr;
    QPropertyAnimation *m_grow = nullptr;
};

} // namespace lintor
