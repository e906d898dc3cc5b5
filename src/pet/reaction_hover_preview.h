#pragma once

#include <QFrame>
#include <QPoint>
#include <QRect>

namespace lintor {

class FrameClock;
class FramePlayer;

// The large preview beside the picker while a tile is hovered: 196 x 196, the animation at
// 180 x 180 on the picker's clock, to the right of the tile or, where the screen ends, to its left.
class ReactionHoverPreview : public QFrame {
public:
    ReactionHoverPreview(FrameClock &clock, QWidget *parent = nullptr);

    void show_gif(const QString &file_path, const QPoint &anchor, const QRect &tile_rect);
    void stop();
    bool playing() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect picture_rect() const { return QRect(8, 8, 180, 180); }

    FramePlayer *m_player = nullptr;
};

} // namespace lintor
