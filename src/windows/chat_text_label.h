#pragma once

#include "common/web_links.h"

#include <QLabel>

#include <memory>

class QMenu;

namespace lintor {

// The text of a message: plain text, word-wrapping, selectable with the mouse, with a "复制"
// context menu. Double-clicks select as usual and still reach the row, which retries a failed
// message on them. The http(s) addresses in it are links, underlined while the pointer is on them;
// a click reports link_opened(url) and opens nothing itself, so the program's one way of opening
// addresses is the only one.
class ChatTextLabel : public QLabel {
    Q_OBJECT

public:
    // Links on the partner's bubble; the own red bubble takes set_link_colour().
    static inline const QString LINK_COLOUR = QStringLiteral("#C7362F");

    explicit ChatTextLabel(const QString &text, QWidget *parent = nullptr);

    const QList<WebLink> &links() const { return m_links; }
    void set_link_colour(const QString &colour);

    // The menu a right click opens; exposed so its entries can be checked.
    std::unique_ptr<QMenu> context_menu();

    // The selection if there is one, otherwise the whole text.
    QString copy_text() const;

    // What the label reads as, the text with its direction controls isolated.
    const QString &shown_text() const { return m_shown; }

    // Width of the widest line, unwrapped, in the label's font (rounded up).
    int natural_width() const;
    // The same measure for any text in `font`; link bubbles are sized by it too.
    static int natural_width_of(const QString &text, const QFont &font);

    // The bubble around the label fixes its width and asks heightForWidth() for the height, so
    // the hints need no text layout of their own; a word-wrapping QLabel would lay its text out
    // several times to find them, which is most of the cost of opening a long conversation.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void link_opened(const QString &url);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void show_links();

    QString m_source; // as received, for copying
    QString m_shown;
    QList<WebLink> m_links;
    QString m_link_colour = LINK_COLOUR;
    QString m_hovered_url;
};

} // namespace lintor
