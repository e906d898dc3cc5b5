/*
 * Turns mouse events on a centred label into two signals and leaves the reaction to whoever
 * connects them.
 */
#include "pet/unread_badge.h"

#include "pet/pet_texts.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

namespace lintor {

UnreadBadge::UnreadBadge(QWidget *parent) : QLabel(parent) {
    setObjectName(QStringLiteral("unreadBadge"));
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setToolTip(pet_texts::UNREAD_TOOLTIP);
}

void UnreadBadge::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        emit clicked();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void UnreadBadge::contextMenuEvent(QContextMenuEvent *event) {
    // The position is in screen coordinates, so a receiver can open a menu there without knowing
    // where the badge sits.
    emit context_menu_requested(event->globalPos());
    event->accept();
}

} // namespace lintor
