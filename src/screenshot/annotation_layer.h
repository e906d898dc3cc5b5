#pragma once

#include "screenshot/annotation.h"
#include "screenshot/annotation_tool.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QUndoStack>

class QPainter;

namespace lintor {

// The finished annotations of one screenshot and their history. Every finished change (a stroke,
// a placed, moved, resized or deleted sticker) is one command on the undo stack, so undo and redo
// step through exactly what the user did. A sticker being dragged changes in place (`set_live`)
// and becomes one command when the drag ends (`commit`).
//
// Signals: `changed(area)` after every change, with the overlay area to repaint (a null rectangle
// for all of it).
class AnnotationLayer : public QObject {
    Q_OBJECT

public:
    explicit AnnotationLayer(QObject *parent = nullptr);

    const QList<Annotation> &annotations() const { return m_annotations; }
    QUndoStack &history() { return m_history; }
    const QUndoStack &history() const { return m_history; }

    void append(const Annotation &annotation);
    // Replaces item `index` without a history entry; the drag's end commits it.
    void set_live(int index, const Annotation &annotation);
    // Records the change from `before` to the current list as one step, unless nothing changed.
    void commit(const QList<Annotation> &before);
    void remove(int index);
    // Empties the list and forgets the history (the selection was reset).
    void clear();
    // Used by the undo commands.
    void restore(const QList<Annotation> &annotations);

    // The clean snapshot the mosaic pixelates; the overlay sets it once.
    void set_snapshot(const QImage &snapshot) { m_snapshot = snapshot; }
    // Paints the list, then `draft`, as they look inside `selection`.
    void paint(QPainter &painter, const QRect &selection, const QHash<QString, QImage> &stickers,
               const Annotation *draft = nullptr, const QRect &exposed = {});

signals:
    void changed(const QRect &area);

private:
    const QImage *pixelated_for(const QRect &selection);
    void push(const QList<Annotation> &before, const QList<Annotation> &after, const QRect &area);

    QList<Annotation> m_annotations;
    QUndoStack m_history;
    QImage m_snapshot;
    QImage m_pixelated;
    QRect m_pixelated_selection;
};

} // namespace lintor
