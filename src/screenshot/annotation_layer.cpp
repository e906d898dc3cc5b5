/*
 * Owns the list of annotations, its undo history and the painting of both finished items and the
 * draft. Edits change the list first and then push a command with the lists before and after; undo
 * and redo come back through restore. Live edits bypass the history until commit records them as
 * one step. Each change is announced through changed, with the affected area where it is known and
 * an empty rectangle otherwise.
 */
#include "screenshot/annotation_layer.h"

#include "screenshot/annotation_command.h"
#include "screenshot/mosaic_tool.h"

#include <QPainter>

namespace lintor {

namespace {

// Lets paint skip the pixelation when nothing would use it.
bool needs_mosaic(const QList<Annotation> &annotations, const Annotation *draft) {
    if (draft && draft->kind == AnnotationKind::mosaic)
        return true;
    for (const Annotation &annotation : annotations) {
        if (annotation.kind == AnnotationKind::mosaic)
            return true;
    }
    return false;
}

} // namespace

AnnotationLayer::AnnotationLayer(QObject *parent) : QObject(parent) {}

// The list must already equal `after` when this is called; restore then returns early and the
// signal is sent once, with the precise area.
void AnnotationLayer::push(const QList<Annotation> &before, const QList<Annotation> &after,
                           const QRect &area) {
    // The command's first redo installs `after`, which the list already is: only the repaint.
    m_history.push(new AnnotationCommand(*this, before, after));
    emit changed(area);
}

void AnnotationLayer::append(const Annotation &annotation) {
    const QList<Annotation> before = m_annotations;
    m_annotations.append(annotation);
    push(before, m_annotations, annotation_tool(annotation.kind).bounds(annotation));
}

// Replaces an item without a history entry, as during a drag. The caller keeps the list from
// before the first such change and passes it to commit.
void AnnotationLayer::set_live(int index, const Annotation &annotation) {
    if (index < 0 || index >= m_annotations.size())
        return;
    // The old bounds are included so that the item's previous position is repainted too.
    const QRect area = annotation_tool(m_annotations[index].kind)
                           .bounds(m_annotations[index])
                           .united(annotation_tool(annotation.kind).bounds(annotation));
    m_annotations[index] = annotation;
    emit changed(area);
}

void AnnotationLayer::commit(const QList<Annotation> &before) {
    // A drag that ends where it began leaves no empty undo step.
    if (before == m_annotations)
        return;
    push(before, m_annotations, {});
}

void AnnotationLayer::remove(int index) {
    if (index < 0 || index >= m_annotations.size())
        return;
    const QList<Annotation> before = m_annotations;
    const QRect area = annotation_tool(m_annotations[index].kind).bounds(m_annotations[index]);
    m_annotations.removeAt(index);
    push(before, m_annotations, area);
}

void AnnotationLayer::clear() {
    // Clearing the stack discards the commands without running them, so the list has to be emptied
    // separately.
    m_history.clear();
    m_annotations.clear();
    emit changed({});
}

void AnnotationLayer::restore(const QList<Annotation> &annotations) {
    if (annotations == m_annotations)
        return;
    m_annotations = annotations;
    // Two whole lists may differ anywhere, so no area is given.
    emit changed({});
}

// The returned pointer refers to the member cache, whose content is replaced when a different
// selection is asked for. The cache is compared by selection alone, not by snapshot.
const QImage *AnnotationLayer::pixelated_for(const QRect &selection) {
    if (m_snapshot.isNull() || selection.isEmpty())
        return nullptr;
    // The selection does not change while annotations exist (moving it keeps its place on the
    // snapshot only between strokes), so one pixelation serves every frame of a stroke.
    if (m_pixelated.isNull() || m_pixelated_selection != selection) {
        m_pixelated = MosaicTool::pixelate(m_snapshot.copy(selection));
        m_pixelated_selection = selection;
    }
    return &m_pixelated;
}

void AnnotationLayer::paint(QPainter &painter, const QRect &selection, const QHash<QString, QImage> &stickers,
                            const Annotation *draft, const QRect &exposed) {
    if (m_annotations.isEmpty() && !draft)
        return;
    AnnotationPaintContext context;
    context.selection = selection;
    context.stickers = &stickers;
    context.exposed = exposed;
    if (needs_mosaic(m_annotations, draft))
        context.pixelated = pixelated_for(selection);
    // Paired with the restore below, so the antialiasing hint does not leak to the caller's
    // painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Annotation &annotation : m_annotations) {
        // A null exposed rectangle means that no area was given, and nothing is skipped.
        if (exposed.isNull() || exposed.intersects(annotation_tool(annotation.kind).bounds(annotation)))
            paint_annotation(painter, annotation, context);
    }
    // Painted last, so the unfinished item lies on top, and without the exposure test.
    if (draft)
        paint_annotation(painter, *draft, context);
    painter.restore();
}

} // namespace lintor
