#include "pet/pet_interaction_surface.h"

#include "pet/pet_window.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMouseEvent>

namespace lintor {

PetInteractionSurface::PetInteractionSurface(PetWindow &pet) : QWidget(&pet), m_pet(pet) {
    setObjectName(QStringLiteral("petInteractionSurface"));
    setAcceptDrops(true);
    setAttribute(Qt::WA_NoSystemBackground);
    update_cursor();
}

void PetInteractionSurface::update_cursor() {
    setCursor(m_pet.placement().position_locked() ? Qt::ArrowCursor : Qt::OpenHandCursor);
}

void PetInteractionSurface::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (!m_pet.placement().position_locked())
        setCursor(Qt::ClosedHandCursor);
    m_pet.placement().begin_pointer_interaction(event->globalPosition().toPoint());
    event->accept();
}

void PetInteractionSurface::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    m_pet.placement().continue_pointer_interaction(event->globalPosition().toPoint());
    event->accept();
}

void PetInteractionSurface::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    update_cursor();
    m_pet.placement().end_pointer_interaction();
    event->accept();
}

void PetInteractionSurface::contextMenuEvent(QContextMenuEvent *event) {
    m_pet.show_context_menu(event->globalPos());
    event->accept();
}

void PetInteractionSurface::dragEnterEvent(QDragEnterEvent *event) {
    if (!m_pet.profile().paired()) {
        event->ignore();
        m_pet.show_pairing_hint();
        return;
    }
    if (PetWindow::dragged_payload(event->mimeData())) {
        event->acceptProposedAction();
        m_pet.begin_image_catch();
        return;
    }
    event->ignore();
}

void PetInteractionSurface::dragMoveEvent(QDragMoveEvent *event) {
    if (m_pet.profile().paired() && PetWindow::dragged_payload(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PetInteractionSurface::dragLeaveEvent(QDragLeaveEvent *event) {
    m_pet.cancel_image_catch();
    event->accept();
}

void PetInteractionSurface::dropEvent(QDropEvent *event) {
    if (!m_pet.profile().paired()) {
        event->ignore();
        m_pet.show_pairing_hint();
        return;
    }
    const std::optional<DropPayload> payload = PetWindow::dragged_payload(event->mimeData());
    if (!payload) {
        m_pet.cancel_image_catch();
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_pet.commit_drop(*payload);
}

} // namespace lintor
