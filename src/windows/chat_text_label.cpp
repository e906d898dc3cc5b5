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

ChatTextLabel::ChatTextLabel(const QString &text, QWidget *parent)
    : QLabel(parent), m_source(text), m_shown(isolated_text(text)), m_links(find_web_links(m_shown)) {
    setWordWrap(true);
    if (m_links.isEmpty()) {
        setTextFormat(Qt::PlainText);
        setText(m_shown);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        return;
    }
    setTextFormat(Qt::RichText);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    show_links();
    connect(this, &QLabel::linkActivated, this, &ChatTextLabel::link_opened);
    connect(this, &QLabel::linkHovered, this, [this](const QString &url) {
        // Rich text knows no hover style: the text is set anew with the link underlined. Not while
        // a button is down, as that would drop the selection being dragged.
        if (url == m_hovered_url || QGuiApplication::mouseButtons() != Qt::NoButton)
            return;
        m_hovered_url = url;
        show_links();
    });
}

void ChatTextLabel::set_link_colour(const QString &colour) {
    m_link_colour = colour;
    if (!m_links.isEmpty())
        show_links();
}

void ChatTextLabel::show_links() {
    setText(linked_html(m_shown, m_links, m_link_colour, m_hovered_url));
}

int ChatTextLabel::natural_width() const {
    return natural_width_of(m_shown, font());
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
    const int lines = int(m_shown.count(QChar('\n'))) + 1;
    return QSize(natural_width() + margins.left() + margins.right(),
                 lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom());
}

QSize ChatTextLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    // The text's width is left out, so a layout may make the label narrower than its longest line.
    return QSize(margins.left() + margins.right(),
                 fontMetrics().lineSpacing() + margins.top() + margins.bottom());
}

QString ChatTextLabel::copy_text() const {
    // Rich text keeps runs of spaces as no-break spaces; what was written had plain ones.
    return hasSelectedText() ? selectedText().replace(QChar::Nbsp, QChar(' ')) : m_source;
}

std::unique_ptr<QMenu> ChatTextLabel::context_menu() {
    auto menu = std::make_unique<KezuContextMenu>(this);
    const QString copied = copy_text();
    menu->addAction(kezu_icon(FluentIcon::COPY), QStringLiteral("复制"),
                    [copied] { QGuiApplication::clipboard()->setText(copied); });
    return menu;
}

void ChatTextLabel::contextMenuEvent(QContextMenuEvent *event) {
    // exec() returns after the menu closes, so the temporary that owns the menu lives long enough;
    // popup() would return at once and destroy it.
    context_menu()->exec(event->globalPos());
    event->accept();
}

void ChatTextLabel::mouseDoubleClickEvent(QMouseEvent *event) {
    QLabel::mouseDoubleClickEvent(event);
    event->ignore();
}

} // namespace lintor
