/*
 * Turns Qt's pointer and drag events into signals, filtered by two flags: the position lock, which
 * affects just the cursor here, and whether drops are accepted. A left press, its moves and its
 * release are reported even while locked, so the receiver decides between a click and a drag.
 * Drags are checked on entry, on each move and again on the drop.
 */
#include "pet/pet_interaction_surface.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMouseEvent>

namespace lintor {

PetInteractionSurface::PetInteractionSurface(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("petInteractionSurface"));
    // Stays on even while drops are not accepted: without it Qt would deliver no drag events, and
    // drop_refused could not be emitted.
    setAcceptDrops(true);
    setAttribute(Qt::WA_NoSystemBackground);
    update_cursor();
}

void PetInteractionSurface::set_position_locked(bool locked) {
    m_position_locked = locked;
    update_cursor();
}

void PetInteractionSurface::set_drops_accepted(bool accepted) {
    m_drops_accepted = accepted;
}

void PetInteractionSurface::update_cursor() {
    setCursor(m_position_locked ? Qt::ArrowCursor : Qt::OpenHandCursor);
}

void PetInteractionSurface::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (!m_position_locked)
        setCursor(Qt::ClosedHandCursor);
    emit pressed(event->globalPosition().toPoint());
    event->accept();
}

void PetInteractionSurface::mouseMoveEvent(QMouseEvent *event) {
    // For move events button() is NoButton; the held buttons are in buttons().
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    emit moved(event->globalPosition().toPoint());
    event->accept();
}

void PetInteractionSurface::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Replaces the closed hand of the press, following the lock as it stands at release.
    update_cursor();
    emit released();
    event->accept();
}

void PetInteractionSurface::contextMenuEvent(QContextMenuEvent *event) {
    emit context_menu_requested(event->globalPos());
    event->accept();
}

void PetInteractionSurface::dragEnterEvent(QDragEnterEvent *event) {
    if (!m_drops_accepted) {
        event->ignore();
        emit drop_refused();
        return;
    }
    if (dragged_payload(event->mimeData())) {
        event->acceptProposedAction();
        emit drag_caught();
        return;
    }
    event->ignore();
}

void PetInteractionSurface::dragMoveEvent(QDragMoveEvent *event) {
    if (m_drops_accepted && dragged_payload(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PetInteractionSurface::dragLeaveEvent(QDragLeaveEvent *event) {
    emit drag_left();
    event->accept();
}

void PetInteractionSurface::dropEvent(QDropEvent *event) {
    if (!m_drops_accepted) {
        event->ignore();
        emit drop_refused();
        return;
    }
    const std::optional<DropPayload> payload = dragged_payload(event->mimeData());
    if (!payload) {
        // Qt sends no leave event after a drop, so the end of the drag is reported here.
        emit drag_left();
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit dropped(*payload);
}

} // namespace lintor
