#pragma once

#include "widgets/kezu_icon.h"

#include <QLabel>

#include <memory>

class QMenu;

namespace lintor {

// A file in a message bubble: a paperclip link with the file's name over its size. Opening,
// the folder and save actions, and quoting leave as signals carrying the message content.
class ChatFileLabel : public QLabel {
    Q_OBJECT

public:
    ChatFileLabel(const QString &content, const QString &name, const QString &size_text,
                  QWidget *parent = nullptr);

    const QString &content() const { return m_content; }

    // Draws the link in `colour` (an HTML colour) instead of the palette's link colour, and the
    // paperclip in `icon_tone`.
    void set_link_colour(const QString &colour, IconTone icon_tone = IconTone::ink);

    static constexpr int ICON_SIZE = 16;
    // The paperclip before the name, as rich text.
    static QString paperclip_html(IconTone tone);

    // The menu a right click opens; exposed so its entries can be checked.
    std::unique_ptr<QMenu> context_menu();

signals:
    void open_requested(const QString &content);
    void action_requested(const QString &content, const QString &action);
    void reference_requested();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void show_link(const QString &colour, IconTone icon_tone);

    QString m_content;
    QString m_name;
    QString m_size_text;
};

} // namespace lintor
