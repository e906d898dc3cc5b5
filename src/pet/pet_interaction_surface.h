#pragma once

#include <QWidget>

namespace lintor {

class PetWindow;

// A transparent layer over the whole pet that takes its pointer and drag-and-drop input. It
// keeps the pet's children free of input handling: presses become drags or clicks of the
// pet, and drags are recognised and handed to the pet, which decides whether to catch them.
class PetInteractionSurface : public QWidget {
    Q_OBJECT

public:
    explicit PetInteractionSurface(PetWindow &pet);

    // Open hand while the pet can be dragged, the arrow while its position is locked.
    void update_cursor();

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
    PetWindow &m_pet;
};

} // namespace lintor
