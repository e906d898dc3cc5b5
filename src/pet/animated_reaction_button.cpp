#include "pet/animated_reaction_button.h"

#include "widgets/meme_movie.h"

#include <QEnterEvent>
#include <QMovie>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>

namespace lintor {

AnimatedReactionButton::AnimatedReactionButton(const QString &file_path, QWidget *parent)
    : QToolButton(parent), m_file_path(file_path) {
    setFixedSize(60, 60);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(44, 44));
    m_grow = new QPropertyAnimation(this, "iconSize", this);
    m_grow->setDuration(140);
    m_grow->setEasingCurve(QEasingCurve::OutCubic);
    m_movie = meme_movie(file_path, this);
    // A tile shows at most 52 px: frames decoded at that size (for this screen's pixel ratio)
    // instead of the sticker's own cost a fraction of the memory the movie's frame cache keeps
    // and of the work per frame, for eight tiles playing at once.
    if (m_movie->jumpToFrame(0)) {
        const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
        const QSize natural = m_movie->currentImage().size();
        const QSize bound(qRound(52 * ratio), qRound(52 * ratio));
        if (!natural.isEmpty() && (natural.width() > bound.width() || natural.height() > bound.height()))
            m_movie->setScaledSize(natural.scaled(bound, Qt::KeepAspectRatio));
    }
    // Each frame repaints only the picture's square; no icon is made per frame.
    connect(m_movie, &QMovie::frameChanged, this, [this] { update(picture_rect()); });
    m_movie->start();
}

QRect AnimatedReactionButton::picture_rect() const {
    QRect square(QPoint(0, 0), iconSize());
    square.moveCenter(rect().center());
    return square;
}

void AnimatedReactionButton::paintEvent(QPaintEvent *event) {
    QToolButton::paintEvent(event);
    const QPixmap frame = m_movie->currentPixmap();
    if (frame.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize shown = frame.size().scaled(iconSize(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), shown);
    target.moveCenter(rect().center());
    painter.drawPixmap(target, frame);
}

void AnimatedReactionButton::stop_animation() {
    m_movie->stop();
}

bool AnimatedReactionButton::playing() const {
    return m_movie->state() == QMovie::Running;
}

void AnimatedReactionButton::grow_to(int side) {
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
