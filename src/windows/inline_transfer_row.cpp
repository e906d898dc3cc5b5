/*
 * A row of widgets that doubles as its own state: value and text are read back from the bar and
 * the label, and the retry button's hidden flag tells a failed transfer from a running one.
 * set_progress and set_failed move between those two states as often as needed, while settle ends
 * the row once.
 */
#include "windows/inline_transfer_row.h"

#include "widgets/kezu_icon.h"
#include "windows/chat_tool_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

namespace lintor {

InlineTransferRow::InlineTransferRow(QWidget *parent) : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 4, 2, 4);
    m_label = new QLabel(QStringLiteral("正在处理图片…"), this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("chatTransferProgress"));
    m_bar->setFixedSize(88, 8);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_retry =
        make_chat_tool_button(kezu_icon(QStringLiteral("refresh-cw")), QStringLiteral("重试发送"), this);
    m_retry->hide();
    m_cancel = make_chat_tool_button(kezu_icon(QStringLiteral("x")), QStringLiteral("取消发送"), this);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_bar);
    layout->addWidget(m_retry);
    layout->addWidget(m_cancel);
    connect(m_retry, &QToolButton::clicked, this, &InlineTransferRow::retry_requested);
    connect(m_cancel, &QToolButton::clicked, this, &InlineTransferRow::cancel_requested);
}

QString InlineTransferRow::text() const {
    return m_label->text();
}
int InlineTransferRow::value() const {
    return m_bar->value();
}
// isHidden reads the button's own flag, so the answer holds even while the row or its window is
// not on screen.
bool InlineTransferRow::retry_visible() const {
    return !m_retry->isHidden();
}

void InlineTransferRow::set_progress(int value, const QString &text) {
    // QProgressBar ignores a value outside its range, so 130 is clamped to 100 instead of leaving
    // the old value standing.
    m_bar->setValue(std::clamp(value, 0, 100));
    m_label->setText(text);
    m_retry->hide();
}

void InlineTransferRow::set_failed(const QString &text) {
    m_label->setText(text);
    m_retry->show();
}

void InlineTransferRow::settle() {
    if (m_settled)
        return;
    // Set before the signal, so a slot that calls settle again returns at once and settled is
    // emitted a single time.
    m_settled = true;
    hide();
    emit settled();
    // Deferred deletion keeps the row alive while a click handler or a slot of settled is still
    // running.
    deleteLater();
}

} // namespace lintor
