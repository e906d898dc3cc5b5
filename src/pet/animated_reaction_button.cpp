/*
 * Draws a reaction's animation on a tool button and enlarges it under the pointer. The button's
 * iconSize serves as the animated size: hovering changes it step by step, and both painting and
 * partial repaints derive the picture's square from it.
 */
#include "pet/animated_reaction_button.h"

#include "widgets/frame_player.h"

#include <QEnterEvent>
#include <QPropertyAnimation>
#include <QtMath>

#include <algorithm>

namespace lintor {

AnimatedReactionButton::AnimatedReactionButton(const QString &file_path, FrameClock &clock, QWidget *parent)
    : QToolButton(parent), m_file_path(file_path) {
    setFixedSize(60, 60);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(44, 44));
    m_grow = new QPropertyAnimation(this, "iconSize", this);
    m_grow->setDuration(140);
    m_grow->setEasingCurve(QEasingCurve::OutCubic);
    m_player = new FramePlayer(clock, this);
    // Each frame repaints only the picture's square.
    connect(m_player, &FramePlayer::frame_changed, this, [this] { update(picture_rect()); });
    // Frames for the hovered size on this screen; the resting size draws them a little smaller.
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
    // Rounded up to whole device pixels: a ratio of 1.25 gives 65, and 52 x 1.3 = 67.6 gives 68.
    const int side = qCeil(52 * ratio);
    m_player->load(file_path, QSize(side, side));
}

QRect AnimatedReactionButton::picture_rect() const {
    // In the 60-pixel tile this leaves a margin of 8 at rest and 4 when fully grown.
    QRect square(QPoint(0, 0), iconSize());
    square.moveCenter(rect().center());
    return square;
}

void AnimatedReactionButton::paintEvent(QPaintEvent *event) {
    QToolButton::paintEvent(event);
    m_player->paint(*this, QRectF(picture_rect()));
}

void AnimatedReactionButton::stop_animation() {
    m_player->stop();
}

bool AnimatedReactionButton::playing() const {
    return m_player->playing();
}

void AnimatedReactionButton::grow_to(int side) {
    // Restarting from the current size avoids a jump when the pointer leaves halfway through
    // growing: a tile at 48 shrinks from 48, not from 52.
    m_grow->stop();
    m_grow->setStartValue(iconSize());
    m_grow->setEndValue(QSize(side, side));
    m_grow->start();
}

void AnimatedReactionButton::enterEvent(QEnterEvent *event) {
    QToolButton::enterEvent(event);
    grow_to(52);
    emit preview_requested(m_file_path, mapToGlobal(rect().center()));
}

void AnimatedReactionButton::leaveEvent(QEvent *event) {
    QToolButton::leaveEvent(event);
    grow_to(44);
    emit preview_hidden();
}

} // namespace lintor
