/*
 * Holds one picture waiting to be sent and shows it as a thumbnail between a prompt and two
 * buttons. show_picture() stores the picture and reveals the bar, while clear() drops it and hides
 * the bar. Button clicks are only passed on as signals, so the bar stays visible with its picture
 * until its owner calls clear().
 */
#include "windows/pending_picture_bar.h"

#include "widgets/kezu_icon.h"
#include "widgets/kezu_push_button.h"
#include "windows/chat_tool_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>

namespace lintor {

namespace {

const QSize THUMBNAIL_SIZE(96, 64);

} // namespace

PendingPictureBar::PendingPictureBar(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("chatPendingPicture"));
    setAttribute(Qt::WA_StyledBackground);
    // The selectors name objects because QLabel is itself a QFrame: a plain QFrame rule would draw
    // the border around the labels too.
    setStyleSheet(QStringLiteral("QFrame#chatPendingPicture { background: #FFF7F4; border: 1px solid #F3D9D4;"
                                 " border-radius: 8px; }"
                                 "QLabel#chatPendingThumbnail { background: transparent; border: none; }"
                                 "QLabel#chatPendingText { color: #8C7A77; background: transparent;"
                                 " border: none; }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 6, 6);
    row->setSpacing(8);
    m_thumbnail = new QLabel(this);
    m_thumbnail->setObjectName(QStringLiteral("chatPendingThumbnail"));
    m_thumbnail->setFixedSize(THUMBNAIL_SIZE);
    m_thumbnail->setAlignment(Qt::AlignCenter);
    row->addWidget(m_thumbnail);
    auto *text = new QLabel(QStringLiteral("发送这张图片？Enter 发送"), this);
    text->setObjectName(QStringLiteral("chatPendingText"));
    row->addWidget(text, 1);
    m_send = new KezuPushButton(QStringLiteral("发送"), this);
    m_send->setObjectName(QStringLiteral("chatPendingSend"));
    m_send->setFixedSize(64, 30);
    row->addWidget(m_send);
    m_cancel = make_chat_tool_button(kezu_icon(QStringLiteral("x")), QStringLiteral("不发这张图片"), this);
    m_cancel->setObjectName(QStringLiteral("chatPendingCancel"));
    row->addWidget(m_cancel);
    connect(m_send, &QPushButton::clicked, this, &PendingPictureBar::send_clicked);
    connect(m_cancel, &QToolButton::clicked, this, &PendingPictureBar::cancel_clicked);
    // Hidden explicitly, so showing the parent does not reveal an empty bar.
    hide();
}

void PendingPictureBar::show_picture(const QImage &picture) {
    if (picture.isNull()) {
        clear();
        return;
    }
    // The full-size picture is kept for picture(); only the thumbnail is scaled.
    m_picture = picture;
    // Scaled in device pixels to stay sharp: at ratio 2 the box is 192x128, so an 800x400 picture
    // becomes 192x96 and is drawn as 96x48.
    const qreal ratio = devicePixelRatioF();
    QPixmap thumbnail = QPixmap::fromImage(
        picture.scaled(THUMBNAIL_SIZE * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    thumbnail.setDevicePixelRatio(ratio);
    m_thumbnail->setPixmap(thumbnail);
    show();
}

void PendingPictureBar::clear() {
    m_picture = QImage();
    m_thumbnail->clear();
    hide();
}

} // namespace lintor
