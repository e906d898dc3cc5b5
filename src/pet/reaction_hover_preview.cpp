/*
 * Floats an enlarged animation beside a hovered tile without taking clicks or focus. Decoding and
 * frame timing belong to the player, whose frame signal triggers the repaint, so painting only
 * draws the current frame.
 */
#include "pet/reaction_hover_preview.h"

#include "widgets/frame_player.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtMath>

#include <algorithm>

namespace lintor {

ReactionHoverPreview::ReactionHoverPreview(FrameClock &clock, QWidget *parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("reactionHoverPreview"));
    setFixedSize(196, 196);
    setStyleSheet(QStringLiteral("#reactionHoverPreview { background: #FFFDFC; border: 1px solid #EED8D4;"
                                 " border-radius: 10px; }"));
    m_player = new FramePlayer(clock, this);
    connect(m_player, &FramePlayer::frame_changed, this, [this] { update(picture_rect()); });
}

void ReactionHoverPreview::show_gif(const QString &file_path, const QPoint &anchor, const QRect &tile_rect) {
    int x = tile_rect.right() + 10;
    // Half of the 196 px height, so the preview is centered on the anchor before clamping.
    int y = anchor.y() - 98;
    QScreen *screen = QGuiApplication::screenAt(anchor);
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1 << 20, 1 << 20));
    if (x + width() - 1 > area.right())
        x = tile_rect.left() - width() - 10;
    // std::clamp needs its upper bound at or above the lower one; the inner max ensures that on a
    // screen narrower than the preview.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - width() + 1));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - height() + 1));
    move(x, y);
    const qreal ratio = screen ? std::max<qreal>(1.0, screen->devicePixelRatio()) : 1.0;
    // Decoding happens in device pixels: at a ratio of 1.25 the 180 px picture is loaded at 225.
    const int side = qCeil(picture_rect().width() * ratio);
    m_player->start();
    m_player->load(file_path, QSize(side, side));
    show();
    raise();
}

void ReactionHoverPreview::stop() {
    m_player->clear();
    hide();
}

bool ReactionHoverPreview::playing() const {
    return m_player->playing();
}

void ReactionHoverPreview::paintEvent(QPaintEvent *event) {
    QFrame::paintEvent(event);
    m_player->paint(*this, QRectF(picture_rect()));
}

} // namespace lintor
