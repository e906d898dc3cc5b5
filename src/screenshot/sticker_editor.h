#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace lintor {

class AnnotationLayer;
struct Annotation;

// The stickers on a screenshot as the pointer handles them: placing one, selecting the topmost
// under a press, moving it or resizing it by its bottom-right corner, the wheel, deleting. A drag
// changes the sticker in place and becomes one undo step when it ends, unless it moved nothing
// (a click selects without a step). Every operation returns the overlay area to repaint for the
// selection frame; the layer reports its own changes.
class StickerEditor {
public:
    explicit StickerEditor(AnnotationLayer &layer) : m_layer(layer) {}

    // The selected sticker's rectangle, if one is selected.
    std::optional<QRect> selected_rect() const;
    bool has_selection() const { return selected_rect().has_value(); }
    bool dragging() const { return m_drag != Drag::none; }

    // A new sticker of `picture` size centred in the selection, selected; nothing without room.
    QRect place(const QString &id, const QSize &picture, const QRect &selection);
    QRect deselect();
    // A press at `point`: begins resizing the selected sticker near its corner, else moving the
    // topmost sticker under the point. Returns false (and deselects) when no sticker is there.
    bool press(const QPoint &point, QRect *repaint);
    QRect drag(const QPoint &point, const QRect &selection);
    QRect release(const QPoint &point, const QRect &selection);
    // Ends a drag where it is (an undo arrived mid-drag).
    void end_drag();
    // One wheel step over the selected sticker; false when the wheel is not for it.
    bool wheel(const QPoint &point, int delta, const QRect &selection);
    QRect remove_selected();
    // Resize or move, when the pointer rests on the selected sticker's corner or body.
    std::optional<Qt::CursorShape> cursor_at(const QPoint &point) const;

    // The frame drawn around a selected sticker reaches this far.
    static QRect frame_area(const QRect &sticker) { return sticker.adjusted(-8, -8, 8, 8); }

private:
    enum class Drag { none, move, resize };

    bool valid(int index) const;
    QRect begin(int index, const QPoint &point, Drag mode);

    AnnotationLayer &m_layer;
    int m_selected = -1;
    Drag m_drag = Drag::none;
    QPoint m_origin;
    QRect m_start;
    QList<Annotation> m_before;
};

} // namespace lintor
