#pragma once

#include "pet/drop_payload.h"

#include <QWidget>

namespace lintor {

// A transparent layer over the whole pet that takes its pointer and drag-and-drop input, so the
// pet's children need no input handling of their own. It reports the left button, context-menu
// requests and recognised drags as signals and decides nothing else.
//
// Signals:
// - pressed(global), moved(global), released(): the left button.
// - context_menu_requested(global).
// - drag_caught(): a drag carrying something sendable entered while drops are accepted.
// - drag_left(): a drag left again, or was dropped without anything sendable.
// - dropped(payload): a drop with something sendable while drops are accepted.
// - drop_refused(): a drag entered or dropped while drops are not accepted.
class PetInteractionSurface : public QWidget {
    Q_OBJECT

public:
    explicit PetInteractionSurface(QWidget *parent);

    // Open hand while the pet can be dragged, the arrow while its position is locked.
    void set_position_locked(bool locked);
    // Only a paired pet takes drops.
    void set_drops_accepted(bool accepted);

signals:
    void pressed(const QPoint &global_position);
    void moved(const QPoint &global_position);
    void released();
    void context_menu_requested(const QPoint &global_position);
    void drag_caught();
    void drag_left();
    void dropped(const DropPayload &payload);
    void drop_refused();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void update_cursor();

    bool m_position_locked = false;
    bool m_drops_accepted = true;
};

} // namespace lintor
