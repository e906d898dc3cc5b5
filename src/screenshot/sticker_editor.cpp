/*
 * Turns presses, drags and wheel steps into changes of sticker annotations in the shared layer. A
 * press picks a sticker and records its rectangle and the whole annotation list; drag then
 * recomputes the rectangle from that record and writes it live, and release or end_drag commits
 * the recorded list as the state before. The selection is an index into the layer's list, so it is
 * checked again before it is used to read a sticker.
 */
#include "screenshot/sticker_editor.h"

#include "screenshot/annotation_layer.h"
#include "screenshot/sticker_geometry.h"

namespace lintor {

// The layer's list can change while a sticker is selected, so a stored index may point past the
// end or at another kind of annotation. The -1 of no selection fails the first test.
bool StickerEditor::valid(int index) const {
    return index >= 0 && index < m_layer.annotations().size() &&
           m_layer.annotations()[index].kind == AnnotationKind::sticker;
}

std::optional<QRect> StickerEditor::selected_rect() const {
    if (!valid(m_selected))
        return std::nullopt;
    return m_layer.annotations()[m_selected].rect();
}

QRect StickerEditor::place(const QString &id, const QSize &picture, const QRect &selection) {
    const QRect rect = initial_sticker_rect(picture, selection);
    // Without room the old selection stays as it was, since deselect has not run yet.
    if (rect.isEmpty())
        return {};
    const QRect repaint = deselect();
    Annotation sticker;
    sticker.kind = AnnotationKind::sticker;
    sticker.start = rect.topLeft();
    sticker.end = rect.bottomRight();
    sticker.sticker_id = id;
    m_layer.append(sticker);
    // Selects the sticker just appended, which is the last in the list.
    m_selected = int(m_layer.annotations().size()) - 1;
    return repaint.united(frame_area(rect));
}

QRect StickerEditor::deselect() {
    // The rectangle is read before the index is cleared, because the old frame must still be
    // repainted.
    const std::optional<QRect> rect = selected_rect();
    m_selected = -1;
    return rect ? frame_area(*rect) : QRect();
}

bool StickerEditor::press(const QPoint &point, QRect *repaint) {
    const std::optional<QRect> selected = selected_rect();
    // The corner is tested before any body, so it can be grabbed from slightly outside the sticker
    // or where another sticker covers it.
    if (selected && near_resize_corner(*selected, point)) {
        *repaint = begin(m_selected, point, Drag::resize);
        return true;
    }
    const QList<Annotation> &items = m_layer.annotations();
    // Runs from the end because later annotations count as lying on top.
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        if (items[i].kind == AnnotationKind::sticker && items[i].rect().contains(point)) {
            *repaint = begin(i, point, Drag::move);
            return true;
        }
    }
    *repaint = deselect();
    return false;
}

QRect StickerEditor::begin(int index, const QPoint &point, Drag mode) {
    QRect repaint = m_selected != index ? deselect() : QRect();
    m_selected = index;
    m_drag = mode;
    m_origin = point;
    m_start = m_layer.annotations()[index].rect();
    // Keeps the full list from before the drag, which end_drag hands to commit as the undo state.
    m_before = m_layer.annotations();
    return repaint.united(frame_area(m_start));
}

QRect StickerEditor::drag(const QPoint &point, const QRect &selection) {
    if (!dragging() || !valid(m_selected))
        return {};
    // Works from the rectangle at the press, not the last one drawn, so rounding and clamping do
    // not add up over many pointer moves.
    const QRect rect = m_drag == Drag::move ? moved_sticker(m_start, point - m_origin, selection)
                                            : resized_sticker(m_start, point, selection);
    Annotation sticker = m_layer.annotations()[m_selected];
    const QRect before = sticker.rect();
    sticker.start = rect.topLeft();
    sticker.end = rect.bottomRight();
    m_layer.set_live(m_selected, sticker);
    // Covers both the old and the new frame, so no trace of the old one is left.
    return frame_area(before.united(rect));
}

QRect StickerEditor::release(const QPoint &point, const QRect &selection) {
    // The release point counts as a last drag step before the commit.
    const QRect repaint = drag(point, selection);
    end_drag();
    return repaint;
}

void StickerEditor::end_drag() {
    // Outside a drag m_before holds no valid earlier state, so nothing may be committed.
    if (!dragging())
        return;
    m_drag = Drag::none;
    // A click that moved nothing makes no undo step.
    m_layer.commit(m_before);
    m_before.clear();
}

bool StickerEditor::wheel(const QPoint &point, int delta, const QRect &selection) {
    const std::optional<QRect> selected = selected_rect();
    // A wheel step during a drag is refused, since it would commit in the middle of the change
    // that m_before covers.
    if (!selected || !selected->contains(point) || delta == 0 || dragging())
        return false;
    const QList<Annotation> before = m_layer.annotations();
    Annotation sticker = before[m_selected];
    const QRect rect = wheel_resized_sticker(*selected, delta, selection);
    sticker.start = rect.topLeft();
    sticker.end = rect.bottomRight();
    m_layer.set_live(m_selected, sticker);
    m_layer.commit(before);
    return true;
}

QRect StickerEditor::remove_selected() {
    // Copied first, because deselect sets m_selected to -1 before the removal needs it.
    const int index = m_selected;
    if (!valid(index))
        return {};
    m_drag = Drag::none;
    const QRect repaint = deselect();
    m_layer.remove(index);
    return repaint;
}

std::optional<Qt::CursorShape> StickerEditor::cursor_at(const QPoint &point) const {
    const std::optional<QRect> selected = selected_rect();
    if (!selected)
        return std::nullopt;
    if (near_resize_corner(*selected, point))
        return Qt::SizeFDiagCursor;
    if (selected->contains(point))
        return Qt::SizeAllCursor;
    return std::nullopt;
}

} // namespace lintor
