/*
 * Assembles the message input with its tools and decides what may be sent and when. Typing,
 * pasting and switching sending on or off all lead to update_send_button(), which derives the
 * button's state from the sending flag, the text and the waiting picture. Enter and the send
 * button share submit(), which empties each part before emitting it. The reference bar and the
 * upload rows are shown on the owner's request, and their area takes no room while hidden.
 */
#include "windows/chat_composer.h"

#include "widgets/kezu_icon.h"
#include "widgets/kezu_push_button.h"
#include "windows/chat_texts.h"
#include "windows/chat_tool_button.h"
#include "windows/inline_transfer_row.h"
#include "windows/message_input.h"
#include "windows/pending_picture_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace lintor {

namespace {

const QString ENABLED_PLACEHOLDER = QStringLiteral("给 TA 留句话，Enter 发送");
const QString DISABLED_PLACEHOLDER = QStringLiteral("正在更新，暂时不能互动");
constexpr int NOTICE_MS = 3000;

} // namespace

ChatComposer::ChatComposer(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chatComposer"));
    // A QWidget subclass does not paint a style sheet background by itself without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 12);
    column->setSpacing(2);

    auto *tools = new QWidget(this);
    tools->setObjectName(QStringLiteral("chatTools"));
    auto *tool_row = new QHBoxLayout(tools);
    tool_row->setContentsMargins(0, 0, 0, 0);
    tool_row->setSpacing(8);
    m_reaction_button = make_chat_tool_button(kezu_reaction_icon(), QStringLiteral("表情"), tools);
    m_screenshot_button =
        make_chat_tool_button(kezu_icon(QStringLiteral("scan-line")), QStringLiteral("截图"), tools);
    m_image_button =
        make_chat_tool_button(kezu_icon(QStringLiteral("image")), QStringLiteral("发送图片"), tools);
    m_file_button =
        make_chat_tool_button(kezu_icon(QStringLiteral("paperclip")), QStringLiteral("发送文件"), tools);
    for (QToolButton *button : {m_reaction_button, m_screenshot_button, m_image_button, m_file_button})
        tool_row->addWidget(button);
    tool_row->addStretch();
    column->addWidget(tools);
    m_reaction_button->hide();
    m_screenshot_button->hide();

    m_transfer_area = new QWidget(this);
    m_transfer_layout = new QVBoxLayout(m_transfer_area);
    m_transfer_layout->setContentsMargins(0, 0, 0, 0);
    m_transfer_area->hide();
    column->addWidget(m_transfer_area);

    m_reference_bar = new QWidget(this);
    m_reference_bar->setObjectName(QStringLiteral("chatReferenceBar"));
    m_reference_bar->setAttribute(Qt::WA_StyledBackground);
    auto *reference_row = new QHBoxLayout(m_reference_bar);
    reference_row->setContentsMargins(8, 5, 2, 5);
    m_reference_label = new QLabel(m_reference_bar);
    // Quoted text may contain markup; plain format shows it literally instead of rendering it.
    m_reference_label->setTextFormat(Qt::PlainText);
    m_reference_label->setWordWrap(true);
    reference_row->addWidget(m_reference_label, 1);
    auto *clear =
        make_chat_tool_button(kezu_icon(QStringLiteral("x")), QStringLiteral("取消引用"), m_reference_bar);
    reference_row->addWidget(clear);
    m_reference_bar->hide();
    column->addWidget(m_reference_bar);

    m_pending_picture = new PendingPictureBar(this);
    column->addWidget(m_pending_picture);

    m_input = new MessageInput(this);
    m_input->setObjectName(QStringLiteral("chatInput"));
    m_input->setFixedHeight(70);
    m_input->setFrameShape(QFrame::NoFrame);
    m_input->setPlaceholderText(ENABLED_PLACEHOLDER);
    column->addWidget(m_input);

    auto *send_row = new QHBoxLayout;
    send_row->addStretch();
    m_send_button = new KezuPushButton(QStringLiteral("发送"), this);
    m_send_button->setObjectName(QStringLiteral("chatSendButton"));
    m_send_button->setFixedSize(74, 34);
    m_send_button->setEnabled(false);
    send_row->addWidget(m_send_button);
    column->addLayout(send_row);

    // Connected last, because the slots use the send button and the picture bar, which must exist
    // by then. The clear button only emits reference_cleared(); the bar stays until the owner
    // calls hide_reference().
    connect(clear, &QToolButton::clicked, this, &ChatComposer::reference_cleared);
    connect(m_input, &QTextEdit::textChanged, this, &ChatComposer::on_text_changed);
    connect(m_input, &MessageInput::submit_requested, this, &ChatComposer::submit);
    connect(m_input, &MessageInput::image_pasted, this, &ChatComposer::on_picture_pasted);
    connect(m_send_button, &QPushButton::clicked, this, &ChatComposer::submit);
    // Sends the picture alone and leaves any typed text in the input, unlike submit(). The flag is
    // checked here because set_sending_enabled() does not disable the bar.
    connect(m_pending_picture, &PendingPictureBar::send_clicked, this, [this] {
        if (m_sending_enabled)
            send_pending_picture();
    });
    connect(m_pending_picture, &PendingPictureBar::cancel_clicked, this, [this] {
        m_pending_picture->clear();
        // Removing a picture does not fire textChanged, so the button has to be refreshed by hand.
        update_send_button();
        m_input->setFocus();
    });
    connect(m_screenshot_button, &QToolButton::clicked, this, &ChatComposer::screenshot_requested);
    connect(m_image_button, &QToolButton::clicked, this, &ChatComposer::image_button_clicked);
    connect(m_file_button, &QToolButton::clicked, this, &ChatComposer::file_button_clicked);
    connect(m_reaction_button, &QToolButton::clicked, this, [this] {
        // A button corner at (100, 500) on the screen gives the anchor (100, 492).
        emit reaction_picker_requested(m_reaction_button->mapToGlobal(QPoint(0, 0)) - QPoint(0, 8));
    });
}

void ChatComposer::set_feature_enabled(ComposerFeature feature, bool enabled) {
    switch (feature) {
    case ComposerFeature::ReactionPicker:
        m_reaction_button->setVisible(enabled);
        break;
    case ComposerFeature::Screenshot:
        m_screenshot_button->setVisible(enabled);
        break;
    case ComposerFeature::PicturePaste:
        m_picture_paste_enabled = enabled;
        break;
    }
}

bool ChatComposer::feature_enabled(ComposerFeature feature) const {
    switch (feature) {
    case ComposerFeature::ReactionPicker:
        // isHidden() reports the button's own switch. isVisible() would also be false whenever the
        // page around it is not shown.
        return !m_reaction_button->isHidden();
    case ComposerFeature::Screenshot:
        return !m_screenshot_button->isHidden();
    case ComposerFeature::PicturePaste:
        return m_picture_paste_enabled;
    }
    return false;
}

void ChatComposer::on_picture_pasted(const QImage &picture) {
    if (m_picture_paste_enabled) {
        // Shown first: sent only when the user says so.
        m_pending_picture->show_picture(picture);
        update_send_button();
        m_input->setFocus();
        return;
    }
    // Shown where the user is looking; the picture stays on the clipboard.
    QToolTip::showText(m_input->mapToGlobal(QPoint(8, 0)), PICTURES_NOT_YET_TEXT, m_input, m_input->rect(),
                       NOTICE_MS);
}

bool ChatComposer::has_text() const {
    return !m_input->toPlainText().trimmed().isEmpty();
}

// Emits on each change of the text, not only when the answer flips, so receivers can get the same
// value repeatedly. Text of spaces alone counts as not typing.
void ChatComposer::on_text_changed() {
    update_send_button();
    emit typing_changed(has_text());
}

void ChatComposer::update_send_button() {
    m_send_button->setEnabled(m_sending_enabled && (has_text() || !m_pending_picture->picture().isNull()));
}

// Keeps the typed text and the waiting picture, so both can still be sent once sending is back on.
void ChatComposer::set_sending_enabled(bool enabled) {
    m_sending_enabled = enabled;
    m_input->setEnabled(enabled);
    m_input->setPlaceholderText(enabled ? ENABLED_PLACEHOLDER : DISABLED_PLACEHOLDER);
    update_send_button();
}

// Returns whether a picture was waiting. It does not check the sending flag, so callers must do so
// first.
bool ChatComposer::send_pending_picture() {
    const QImage picture = m_pending_picture->picture();
    if (picture.isNull())
        return false;
    // The bar is emptied before the signal, so a slot that calls back into the composer cannot
    // send the same picture twice. The local copy keeps the image alive.
    m_pending_picture->clear();
    update_send_button();
    emit image_pasted(picture);
    return true;
}

void ChatComposer::submit() {
    // Enter in the input arrives here without passing through the send button, so the button's
    // disabled state alone would not stop it.
    if (!m_sending_enabled)
        return;
    // The picture goes first and does not depend on the text: with a picture and a blank input,
    // only image_pasted() is emitted.
    send_pending_picture();
    const QString text = m_input->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    // Clearing fires textChanged, so typing_changed(false) goes out before text_submitted().
    m_input->clear();
    emit text_submitted(text);
}

void ChatComposer::show_reference(const QString &text) {
    m_reference_label->setText(text);
    m_reference_bar->show();
    m_input->setFocus();
}

// Emits nothing, so the owner can call it in answer to reference_cleared() without a loop.
void ChatComposer::hide_reference() {
    m_reference_label->clear();
    m_reference_bar->hide();
}

bool ChatComposer::reference_visible() const {
    return !m_reference_bar->isHidden();
}
QString ChatComposer::reference_text() const {
    return m_reference_label->text();
}

// Adds an upload row and shows the area for it. The caller gets the row to drive; the area is its
// parent.
InlineTransferRow *ChatComposer::add_transfer_row() {
    auto *row = new InlineTransferRow(m_transfer_area);
    m_transfer_layout->addWidget(row);
    m_transfer_area->show();
    connect(row, &InlineTransferRow::settled, this, [this, row] {
        // Taken out before counting, so the last row to settle brings the count to 0 and hides the
        // area. removeWidget() does not delete the row.
        m_transfer_layout->removeWidget(row);
        if (transfer_row_count() == 0)
            m_transfer_area->hide();
    });
    return row;
}

// The layout holds nothing but transfer rows, so its item count is the number of rows not yet
// settled.
int ChatComposer::transfer_row_count() const {
    return m_transfer_layout->count();
}

} // namespace lintor
