#include "pet/animated_reaction_button.h"

#include "widgets/meme_movie.h"

#include <QEnterEvent>
#include <QMovie>
#include <QPropertyAnimation>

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
    connect(m_movie, &QMovie::frameChanged, this, [this] { setIcon(QIcon(m_movie->currentPixmap())); });
    m_movie->start();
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
