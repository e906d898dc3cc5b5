/*
 * Shows one movie in a label of fixed size and keeps it still until set_playing starts it. The
 * constructor decodes the first frame to find the size and then hands the movie to the base class.
 * Left and right mouse events are consumed here, and a left release reports the stored content.
 * Painting goes to the base class while the movie is valid, and to a drawn placeholder when it is
 * not.
 */
#include "windows/chat_meme_label.h"

#include "widgets/meme_movie.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>

namespace lintor {

ChatMemeLabel::ChatMemeLabel(const QString &path, const QString &content, int maximum, QWidget *parent)
    : HiDpiMovieLabel(parent), m_path(path), m_content(content), m_animation(meme_movie(path, this)) {
    setCursor(Qt::PointingHandCursor);
    // Decodes the first frame without starting the movie; before this there is no image whose size
    // could be read.
    m_animation->jumpToFrame(0);
    QSize size = m_animation->currentImage().size();
    // An unreadable movie has no frame size, so it gets the full square and the placeholder has an
    // area to fill. Larger frames shrink in proportion, 240 x 120 becoming 120 x 60 at a maximum
    // of 120, while smaller ones keep their size.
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
        // NotRunning covers a movie that was never started and one that has finished its loops. A
        // paused one has to be resumed with setPaused, which continues from the frame it rests on.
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
        // Accepting the press keeps it from the parent and makes this label receive the matching
        // release.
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
    // Consumed without a menu, so the parent does not open one in its place.
    event->accept();
}

void ChatMemeLabel::paintEvent(QPaintEvent *event) {
    if (m_animation->isValid()) {
        HiDpiMovieLabel::paintEvent(event);
        return;
    }
    // A picture frame with a hill and a sun, struck through: "this picture is missing".
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the whole width of the outline inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(QColor(0xEE, 0xD8, 0xD4), 1.5));
    painter.setBrush(QColor(0xF6, 0xE9, 0xE5));
    painter.drawRoundedRect(box, 10, 10);

    // The drawing below is measured in fractions of `side`. A 120 x 120 label leaves a box of 117,
    // a side of about 49 and a line about 3 wide; on small labels the line stops shrinking at 1.5.
    const qreal side = std::min(box.width(), box.height()) * 0.42;
    const QRectF picture(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    QPen ink(QColor(0xB9, 0xA1, 0x9D), std::max(1.5, side / 16));
    ink.setCapStyle(Qt::RoundCap);
    ink.setJoinStyle(Qt::RoundJoin);
    painter.setPen(ink);
    // Without this the pale brush would fill the hill, since drawPath closes an open path when
    // filling it.
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(picture, side / 8, side / 8);
    QPainterPath hill;
    hill.moveTo(picture.left(), picture.bottom() - side * 0.2);
    hill.lineTo(picture.left() + side * 0.38, picture.top() + side * 0.5);
    hill.lineTo(picture.left() + side * 0.62, picture.top() + side * 0.7);
    hill.lineTo(picture.right(), picture.top() + side * 0.42);
    painter.drawPath(hill);
    painter.drawEllipse(QPointF(picture.left() + side * 0.7, picture.top() + side * 0.28), side * 0.08,
                        side * 0.08);
    painter.drawLine(QPointF(picture.left() - side * 0.12, picture.top() - side * 0.12),
                     QPointF(picture.right() + side * 0.12, picture.bottom() + side * 0.12));
}

} // namespace lintor
