#pragma once

#include <QFrame>
#include <QPoint>
#include <QRect>

class QMovie;

namespace lintor {

class HiDpiMovieLabel;

// The large preview beside the picker while a tile is hovered: 196 x 196, the animation at
// 180 x 180, to the right of the tile or, where the screen ends, to its left.
class ReactionHoverPreview : public QFrame {
public:
    explicit ReactionHoverPreview(QWidget *parent = nullptr);

    void show_gif(const QString &file_path, const QPoint &anchor, const QRect &tile_rect);
    void stop();

private:
    HiDpiMovieLabel *m_label = nullptr;
    QMovie *m_movie = nullptr;
};

} // namespace lintor
