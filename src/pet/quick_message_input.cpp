/*
 * A line edit that carries its own toolbar in the lower part of its frame, for a short message
 * with an optional picture. install_tools() builds the toolbar; until it has run, the setters find
 * no buttons to update. Text, pending picture and delivery flag meet in update_send_button(),
 * which picks the send button's icon and enabled state. A pasted image leaves through image_pasted
 * and becomes the pending picture when set_pending_picture() is called. Sending itself is left to
 * the listeners of the signals.
 */
#include "pet/quick_message_input.h"

#include "pet/pet_texts.h"
#include "widgets/kezu_icon.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>

namespace lintor {

namespace {

// Set on the composer, the sheet also reaches its children, so the selectors depend on the object
// names given in the constructor and install_tools(). Rules with an id, such as #quickSendButton,
// win over the plain QToolButton ones.
const QString COMPOSER_QSS =
    QStringLiteral("QLineEdit#quickComposer { background: #FFFDFC; color: #332D2F; border: 1px solid #E5CAC5;"
                   " border-radius: 8px; padding: 0px; font-size: 14px; selection-background-color: #FFE3DE;"
                   " selection-color: #332D2F; }"
                   "QLineEdit#quickComposer:focus { border-color: #F05047; }"
                   "QWidget#quickComposerToolbar { background: transparent; border: none; }"
                   "QToolButton { background: transparent; border: none; border-radius: 6px; padding: 0px; }"
                   "QToolButton:hover { background: #FFE3DE; }"
                   "QToolButton:pressed { background: #F9CDC7; }"
                   "QToolButton:focus { border: 1px solid #F05047; }"
                   "QToolButton#quickSendButton { background: #F05047; }"
                   "QToolButton#quickSendButton:hover { background: #D9433B; }"
                   "QToolButton#quickSendButton:disabled { background: #F2E7E4; }"
                   "QLabel#quickReactionUpdateDot { background: #ED5B53; border: 1px solid #FFFDFC;"
                   " border-radius: 4px; }"
                   "QLabel#quickPendingPicture { border: 1px solid #E5CAC5; border-radius: 4px;"
                   " background: #FFF7F4; }");

QToolButton *tool_button(QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setFixedSize(28, 28);
    button->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

} // namespace

QuickMessageInput::QuickMessageInput(QWidget *parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("quickComposer"));
    setContextMenuPolicy(Qt::NoContextMenu);
    setPlaceholderText(pet_texts::COMPOSER_PLACEHOLDER);
    // The bottom 34 px keep the text off the strip that place_toolbar() uses. At a height of 68
    // the text gets 68 - 3 - 34 = 31 px; change both places together.
    setTextMargins(12, 3, 12, 34);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Expects to run once, before the other toolbar calls: a second run would add another toolbar and
// connect textChanged again. A delivery state set earlier is replaced by true at the end.
void QuickMessageInput::install_tools(QAction *reaction_action, QAction *interaction_action) {
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("quickComposerToolbar"));
    m_toolbar->setContextMenuPolicy(Qt::NoContextMenu);
    auto *layout = new QHBoxLayout(m_toolbar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_reaction_button = tool_button(m_toolbar);
    m_reaction_button->setDefaultAction(reaction_action);
    m_release_dot = new QLabel(m_reaction_button);
    m_release_dot->setObjectName(QStringLiteral("quickReactionUpdateDot"));
    m_release_dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    // 19 + 8 = 27 leaves one pixel to the right edge of the 28 px button.
    m_release_dot->setGeometry(19, 1, 8, 8);
    m_release_dot->hide();
    m_interaction_button = tool_button(m_toolbar);
    m_interaction_button->setDefaultAction(interaction_action);
    m_send_button = tool_button(m_toolbar);
    m_send_button->setObjectName(QStringLiteral("quickSendButton"));
    connect(m_send_button, &QToolButton::clicked, this, &QuickMessageInput::send_clicked);

    m_pending_thumbnail = new QLabel(m_toolbar);
    m_pending_thumbnail->setObjectName(QStringLiteral("quickPendingPicture"));
    m_pending_thumbnail->setFixedSize(28, 28);
    m_pending_thumbnail->setAlignment(Qt::AlignCenter);
    m_pending_thumbnail->setToolTip(pet_texts::PENDING_PICTURE_TOOLTIP);
    m_pending_thumbnail->hide();
    m_pending_cancel = tool_button(m_toolbar);
    m_pending_cancel->setObjectName(QStringLiteral("quickPendingCancel"));
    m_pending_cancel->setIcon(kezu_icon(QStringLiteral("x"), IconTone::muted));
    m_pending_cancel->setToolTip(pet_texts::PENDING_PICTURE_CANCEL);
    m_pending_cancel->hide();
    connect(m_pending_cancel, &QToolButton::clicked, this, &QuickMessageInput::clear_pending_picture);

    layout->addWidget(m_reaction_button);
    layout->addWidget(m_interaction_button);
    layout->addStretch(1);
    layout->addWidget(m_pending_thumbnail);
    layout->addWidget(m_pending_cancel);
    layout->addWidget(m_send_button);

    m_delivery_enabled = true;
    connect(this, &QLineEdit::textChanged, this, &QuickMessageInput::update_send_button);
    setStyleSheet(COMPOSER_QSS);
    set_delivery_enabled(true);
    // Resizes that came before the toolbar existed had no effect on it, so it is placed here by
    // hand.
    place_toolbar();
}

void QuickMessageInput::update_send_button() {
    if (!m_send_button)
        return;
    // With delivery on there must be something to send: three spaces trim to nothing and leave the
    // button disabled, while a pending picture enables it without text.
    const bool enabled = !m_delivery_enabled || !text().trimmed().isEmpty() || !m_pending_picture.isNull();
    m_send_button->setEnabled(enabled);
    m_send_button->setIcon(
        kezu_icon(m_delivery_enabled ? QStringLiteral("arrow-up") : QStringLiteral("user-round"),
                  enabled ? IconTone::white : IconTone::muted));
}

void QuickMessageInput::set_delivery_enabled(bool enabled) {
    m_delivery_enabled = enabled;
    if (m_send_button) {
        m_send_button->setToolTip(enabled ? pet_texts::SEND_TOOLTIP : pet_texts::INVITE_TOOLTIP);
        m_send_button->setAccessibleName(enabled ? pet_texts::SEND_TOOLTIP : pet_texts::INVITE_NAME);
    }
    update_send_button();
}

void QuickMessageInput::set_release_unread(bool unread) {
    if (!m_reaction_button)
        return;
    m_release_dot->setVisible(unread);
    if (unread)
        m_release_dot->raise();
    m_reaction_button->setToolTip(unread ? pet_texts::REACTION_ACTION_UNREAD : pet_texts::REACTION_ACTION);
}

void QuickMessageInput::set_pending_picture(const QPixmap &picture) {
    // A null picture is ignored and leaves an earlier pending one in place.
    if (!m_pending_thumbnail || picture.isNull())
        return;
    m_pending_picture = picture;
    const qreal ratio = devicePixelRatioF();
    // Scaled to device pixels and then marked with the ratio, which keeps it sharp: at ratio 2 a
    // 400 x 200 picture becomes 48 x 24 pixels, drawn as 24 x 12. The full-size picture stays in
    // m_pending_picture.
    QPixmap thumbnail = picture.scaled(QSize(24, 24) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    thumbnail.setDevicePixelRatio(ratio);
    m_pending_thumbnail->setPixmap(thumbnail);
    m_pending_thumbnail->show();
    m_pending_cancel->show();
    setPlaceholderText(pet_texts::PENDING_PICTURE_PLACEHOLDER);
    update_send_button();
}

void QuickMessageInput::clear_pending_picture() {
    // Has to be dropped before update_send_button() runs, which would otherwise still count it as
    // something to send.
    m_pending_picture = QPixmap();
    if (!m_pending_thumbnail)
        return;
    m_pending_thumbnail->clear();
    m_pending_thumbnail->hide();
    m_pending_cancel->hide();
    setPlaceholderText(pet_texts::COMPOSER_PLACEHOLDER);
    update_send_button();
}

void QuickMessageInput::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        // Text and pending picture stay as they are; what cancelling means is up to the listener.
        emit cancelled();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        // An image wins over text when the clipboard holds both. Without a usable image the key
        // goes on to QLineEdit, which pastes text.
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        if (data && data->hasImage()) {
            const QVariant image = data->imageData();
            // The variant may hold a QPixmap or a QImage; another type gives a null pixmap and
            // falls through to the base class.
            const QPixmap pixmap = image.typeId() == QMetaType::QPixmap ? image.value<QPixmap>()
                                   : image.typeId() == QMetaType::QImage
                                       ? QPixmap::fromImage(image.value<QImage>())
                                       : QPixmap();
            if (!pixmap.isNull()) {
                emit image_pasted(pixmap);
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void QuickMessageInput::resizeEvent(QResizeEvent *event) {
    QLineEdit::resizeEvent(event);
    place_toolbar();
}

void QuickMessageInput::showEvent(QShowEvent *event) {
    QLineEdit::showEvent(event);
    emit layout_changed();
}

void QuickMessageInput::hideEvent(QHideEvent *event) {
    QLineEdit::hideEvent(event);
    emit layout_changed();
}

void QuickMessageInput::place_toolbar() {
    // Leaves 8 px at both sides and 6 px below: at a height of 68 the toolbar spans y 34 to 62.
    if (m_toolbar)
        m_toolbar->setGeometry(8, height() - 34, width() - 16, 28);
}

} // namespace lintor
