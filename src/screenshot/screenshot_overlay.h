#pragma once

#include "screenshot/annotation.h"
#include "screenshot/annotation_layer.h"
#include "screenshot/desktop_capture.h"
#include "screenshot/selection_geometry.h"
#include "screenshot/sticker_editor.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QFileDialog;
class QLabel;

namespace lintor {

class DesktopCover;
class ScreenshotActivity;

class ScreenshotStickerPalette;
class ScreenshotToolbar;
class SnapSource;

struct ScreenshotOverlayOptions {
    // A picture to edit: shown centred on a dark canvas, already selected (edit mode).
    QImage source;
    // The folder the last picture was saved to; may be empty or gone.
    QString save_directory;
    // Whether "send to partner" is offered (the user has a partner).
    bool can_send = true;
    // Window and element rectangles to highlight and snap to; none when absent.
    std::unique_ptr<SnapSource> snap_source;
    // The sticker pictures by id; read from the packaged assets when absent.
    std::optional<QHash<QString, QImage>> stickers;
    // The program's screenshot state, ended when the tool closes; none to end when absent.
    ScreenshotActivity *activity = nullptr;
};

// The screenshot tool: one frameless, always-on-top window over the whole virtual desktop showing
// the frozen, dimmed desktop. The user drags out a region or clicks the highlighted window or
// element, adjusts it with eight handles, annotates it, and ends with copy, save or send; Escape
// or a right click cancels at any moment. It is used once: whoever created it deletes it after
// `completed`, `cancelled` or a `send_requested` that was not refused.
//
//     auto overlay = new ScreenshotOverlay(capture_desktop(popups, true), {.can_send = partner});
//     connect(overlay, &ScreenshotOverlay::send_requested, sender, &Sender::send_picture);
//     overlay->show(); overlay->raise(); overlay->activateWindow();
//
// All coordinates inside are overlay coordinates: the virtual desktop's top-left is (0, 0).
// Signals:
// - `completed(message)` after copying or saving, with the notice for the pet; then it closes.
// - `cancelled()`; then it closes.
// - `send_requested(picture)` with the final picture; handled at once. The receiver may call
//   set_delivery_allowed(false) (the user has no partner after all): the tool then stays open.
// - `save_directory_changed(folder)` after a successful save.
// - `save_failed(message)` when the file could not be written: "保存失败：" and why, also shown
//   beside the save button; the tool stays open.
// Closing for any reason ends the options' ScreenshotActivity and stops the snap source.
class ScreenshotOverlay : public QWidget {
    Q_OBJECT

public:
    explicit ScreenshotOverlay(const DesktopPicture &desktop, ScreenshotOverlayOptions options = {},
                               QWidget *parent = nullptr);
    ~ScreenshotOverlay() override;

    // The selected part of the snapshot with the finished annotations, one pixel per logical pixel.
    QImage selected_picture() const;

    void copy_selection();
    void save_selection();
    // Writes the final picture to `chosen` (".png" appended unless it ends so) off the GUI thread;
    // what the save dialog calls. Written: `save_directory_changed`, `completed`, closed. Not
    // written: `save_failed` with the reason, and the tool stays open.
    void save_to(const QString &chosen);
    bool saving() const { return m_saving; }
    void send_selection();
    void cancel();
    void reset_selection();
    void set_delivery_allowed(bool allowed);
    void show_send_unavailable();

    void set_active_tool(ScreenshotTool tool);
    void undo();
    void redo();
    void toggle_sticker_palette();
    void add_sticker(const QString &id);

    // The chosen file name with ".png" appended unless it already ends in it (any letter case).
    static QString png_file_name(const QString &chosen);

    QRect virtual_geometry() const { return m_virtual_geometry; }
    bool edit_mode() const { return m_edit_mode; }
    QRect selection() const { return m_selection; }
    bool selection_locked() const { return m_locked; }
    QRect hover_rect() const { return m_hover; }
    ScreenshotTool active_tool() const { return m_tool; }
    bool has_selected_sticker() const { return m_sticker_editor.has_selection(); }
    const AnnotationLayer &annotations() const { return *m_layer; }
    ScreenshotToolbar *toolbar() const { return m_toolbar; }
    ScreenshotStickerPalette *sticker_palette() const { return m_palette; }
    QLabel *hint() const { return m_hint; }
    // A short message beside a toolbar button (a failed save, sending not possible yet).
    QLabel *notice() const { return m_notice; }
    // What keeps the window over exactly the virtual desktop.
    const DesktopCover &cover() const { return *m_cover; }

signals:
    void completed(const QString &message);
    void cancelled();
    void send_requested(const QImage &picture);
    void save_directory_changed(const QString &folder);
    void save_failed(const QString &message);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void show_save_failed(const QString &message);
    void show_notice(const QWidget *button, const QString &text, int duration_ms);
    void prepare_edit_canvas(const QImage &source);
    void update_hover(const QPoint &point);
    void on_detected(const QPoint &point, const QList<QRect> &rects);
    void set_selection(const QRect &selection);
    void set_hover(const QRect &hover);
    void place_toolbar();
    void hide_sticker_palette();
    void update_cursor(const QPoint &point);
    void finish();
    QRect bounds() const { return rect(); }
    QList<QRect> snap_candidates() const;
    QRect selection_damage(const QRect &selection) const;
    QRegion decorations() const;
    QPoint clamped_to_selection(const QPoint &point) const;

    QRect m_virtual_geometry;
    QImage m_snapshot;
    bool m_edit_mode = false;
    bool m_finished = false;
    bool m_saving = false;

    QRect m_selection;
    bool m_locked = false;
    SelectionHandle m_drag = SelectionHandle::none;
    QPoint m_drag_origin;
    QRect m_drag_rect;
    std::optional<QPoint> m_start;
    QRect m_press_candidate;
    QRect m_hover;
    QList<QRect> m_windows;  // overlay coordinates, topmost first
    QList<QRect> m_elements; // the latest elements under the pointer
    QPoint m_pointer;

    ScreenshotTool m_tool = ScreenshotTool::none;
    AnnotationLayer *m_layer;
    std::optional<Annotation> m_draft;
    QHash<QString, QImage> m_stickers;
    StickerEditor m_sticker_editor;

    QString m_save_directory;
    bool m_can_send = true;
    std::unique_ptr<SnapSource> m_snap;
    QLabel *m_hint;
    QLabel *m_notice;
    QTimer m_notice_timer;
    ScreenshotToolbar *m_toolbar;
    ScreenshotStickerPalette *m_palette;
    QPointer<QFileDialog> m_save_dialog;
    QPointer<ScreenshotActivity> m_activity;
    DesktopCover *m_cover = nullptr;
};

} // namespace lintor
