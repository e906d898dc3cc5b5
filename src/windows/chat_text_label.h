#pragma once

#include <QLabel>

#include <memory>

class QMenu;

namespace lintor {

// The text of a message: plain text, word-wrapping, selectable with the mouse, with a "复制"
// context menu. Double-clicks select as usual and still reach the row, which retries a failed
// message on them.
class ChatTextLabel : public QLabel {
    Q_OBJECT

public:
    explicit ChatTextLabel(const QString &text, QWidget *parent = nullptr);

    // The menu a right click opens; exposed so its entries can be checked.
    std::unique_ptr<QMenu> context_menu();

    // The selection if there is one, otherwise the whole text.
    QString copy_text() const;

    // Width of the widest line, unwrapped, in the label's font (rounded up).
    int natural_width() const;
    // The same measure for any text in `font`; link bubbles are sized by it too.
    static int natural_width_of(const QString &text, const QFont &font);

    // The bubble around the label fixes its width and asks heightForWidth() for the height, so
    // the hints need no text layout of their own; a word-wrapping QLabel would lay its text out
    // several times to find them, which is most of the cost of opening a long conversation.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QString m_source; // as received, for copying
};

} // namespace lintor
