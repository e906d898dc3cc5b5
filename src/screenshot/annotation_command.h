#pragma once

#include "screenshot/annotation.h"

#include <QList>
#include <QRect>
#include <QUndoCommand>

namespace lintor {

class AnnotationLayer;

// One finished change of the annotation list, kept as the whole list before and after (the
// points, colours and corners copied, so later edits cannot reach back into the history).
class AnnotationCommand : public QUndoCommand {
public:
    AnnotationCommand(AnnotationLayer &layer, QList<Annotation> before, QList<Annotation> after);

    void undo() override;
    void redo() override;

private:
    AnnotationLayer &m_layer;
    QList<Annotation> m_before;
    QList<Annotation> m_after;
};

} // namespace lintor
