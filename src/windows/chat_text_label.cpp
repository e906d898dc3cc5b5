#include "windows/chat_text_label.h"

#include "common/bidi_text.h"

#include "widgets/kezu_context_menu.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>

#include <cmath>

namespace lintor {

ChatTextLabel::ChatTextLabel(const QString &text, QWidget *parent) : QLabel(parent), m_source(text) {
    setTextFormat(Qt::PlainText);
    setText(isolated_text(text));
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

int ChatTextLabel::natural_width() const {
    return natural_width_of(text(), font());
}

int ChatTextLabel::natural_width_of(const QString &text, const QFont &font) {
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const auto &line : QStringView(text).split(QChar('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
    return int(std::ceil(widest));
}

QSize ChatTextLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int lines = int(text().count(QChar('\n'))) + 1;
    return QSize(natural_width() + margins.left() + margins.right(),
                 lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom());
}

QSize ChatTextLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right(),
                 fontMetrics().lineSpacing() + margins.top() + margins.bottom());
}

QString ChatTextLabel::copy_text() const {
    return hasSelectedText() ? selectedText() : m_source;
}

std::unique_ptr<QMenu> ChatTextLabel::context_menu() {
    auto menu = std::make_unique<KezuContextMenu>(this);
    const QString copied = copy_text();
    menu->addAction(kezu_icon(FluentIcon::COPY), QStringLiteral("复制"),
                    [copied] { QGuiApplication::clipboard()->setText(copied); });
    return menu;
}

void ChatTextLabel::contextMenuEvent(QContextMenuEvent *event) {
    context_menu()->exec(event->globalPos());
    event->accept();
}

void ChatTextLabel::mouseDoubleClickEvent(QMouseEvent *event) {
    QLabel::mouseDoubleClickEvent(event);
    event->ignore();
}

} // namespace lintor
