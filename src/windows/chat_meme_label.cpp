#include "windows/chat_meme_label.h"

#include "widgets/meme_movie.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QMovie>

namespace lintor {

ChatMemeLabel::ChatMemeLabel(const QString &path, const QString &content, int maximum, QWidget *parent)
    : HiDpiMovieLabel(parent), m_path(path), m_content(content), m_animation(meme_movie(path, this)) {
    setCursor(Qt::PointingHandCursor);
    m_animation->jumpToFrame(0);
    QSize size = m_animation->currentImage().size();
    if (size.isEmpty())
        size = QSize(maximum, maximum);
    else if (size.width() > maximum || size.height() > maximum)
        size = size.scaled(maximum, maximum, Qt::KeepAspectRatio);
    setFixedSize(size);
    setMovie(m_animation);
}

bool ChatMemeLabel::is_playing() const {
    return m_animation->state() == QMovie::Running;
}

void ChatMemeLabel::set_playing(bool playing) {
    if (!m_animation->isValid())
        return;
    if (playing) {
        if (m_animation->state() == QMovie::NotRunning)
            m_animation->start();
        else if (m_animation->state() == QMovie::Paused)
            m_animation->setPaused(false);
    } else if (m_animation->state() == QMovie::Running) {
        m_animation->setPaused(true);
    }
}

void ChatMemeLabel::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    HiDpiMovieLabel::mousePressEvent(event);
}

void ChatMemeLabel::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit clicked(m_content);
        return;
    }
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    HiDpiMovieLabel::mouseReleaseEvent(event);
}

void ChatMemeLabel::contextMenuEvent(QContextMenuEvent *event) {
    event->accept();
}

} // namespace lintor
