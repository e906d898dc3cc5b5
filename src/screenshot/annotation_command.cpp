/*
 * Undo and redo each hand a whole list to the layer's restore, which pushes no command, so
 * stepping through the history adds no entries to it.
 */
#include "screenshot/annotation_command.h"

#include "screenshot/annotation_layer.h"

#include <utility>

namespace lintor {

AnnotationCommand::AnnotationCommand(AnnotationLayer &layer, QList<Annotation> before,
                                     QList<Annotation> after)
    : m_layer(layer), m_before(std::move(before)), m_after(std::move(after)) {}

void AnnotationCommand::undo() {
    m_layer.restore(m_before);
}

void AnnotationCommand::redo() {
    m_layer.restore(m_after);
}

} // namespace lintor
