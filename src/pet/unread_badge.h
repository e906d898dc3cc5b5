#pragma once

#include <QLabel>

namespace lintor {

// The red count on the pet. A left click opens the chat; a right click asks for the pet's
// context menu, so the badge never swallows the menu the rest of the pet offers.
class UnreadBadge : public QLabel {
    Q_OBJECT

public:
    explicit UnreadBadge(QWidget *parent = nullptr);

signals:
    void clicked();
    void context_menu_requested(const QPoint &global_position);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};

} // namespace lintor
