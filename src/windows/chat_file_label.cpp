/*
 * Shows a file as rich text and turns the user's actions on it into signals. The constructor and
 * set_link_colour both go through show_link, which rebuilds the whole markup, paperclip included,
 * from the stored name and size. The link's target is only a marker: activating it emits the
 * stored message content, and opening or saving is left to whoever receives the signals.
 */
#include "windows/chat_file_label.h"

#include "common/bidi_text.h"
#include "widgets/kezu_context_menu.h"
#include "windows/chat_texts.h"

#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>

namespace lintor {

ChatFileLabel::ChatFileLabel(const QString &content, const QString &name, const QString &size_text,
                             QWidget *parent)
    : QLabel(parent), m_content(content), m_name(name), m_size_text(size_text) {
    setObjectName(QStringLiteral("messageText"));
    setTextFormat(Qt::RichText);
    show_link({}, IconTone::ink);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // QLabel emits linkActivated only while it does not open links itself, and "open" is no
    // address it could open.
    setOpenExternalLinks(false);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QLabel::linkActivated, this, [this] { emit open_requested(m_content); });
}

void ChatFileLabel::set_link_colour(const QString &colour, IconTone icon_tone) {
    show_link(colour, icon_tone);
}

QString ChatFileLabel::paperclip_html(IconTone tone) {
    // The paperclip glyph is a colour emoji, which no style can lighten and which all but
    // vanished on the red own bubble; the icon set's paperclip takes the bubble's tone. Drawn at
    // twice its size so it stays sharp on a high-density screen.
    const QPixmap pixmap =
        kezu_icon(QStringLiteral("paperclip"), tone).pixmap(QSize(2 * ICON_SIZE, 2 * ICON_SIZE));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pixmap.save(&buffer, "PNG");
    // The PNG travels inside the markup, so the label needs no image file. One ICON_SIZE argument
    // fills both %2 places, and base64 text has no percent sign that the second arg() could
    // mistake for a placeholder.
    return QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%2\" "
                          "style=\"vertical-align: middle;\">")
        .arg(QString::fromLatin1(png.toBase64()))
        .arg(ICON_SIZE);
}

void ChatFileLabel::show_link(const QString &colour, IconTone icon_tone) {
    const QString style =
        colour.isEmpty() ? QString() : QStringLiteral(" style=\"color: %1;\"").arg(colour.toHtmlEscaped());
    // The four values go in through a single arg() call, so a file name such as "50%1.pdf" is not
    // searched for placeholders. Names are escaped last, which makes "<" or "&" in them show as
    // plain characters.
    setText(QStringLiteral("<a href=\"open\"%1>%2 %3</a><br><small>%4</small>")
                .arg(style, paperclip_html(icon_tone),
                     isolated_text(visible_file_name(m_name)).toHtmlEscaped(),
                     isolated_text(m_size_text).toHtmlEscaped()));
}

std::unique_ptr<QMenu> ChatFileLabel::context_menu() {
    auto menu = std::make_unique<KezuContextMenu>(this);
    menu->addAction(kezu_icon(QStringLiteral("paperclip")), QStringLiteral("打开所在文件夹"), this,
                    [this] { emit action_requested(m_content, QStringLiteral("folder")); });
    menu->addAction(kezu_icon(QStringLiteral("download")), QStringLiteral("另存为…"), this,
                    [this] { emit action_requested(m_content, QStringLiteral("save")); });
    // Taken from the content, not from m_name, and captured by value so the copy action needs
    // nothing from the label.
    const QString name = file_display_name(m_content);
    menu->addAction(kezu_icon(FluentIcon::COPY), QStringLiteral("复制文件名"),
                    [name] { QGuiApplication::clipboard()->setText(name); });
    menu->addAction(kezu_icon(QStringLiteral("message-circle")), QStringLiteral("引用"), this,
                    [this] { emit reference_requested(); });
    return menu;
}

void ChatFileLabel::contextMenuEvent(QContextMenuEvent *event) {
    // exec() blocks until the menu closes; the temporary pointer owns the menu until that
    // statement ends.
    context_menu()->exec(event->globalPos());
    event->accept();
}

} // namespace lintor
