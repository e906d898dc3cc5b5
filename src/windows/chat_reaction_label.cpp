#include "windows/chat_reaction_label.h"

#include "widgets/animation_frames.h"
#include "widgets/animation_movie.h"
#include "widgets/frame_player.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>

namespace lintor {

ChatReactionLabel::ChatReactionLabel(const QString &path, const QString &content, int maximum,
                                     QWidget *parent)
    : QWidget(parent), m_path(path), m_content(content) {
    setCursor(Qt::PointingHandCursor);
    // Only the header is read here, for the row's size; no frame is decoded on this thread.
    QSize size = animation_canvas_size(read_animation_bytes(path));
    m_readable = !size.isEmpty();
    if (!m_readable)
        size = QSize(maximum, maximum);
    else if (size.width() > maximum || size.height() > maximum)
        size = size.scaled(maximum, maximum, Qt::KeepAspectRatio);
    setFixedSize(size);
    m_player = new FramePlayer(this);
    connect(m_player, &FramePlayer::frame_changed, this, [this] { update(); });
    connect(m_player, &FramePlayer::load_failed, this, [this] {
        m_readable = false;
        update();
    });
    if (m_readable) {
        const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
        m_player->load_still(path, QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)));
    }
}

bool ChatReactionLabel::shows_frame() const {
    return m_readable && m_player->loaded();
}

bool ChatReactionLabel::is_playing() const {
    return m_playing;
}

void ChatReactionLabel::set_playing(bool playing) {
    if (!m_readable || playing == m_playing)
        return;
    m_playing = playing;
    if (playing)
        m_player->start();
    else
        m_player->stop();
}

void ChatReactionLabel::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ChatReactionLabel::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit clicked(m_content);
        return;
    }
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ChatReactionLabel::contextMenuEvent(QContextMenuEvent *event) {
    event->accept();
}

void ChatReactionLabel::paintEvent(QPaintEvent *) {
    if (!m_readable) {
        paint_placeholder();
        return;
    }
    m_player->paint(*this, QRectF(rect()));
}

void ChatReactionLabel::paint_placeholder() {
    // A picture frame with a hill and a sun, struck through: "this picture is missing".
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(QColor(0xEE, 0xD8, 0xD4), 1.5));
    painter.setBrush(QColor(0xF6, 0xE9, 0xE5));
    painter.drawRoundedRect(box, 10, 10);

    const qreal side = std::min(box.width(), box.height()) * 0.42;
    const QRectF picture(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    QPen ink(QColor(0xB9, 0xA1, 0x9D), std::max(1.5, side / 16));
    ink.setCapStyle(Qt::RoundCap);
    ink.setJoinStyle(Qt::RoundJoin);
    painter.setPen(ink);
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
