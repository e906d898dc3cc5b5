/*
 * Lets the user cut a region out of a frozen desktop picture, draw on it and hand it on. Pointer
 * handlers work in two phases split by m_locked: before it, hovering and dragging choose the
 * rectangle; after it, handles, stickers and drawing tools act on it. Element rectangles arrive
 * later through on_detected() and feed the same highlight and snapping. paintEvent() composes
 * snapshot, dim, annotations and frame, while selected_picture() renders the chosen part again for
 * copy, save and send. Those paths call finish() before close(), which sets m_finished so that
 * closeEvent() reports no extra cancel. While m_saving is set, mouse and key input is dropped.
 */
#include "screenshot/screenshot_overlay.h"

#include "common/atomic_file.h"
#include "common/screenshot_activity.h"

#include "screenshot/annotation_tool.h"
#include "screenshot/desktop_cover.h"
#include "screenshot/null_snap_source.h"
#include "screenshot/screenshot_sticker_palette.h"
#include "screenshot/screenshot_stickers.h"
#include "screenshot/screenshot_texts.h"
#include "screenshot/screenshot_toolbar.h"
#include "screenshot/snap_source.h"
#include "screenshot/sticker_editor.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QToolButton>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdlib>

namespace lintor {

namespace {

// Black at alpha 105 of 255 keeps about 59% of the brightness: a channel value of 200 shows as
// roughly 118.
const QColor DIM{0, 0, 0, 105};
const QColor HOVER_OUTLINE{0xF0, 0x50, 0x47};
const QColor SELECTION_OUTLINE{0xFF, 0x8A, 0x70};
const QColor HANDLE_FILL{0xFF, 0xFD, 0xFC};
const QColor LABEL_BORDER{0xEE, 0xD8, 0xD4};
const QColor LABEL_TEXT{0x51, 0x45, 0x43};
const QColor STICKER_FRAME{0xF0, 0x50, 0x47};
const QColor EDIT_CANVAS{0x18, 0x17, 0x19};
// Largest distance between press and release, inclusive, that still counts as a click on the
// highlighted rectangle.
constexpr int CLICK_SLOP = 4;
// A detection answer for a point farther than this from the current pointer is dropped; exactly 16
// is still accepted.
constexpr int STALE_REPORT = 16;
// Repaint margin around the highlight. The two-pixel outline reaches past the rectangle, so
// repainting just the rectangle would leave traces of it behind.
constexpr int HOVER_GROW = 3;

const char *const HINT_STYLE = "QLabel { background: rgba(28, 25, 26, 210); color: white; padding: 8px 12px;"
                               " border-radius: 6px; font-size: 13px; }";

// Far beyond any desktop: a rectangle out here is a platform's nonsense, and moving it into
// overlay coordinates could overflow.
constexpr int COORDINATE_LIMIT = 1 << 24;

// Tests the four edges, so a rectangle with a sane corner but an absurd size is refused too. The
// values are widened to 64 bits first because the absolute value of the smallest int does not fit
// in an int.
bool plausible(const QRect &rect) {
    return std::abs(qint64(rect.left())) < COORDINATE_LIMIT &&
           std::abs(qint64(rect.top())) < COORDINATE_LIMIT &&
           std::abs(qint64(rect.right())) < COORDINATE_LIMIT &&
           std::abs(qint64(rect.bottom())) < COORDINATE_LIMIT;
}

// Falls back step by step: the saved folder if it still exists, then the pictures folder, then the
// home folder, which is returned without a check.
QString start_folder(const QString &saved) {
    if (!saved.isEmpty() && QFileInfo(saved).isDir())
        return saved;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

} // namespace

// The order matters. The snapshot is brought to the geometry's size before anything uses it, the
// toolbar and hint exist before prepare_edit_canvas() touches them, and the layer gets the
// snapshot last because edit mode replaces it. m_sticker_editor is built from *m_layer, so m_layer
// must stay declared before it in the class.
ScreenshotOverlay::ScreenshotOverlay(const DesktopPicture &desktop, ScreenshotOverlayOptions options,
                                     QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      m_virtual_geometry(desktop.virtual_geometry), m_snapshot(desktop.snapshot),
      m_layer(new AnnotationLayer(this)), m_sticker_editor(*m_layer),
      m_save_directory(options.save_directory), m_snap(std::move(options.snap_source)),
      m_activity(options.activity) {
    // Without a desktop there is still one window to close with Escape, never a crash.
    if (m_virtual_geometry.isEmpty() || m_snapshot.isNull()) {
        m_virtual_geometry = QRect(0, 0, 1, 1);
        m_snapshot = QImage(1, 1, QImage::Format_RGB32);
        // A freshly made QImage has uninitialised pixels, so it is filled before anything can show
        // them.
        m_snapshot.fill(Qt::black);
    }
    // From here on one snapshot pixel is one overlay unit, which lets paintEvent() and
    // selected_picture() use overlay rectangles directly on the image. A 3840 × 2160 capture of a
    // 1920 × 1080 desktop is halved in both directions.
    if (m_snapshot.size() != m_virtual_geometry.size())
        m_snapshot =
            m_snapshot.scaled(m_virtual_geometry.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // These two formats are the ones QPainter's raster engine handles quickly, and the snapshot is
    // drawn in every paint event.
    if (m_snapshot.format() != QImage::Format_RGB32 &&
        m_snapshot.format() != QImage::Format_ARGB32_Premultiplied)
        m_snapshot = m_snapshot.convertToFormat(QImage::Format_RGB32);
    if (!m_snap)
        m_snap = std::make_unique<NullSnapSource>();
    // An empty hash passed in counts as given and means no stickers; the packaged pictures are
    // loaded just when the option is absent.
    m_stickers = options.stickers ? *options.stickers : load_sticker_pictures();

    // paintEvent() first covers the exposed area with the snapshot, so Qt need not clear the
    // background before it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    // Without tracking, move events arrive just while a button is held, and neither the highlight
    // nor the cursor shape would follow a free pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_cover = new DesktopCover(*this, m_virtual_geometry);

    m_hint = new QLabel(screenshot_texts::HINT, this);
    m_hint->setStyleSheet(QString::fromLatin1(HINT_STYLE));
    m_hint->adjustSize();
    m_hint->move(20, 20);
    // The hint lies over the picture, so presses on it must reach the overlay; otherwise no region
    // could be started beneath it.
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);

    // A label of the overlay's own rather than a tool tip: a tool tip vanishes at the first
    // activation or focus change, and the overlay takes both right after it opens.
    m_notice = new QLabel(this);
    m_notice->setStyleSheet(QString::fromLatin1(HINT_STYLE));
    m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_notice->hide();
    // Starting a running timer again restarts its count, so a second notice stays up for its own
    // full duration.
    m_notice_timer.setSingleShot(true);
    connect(&m_notice_timer, &QTimer::timeout, m_notice, &QWidget::hide);

    m_toolbar = new ScreenshotToolbar(this);
    m_toolbar->hide();
    connect(m_toolbar, &ScreenshotToolbar::tool_selected, this, &ScreenshotOverlay::set_active_tool);
    connect(m_toolbar, &ScreenshotToolbar::stickers_requested, this,
            &ScreenshotOverlay::toggle_sticker_palette);
    connect(m_toolbar, &ScreenshotToolbar::undo_requested, this, &ScreenshotOverlay::undo);
    connect(m_toolbar, &ScreenshotToolbar::reset_requested, this, &ScreenshotOverlay::reset_selection);
    connect(m_toolbar, &ScreenshotToolbar::save_requested, this, &ScreenshotOverlay::save_selection);
    connect(m_toolbar, &ScreenshotToolbar::cancel_requested, this, &ScreenshotOverlay::cancel);
    connect(m_toolbar, &ScreenshotToolbar::send_requested, this, &ScreenshotOverlay::send_selection);
    connect(m_toolbar, &ScreenshotToolbar::complete_requested, this, &ScreenshotOverlay::copy_selection);
    // Goes through the setter so that m_can_send and the toolbar button start out in agreement; it
    // needs m_toolbar to exist.
    set_delivery_allowed(options.can_send);

    m_palette = new ScreenshotStickerPalette(m_stickers, this);
    m_palette->hide();
    connect(m_palette, &ScreenshotStickerPalette::selected, this, &ScreenshotOverlay::add_sticker);

    // A null area means the whole overlay. Passed on to update(area) it would repaint nothing.
    connect(m_layer, &AnnotationLayer::changed, this, [this](const QRect &area) {
        if (area.isNull())
            update();
        else
            update(area);
    });

    // The window list and the detection signal are set up just for a desktop picture; an edited
    // picture has no windows to highlight or snap to.
    if (!options.source.isNull()) {
        m_edit_mode = true;
        prepare_edit_canvas(options.source);
    } else {
        for (const QRect &window : m_snap->window_rects()) {
            if (!plausible(window))
                continue;
            // Moves desktop coordinates into overlay coordinates and clips them. With the virtual
            // desktop starting at (-1920, 0), a window at (-1820, 50) lands at (100, 50). bounds()
            // reads the widget's current size, so the window must have its size by now.
            const QRect local = window.translated(-m_virtual_geometry.topLeft()).intersected(bounds());
            // Slivers left by the clipping are skipped; the same minimum of 4 pixels decides in
            // mouseReleaseEvent() whether a selection stands.
            if (local.width() >= 4 && local.height() >= 4)
                m_windows.append(local);
        }
        connect(m_snap.get(), &SnapSource::detected, this, &ScreenshotOverlay::on_detected);
    }
    m_layer->set_snapshot(m_snapshot);
}

// Covers an overlay deleted without being closed. After a normal end finish() has already stopped
// the source, so stop() must tolerate a second call.
ScreenshotOverlay::~ScreenshotOverlay() {
    if (m_snap)
        m_snap->stop();
}

// Swaps the desktop for a plain canvas of the same size with the picture drawn into it, then
// enters the locked state directly, which skips the phase of dragging out a region. Runs inside
// the constructor, so m_selection is set without asking for a repaint.
void ScreenshotOverlay::prepare_edit_canvas(const QImage &source) {
    const QRect placed = edit_picture_rect(source.size(), m_snapshot.size());
    QImage canvas(m_snapshot.size(), QImage::Format_RGB32);
    canvas.fill(EDIT_CANVAS);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(placed, source);
    // Ends the drawing before the canvas is shared with m_snapshot.
    painter.end();
    m_snapshot = canvas;
    m_selection = placed.intersected(bounds());
    m_locked = true;
    m_hint->hide();
    place_toolbar();
}

// --- outputs ---------------------------------------------------------------------------------

QImage ScreenshotOverlay::selected_picture() const {
    // A null image is the answer for an empty selection. save_to() does not test for one itself;
    // write_png() turns the null image into an encoding failure.
    if (m_selection.isEmpty())
        return {};
    QImage picture = m_snapshot.copy(m_selection);
    QPainter painter(&picture);
    // The copied picture starts at (0, 0) while annotations keep overlay coordinates. For a
    // selection at (300, 200), a point at (310, 220) is drawn at (10, 20). The clip set next is in
    // overlay coordinates as well, because it follows the translation.
    painter.translate(-m_selection.topLeft());
    painter.setClipRect(m_selection);
    // No draft is passed, so a shape still being drawn stays out of the result, as do the frame
    // and handles that paintEvent() adds.
    const_cast<AnnotationLayer *>(m_layer)->paint(painter, m_selection, m_stickers);
    painter.end();
    return picture;
}

// The picture is rendered while the selection is still in place. finish() then comes before the
// signal and close(), so a repeated Enter does nothing and closeEvent() emits no cancelled() on
// top of completed().
void ScreenshotOverlay::copy_selection() {
    if (m_finished || !m_locked || m_selection.isEmpty())
        return;
    QGuiApplication::clipboard()->setImage(selected_picture());
    finish();
    emit completed(m_edit_mode ? screenshot_texts::COPIED_EDIT : screenshot_texts::COPIED);
    close();
}

// "shot" becomes "shot.png" and "shot.PNG" stays as it is, while "shot.jpg" becomes
// "shot.jpg.png": another extension is kept as part of the name.
QString ScreenshotOverlay::png_file_name(const QString &chosen) {
    if (chosen.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".png");
}

// Just opens the dialog; the writing starts when its fileSelected signal calls save_to().
void ScreenshotOverlay::save_selection() {
    if (m_finished || !m_locked || m_selection.isEmpty())
        return;
    // One dialog at a time: a second request brings the open one to the front.
    if (m_save_dialog && m_save_dialog->isVisible()) {
        m_save_dialog->raise();
        m_save_dialog->activateWindow();
        return;
    }
    // Opened without a nested event loop: the overlay keeps painting and can still be cancelled.
    auto *dialog =
        new QFileDialog(this, m_edit_mode ? screenshot_texts::SAVE_TITLE_EDIT : screenshot_texts::SAVE_TITLE,
                        start_folder(m_save_directory), screenshot_texts::SAVE_FILTER);
    // The dialog deletes itself once closed, and the QPointer m_save_dialog then turns null, so
    // later checks do not touch a dead object.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->selectFile(m_edit_mode ? screenshot_texts::SAVE_NAME_EDIT : screenshot_texts::SAVE_NAME);
    // The overlay stays on top of other windows, so a dialog without the same flag could open
    // behind it.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &file) { save_to(file); });
    m_save_dialog = dialog;
    dialog->open();
}

namespace {

// Encoding a large picture takes long enough to be felt: off the GUI thread. Written next to the
// target and renamed into place, so a failure leaves no half file. Returns why it failed, empty
// once written. Whether the folder refuses the file is told by the real attempt to create one, not
// by the mode bits (root passes them, a read-only file system refuses whatever they say).
QString write_png(const QImage &picture, const QString &path) {
    if (picture.isNull())
        return screenshot_texts::SAVE_FAILED_ENCODING;
    const QFileInfo target(path);
    // Quick answers before the costly encoding. The writer's result is still mapped for both cases
    // below, because the folder can change in the meantime.
    if (target.isDir())
        return screenshot_texts::SAVE_FAILED_IS_FOLDER;
    if (!QFileInfo(target.absolutePath()).isDir())
        return screenshot_texts::SAVE_FAILED_NO_FOLDER;
    QByteArray encoded;
    // Encoding goes to memory first, so a picture that cannot be encoded leaves the disk
    // untouched.
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return screenshot_texts::SAVE_FAILED_ENCODING;
    AtomicWriteOptions options;
    options.mode = AtomicWriteOptions::USER_FILE_MODE;
    options.keep_target_mode = true;
    switch (write_file_atomically(path, encoded, options).failure) {
    case WriteFailure::none:
        return {};
    case WriteFailure::missing_folder:
        return screenshot_texts::SAVE_FAILED_NO_FOLDER;
    case WriteFailure::target_is_folder:
        return screenshot_texts::SAVE_FAILED_IS_FOLDER;
    case WriteFailure::not_permitted:
        return screenshot_texts::SAVE_FAILED_NO_PERMISSION;
    case WriteFailure::no_space:
        return screenshot_texts::SAVE_FAILED_DISK_FULL;
    // Listed by name instead of a default, so a compiler that warns about unhandled enumerators
    // can point here when a new one is added. They share the general message below.
    case WriteFailure::target_exists:
    case WriteFailure::temporary_taken:
    case WriteFailure::failed:
        break;
    }
    return screenshot_texts::SAVE_FAILED_WRITE;
}

} // namespace

// Runs in three steps: the picture is rendered here, write_png() works on another thread, and the
// lambda below handles the result back on the GUI thread. A call while a write is running is
// ignored.
void ScreenshotOverlay::save_to(const QString &chosen) {
    if (m_finished || m_saving || !m_locked || chosen.isEmpty())
        return;
    const QString path = png_file_name(chosen);
    m_saving = true;
    // Until the file is written the tool takes no input: nothing changes under the write. The
    // watcher reports through the event loop even when the write ended before it was watched, so
    // the result never lands inside this call.
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, path] {
        // Deletion is deferred because this code runs inside the watcher's own signal, and
        // result() is still read from it below.
        watcher->deleteLater();
        m_saving = false;
        // cancel() and closeEvent() do not look at m_saving, so the tool may have ended during the
        // write. Its closing signal is out by then, and the result is dropped without a second
        // one.
        if (m_finished)
            return;
        if (const QString failure = watcher->result(); !failure.isEmpty()) {
            show_save_failed(screenshot_texts::SAVE_FAILED + failure);
            return;
        }
        // Updated after a successful write, so a failed attempt does not change where the next
        // dialog opens.
        m_save_directory = QFileInfo(path).absolutePath();
        finish();
        emit save_directory_changed(m_save_directory);
        emit completed(m_edit_mode ? screenshot_texts::SAVED_EDIT : screenshot_texts::SAVED);
        close();
    });
    // The future is set after the connection, so the finished signal cannot be missed.
    // selected_picture() is evaluated here on the GUI thread; the worker gets the finished image
    // and the path and does not touch the overlay.
    watcher->setFuture(QtConcurrent::run(write_png, selected_picture(), path));
}

void ScreenshotOverlay::send_selection() {
    if (m_finished || !m_locked || m_selection.isEmpty())
        return;
    if (!m_can_send) {
        show_send_unavailable();
        return;
    }
    // Needs a direct connection: the receiver runs inside this emit and may clear m_can_send
    // through set_delivery_allowed(). With a queued connection the check below would still see the
    // old value and the tool would close.
    emit send_requested(selected_picture());
    // The receiver found that there is no partner after all and said so: stay for copy or save.
    if (!m_can_send)
        return;
    finish();
    close();
}

void ScreenshotOverlay::cancel() {
    if (m_finished)
        return;
    finish();
    emit cancelled();
    close();
}

void ScreenshotOverlay::set_delivery_allowed(bool allowed) {
    m_can_send = allowed;
    m_toolbar->set_send_allowed(allowed);
}

void ScreenshotOverlay::show_send_unavailable() {
    show_notice(m_toolbar->send_button(), screenshot_texts::SEND_UNAVAILABLE,
                screenshot_texts::SEND_UNAVAILABLE_MS);
}

void ScreenshotOverlay::show_save_failed(const QString &message) {
    show_notice(m_toolbar->save_button(), message, screenshot_texts::SAVE_FAILED_MS);
    emit save_failed(message);
}

// Below the button it is about, kept inside the overlay.
void ScreenshotOverlay::show_notice(const QWidget *button, const QString &text, int duration_ms) {
    m_notice->setText(text);
    // Sized before it is placed, since the position depends on the width and height of the new
    // text.
    m_notice->adjustSize();
    QPoint at = button->mapTo(this, QPoint(0, button->height() + 6));
    // In an overlay 1920 wide a notice of 300 is kept between 0 and 1620, so one for a button at
    // 1800 moves left to 1620. The inner max holds the upper limit at 0 or more when the notice is
    // wider than the overlay, because std::clamp requires ordered limits.
    at.setX(std::clamp(at.x(), 0, std::max(0, width() - m_notice->width())));
    // Without room below, the notice goes above the button with the same gap of 6 pixels, but not
    // past the top edge.
    if (at.y() + m_notice->height() > height())
        at.setY(std::max(0, button->mapTo(this, QPoint(0, 0)).y() - m_notice->height() - 6));
    m_notice->move(at);
    m_notice->raise();
    m_notice->show();
    m_notice_timer.start(duration_ms);
}

// Shared end of copy, save, send, cancel and a close from outside. It does not close the window,
// which is left to the caller, and it must run before close().
void ScreenshotOverlay::finish() {
    // Set first, so anything triggered by the steps below already finds the tool ended:
    // on_detected() and save_to() both return on this flag.
    m_finished = true;
    m_snap->stop();
    // m_activity is a QPointer, so an activity destroyed earlier reads as null here.
    if (m_activity)
        m_activity->set_active(false);
    if (m_save_dialog)
        m_save_dialog->close();
}

void ScreenshotOverlay::closeEvent(QCloseEvent *event) {
    // A close from outside (the window manager) is a cancel; nothing is sent or kept.
    if (!m_finished) {
        finish();
        emit cancelled();
    }
    event->accept();
}

// Returns to the state before the first press, dropping annotations, draft and tool.
// mouseReleaseEvent() also uses it when the dragged region is too small.
void ScreenshotOverlay::reset_selection() {
    hide_sticker_palette();
    update(m_sticker_editor.deselect());
    m_draft.reset();
    m_layer->clear();
    m_drag = SelectionHandle::none;
    set_hover({});
    m_press_candidate = {};
    m_elements.clear();
    m_snap->forget_last_point();
    m_tool = ScreenshotTool::none;
    // The sticker button is not in this list because hide_sticker_palette() has already unchecked
    // it.
    for (ScreenshotTool tool : {ScreenshotTool::rect, ScreenshotTool::ellipse, ScreenshotTool::arrow,
                                ScreenshotTool::pen, ScreenshotTool::mosaic})
        m_toolbar->tool_button(tool)->setChecked(false);
    setCursor(Qt::CrossCursor);
    // In edit mode the picture stays selected and locked: the canvas around it offers nothing else
    // to choose, so just the drawing is reset.
    if (m_edit_mode) {
        update();
        return;
    }
    // Assigned directly instead of through set_selection(), as the full update() at the end
    // repaints the old frame anyway.
    m_selection = {};
    m_start.reset();
    m_locked = false;
    m_toolbar->hide();
    m_hint->show();
    update();
}

// --- tools and stickers ----------------------------------------------------------------------

void ScreenshotOverlay::set_active_tool(ScreenshotTool tool) {
    hide_sticker_palette();
    update(m_sticker_editor.deselect());
    m_tool = tool;
    setCursor(Qt::CrossCursor);
}

void ScreenshotOverlay::undo() {
    // A sticker drag in progress is ended before the history steps back, so the editor does not go
    // on moving something undo has changed. redo() takes the other way and ignores the request
    // during a drag.
    m_sticker_editor.end_drag();
    update(m_sticker_editor.deselect());
    m_layer->history().undo();
}

void ScreenshotOverlay::redo() {
    if (m_sticker_editor.dragging())
        return;
    update(m_sticker_editor.deselect());
    m_layer->history().redo();
}

void ScreenshotOverlay::hide_sticker_palette() {
    m_palette->hide();
    m_toolbar->sticker_button()->setChecked(false);
}

void ScreenshotOverlay::toggle_sticker_palette() {
    if (!m_locked)
        return;
    // Read before select_tool() and put back after it: a tool_selected signal from there leads to
    // set_active_tool(), which hides the palette and unchecks this very button.
    const bool show = m_toolbar->sticker_button()->isChecked();
    m_toolbar->select_tool(ScreenshotTool::none);
    m_toolbar->sticker_button()->setChecked(show);
    if (!show) {
        m_palette->hide();
        return;
    }
    m_palette->adjustSize();
    const QToolButton *button = m_toolbar->sticker_button();
    // The button's geometry is relative to the toolbar. A toolbar at x 600 with the button centred
    // at 150 gives 750 in overlay coordinates.
    const int centre = m_toolbar->x() + button->geometry().center().x();
    m_palette->move(sticker_palette_position(centre, m_toolbar->geometry(), m_palette->size(), size()));
    m_palette->show();
    m_palette->raise();
}

void ScreenshotOverlay::add_sticker(const QString &id) {
    if (!m_locked || m_selection.isEmpty())
        return;
    const QImage picture = m_stickers.value(id);
    // An unknown id yields a null image from the hash and is ignored.
    if (picture.isNull())
        return;
    m_toolbar->select_tool(ScreenshotTool::none);
    // Must follow select_tool(), since a tool_selected signal from there would overwrite m_tool in
    // set_active_tool().
    m_tool = ScreenshotTool::sticker;
    update(m_sticker_editor.place(id, picture.size(), m_selection));
    // Delete and Backspace reach the overlay.
    setFocus();
}

// --- pointer ---------------------------------------------------------------------------------

QList<QRect> ScreenshotOverlay::snap_candidates() const {
    // The windows are fixed after construction, while the elements are replaced by each accepted
    // report, so what a drag snaps to can change on the way.
    return m_windows + m_elements;
}

QPoint ScreenshotOverlay::clamped_to_selection(const QPoint &point) const {
    // QRect's right and bottom are the last pixels inside: a selection at x 100 with width 50
    // allows 100 to 149. The selection must not be empty, or the limits passed to std::clamp would
    // be reversed.
    return QPoint(std::clamp(point.x(), m_selection.left(), m_selection.right()),
                  std::clamp(point.y(), m_selection.top(), m_selection.bottom()));
}

// Has to cover whatever paintEvent() draws outside the selection. Larger handles, a thicker
// outline or a wider label border there need wider margins here, or dragging leaves trails.
QRect ScreenshotOverlay::selection_damage(const QRect &selection) const {
    if (selection.isEmpty())
        return {};
    // The outline and the handles reach a few pixels out; the size label sits above.
    return selection.adjusted(-6, -6, 6, 6).united(size_label_rect(selection).adjusted(-1, -1, 1, 1));
}

QRegion ScreenshotOverlay::decorations() const {
    // What is drawn over the dimmed picture: the selection with its frame, handles and size label,
    // or, before there is one, the highlighted window with its outline.
    if (!m_selection.isEmpty())
        return selection_damage(m_selection);
    // Reached just without a selection, in line with paintEvent(), which draws the highlight in
    // that case alone.
    if (m_hover.isNull())
        return {};
    const int g = HOVER_GROW;
    return m_hover.adjusted(-g, -g, g, g);
}

// A change repaints what it uncovers as well as what it draws: the first press over a highlighted
// window swaps the highlight for a one-pixel selection, and the window must go dim again at once.
void ScreenshotOverlay::set_selection(const QRect &selection) {
    if (selection == m_selection)
        return;
    // decorations() reads m_selection, so the old area must be taken before the assignment.
    const QRegion before = decorations();
    m_selection = selection;
    update(before + decorations());
}

void ScreenshotOverlay::set_hover(const QRect &hover) {
    if (hover == m_hover)
        return;
    const QRegion before = decorations();
    m_hover = hover;
    const QRegion after = decorations();
    // With a selection present the decorations do not depend on the highlight, so tracking it
    // during a handle drag costs no repaint.
    if (after != before)
        update(before + after);
}

void ScreenshotOverlay::update_hover(const QPoint &point) {
    if (m_edit_mode)
        return;
    QRect window;
    // The list runs from the topmost window down, so the first hit is the one the user sees at
    // this point.
    for (const QRect &candidate : m_windows) {
        if (candidate.contains(point)) {
            window = candidate;
            break;
        }
    }
    QList<QRect> candidates;
    for (const QRect &element : m_elements) {
        // An element must lie wholly inside that window, which keeps elements of a window hidden
        // behind it from being highlighted.
        if (element.contains(point) && (window.isNull() || window.contains(element)))
            candidates.append(element);
    }
    if (!window.isNull())
        candidates.append(window);
    set_hover(smallest_containing(candidates, point));
    // Sent in desktop coordinates, the reverse of the shift used for incoming rectangles. The
    // answer comes through on_detected(), possibly after the pointer has moved on.
    m_snap->request(point + m_virtual_geometry.topLeft());
}

void ScreenshotOverlay::on_detected(const QPoint &point, const QList<QRect> &rects) {
    if (m_finished || m_edit_mode)
        return;
    // The size test stands before the subtraction so that an absurd point cannot overflow it. The
    // distance is then measured from the latest pointer position, not from the one that was asked
    // about.
    if (std::abs(qint64(point.x())) >= COORDINATE_LIMIT || std::abs(qint64(point.y())) >= COORDINATE_LIMIT ||
        manhattan(point - m_virtual_geometry.topLeft(), m_pointer) > STALE_REPORT)
        return;
    // An accepted report replaces the earlier elements even when it is empty.
    m_elements.clear();
    for (const QRect &rect : rects) {
        if (!plausible(rect))
            continue;
        const QRect local = rect.translated(-m_virtual_geometry.topLeft()).intersected(bounds());
        if (!local.isEmpty())
            m_elements.append(local);
    }
    // With the region locked and no handle held, the elements are stored but nothing is
    // highlighted.
    if (!m_locked || m_drag != SelectionHandle::none) {
        QList<QRect> containing;
        for (const QRect &element : m_elements) {
            if (element.contains(m_pointer))
                containing.append(element);
        }
        QRect window;
        for (const QRect &candidate : m_windows) {
            if (candidate.contains(m_pointer)) {
                window = candidate;
                break;
            }
        }
        if (!window.isNull())
            containing.append(window);
        set_hover(smallest_containing(containing, m_pointer));
    }
}

void ScreenshotOverlay::place_toolbar() {
    // The position is computed from the toolbar's size, so that is settled first.
    m_toolbar->adjustSize();
    m_toolbar->move(toolbar_position(m_selection, m_toolbar->size(), size()));
    m_toolbar->show();
    m_toolbar->raise();
}

void ScreenshotOverlay::update_cursor(const QPoint &point) {
    // The same test as in mousePressEvent(), so the cursor shows what a press would do. Change
    // both together.
    const SelectionHandle hit = m_locked && !m_edit_mode
                                    ? selection_hit(m_selection, point, tool_draws(m_tool))
                                    : SelectionHandle::none;
    switch (hit) {
    case SelectionHandle::lt:
    case SelectionHandle::rb:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case SelectionHandle::rt:
    case SelectionHandle::lb:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case SelectionHandle::l:
    case SelectionHandle::r:
        setCursor(Qt::SizeHorCursor);
        break;
    case SelectionHandle::t:
    case SelectionHandle::b:
        setCursor(Qt::SizeVerCursor);
        break;
    case SelectionHandle::move:
        setCursor(Qt::SizeAllCursor);
        break;
    case SelectionHandle::none:
        setCursor(Qt::CrossCursor);
        break;
    }
}

// The first match wins: a sticker, then a handle or the selection itself, then a new region, then
// a drawing tool. The order settles presses where these overlap.
void ScreenshotOverlay::mousePressEvent(QMouseEvent *event) {
    if (m_saving)
        return;
    if (event->button() == Qt::RightButton) {
        cancel();
        return;
    }
    if (event->button() != Qt::LeftButton || m_finished)
        return;
    const QPoint point = event->position().toPoint();
    m_pointer = point;
    hide_sticker_palette();

    const bool picks_stickers = m_tool == ScreenshotTool::none || m_tool == ScreenshotTool::sticker;
    if (m_locked && picks_stickers && m_selection.contains(point)) {
        QRect repaint;
        const bool on_sticker = m_sticker_editor.press(point, &repaint);
        update(repaint);
        // With the sticker tool a press beside the stickers ends here, so it does not move the
        // region. With no tool it goes on to the handle test.
        if (on_sticker || m_tool == ScreenshotTool::sticker)
            return;
    }
    const SelectionHandle hit = m_locked && !m_edit_mode
                                    ? selection_hit(m_selection, point, tool_draws(m_tool))
                                    : SelectionHandle::none;
    if (hit != SelectionHandle::none) {
        m_drag = hit;
        // Origin and rectangle are frozen at the press. Later moves compute from them and not from
        // the previous step, so snapping along the way does not add up to a drift.
        m_drag_origin = point;
        m_drag_rect = m_selection;
        m_toolbar->hide();
        return;
    }
    if (!m_locked) {
        m_toolbar->hide();
        m_start = point;
        // The highlight is remembered now, because later moves and detection reports may change
        // m_hover before the button is released.
        m_press_candidate = m_hover.contains(point) ? m_hover : QRect();
        set_selection(QRect(point, QSize(1, 1)));
        m_hint->hide();
        return;
    }
    if (tool_draws(m_tool) && m_selection.contains(point)) {
        const AnnotationTool &tool = annotation_tool(tool_kind(m_tool));
        m_draft = tool.press(point);
        update(tool.bounds(*m_draft));
    }
}

void ScreenshotOverlay::mouseMoveEvent(QMouseEvent *event) {
    if (m_saving)
        return;
    if (m_finished)
        return;
    const QPoint point = event->position().toPoint();
    m_pointer = point;
    const bool held = event->buttons() & Qt::LeftButton;
    // A running sticker drag takes the move before anything else, so neither the highlight nor the
    // region reacts to it.
    if (m_sticker_editor.dragging()) {
        update(m_sticker_editor.drag(point, m_selection));
        return;
    }
    const bool picks_stickers = m_tool == ScreenshotTool::none || m_tool == ScreenshotTool::sticker;
    if (!held && picks_stickers) {
        if (const auto shape = m_sticker_editor.cursor_at(point)) {
            setCursor(*shape);
            return;
        }
    }
    // Also runs while a handle is held, since it requests the elements near the pointer that the
    // drag can snap to.
    if (!m_locked || m_drag != SelectionHandle::none)
        update_hover(point);
    if (m_drag != SelectionHandle::none) {
        set_selection(drag_selection(m_drag, m_drag_rect, m_drag_origin, point, bounds(), snap_candidates()));
        return;
    }
    if (!held) {
        update_cursor(point);
        return;
    }
    if (m_start && !m_locked) {
        set_selection(manual_selection(*m_start, point, bounds(), snap_candidates()));
        return;
    }
    if (m_draft) {
        // The point is clamped here and on release, so a shape pulled outside the region stops at
        // its edge.
        update(annotation_tool(m_draft->kind).move(*m_draft, clamped_to_selection(point)));
    }
}

void ScreenshotOverlay::mouseReleaseEvent(QMouseEvent *event) {
    if (m_saving)
        return;
    if (event->button() != Qt::LeftButton || m_finished)
        return;
    const QPoint point = event->position().toPoint();
    if (m_sticker_editor.dragging()) {
        update(m_sticker_editor.release(point, m_selection));
        return;
    }
    if (m_drag != SelectionHandle::none) {
        // Computed once more from the release point, which may differ from the last move.
        set_selection(drag_selection(m_drag, m_drag_rect, m_drag_origin, point, bounds(), snap_candidates()));
        m_drag = SelectionHandle::none;
        place_toolbar();
        update_cursor(point);
        return;
    }
    if (m_start && !m_locked) {
        // A press at (100, 100) released at (102, 101) is 3 apart and takes the highlighted
        // rectangle; released at (103, 102) it is 5 apart and the dragged region counts. Without a
        // remembered highlight the dragged region is used in both cases.
        const QRect chosen = manhattan(point, *m_start) <= CLICK_SLOP && !m_press_candidate.isNull()
                                 ? m_press_candidate
                                 : manual_selection(*m_start, point, bounds(), snap_candidates());
        m_start.reset();
        m_press_candidate = {};
        set_selection(chosen);
        // Less than 4 pixels in one direction is enough to start over, so a region of 200 × 3 is
        // refused.
        if (chosen.width() < 4 || chosen.height() < 4) {
            reset_selection();
            return;
        }
        m_locked = true;
        set_hover({});
        place_toolbar();
        // Handles appear once the region is locked, and set_selection() repaints nothing when the
        // rectangle did not change, so the repaint is asked for here.
        update(selection_damage(m_selection));
        return;
    }
    if (m_draft) {
        Annotation finished = *m_draft;
        // Taken out of the draft before it joins the layer, so a repaint does not draw the shape
        // twice.
        m_draft.reset();
        annotation_tool(finished.kind).release(finished, clamped_to_selection(point));
        m_layer->append(finished);
    }
}

// Qt delivers the second press of a double click here instead of to mousePressEvent(). On a
// highlighted window the first click locks the region and the second copies it.
void ScreenshotOverlay::mouseDoubleClickEvent(QMouseEvent *event) {
    if (m_saving)
        return;
    if (event->button() == Qt::RightButton) {
        cancel();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // With a sticker selected the double click goes on as a press, so quick clicks on stickers do
    // not copy and close.
    if (m_locked && !m_sticker_editor.has_selection() && m_selection.contains(event->position().toPoint())) {
        copy_selection();
        return;
    }
    // Outside those cases a double click is an ordinary press.
    mousePressEvent(event);
}

void ScreenshotOverlay::wheelEvent(QWheelEvent *event) {
    if (m_saving)
        return;
    // Some devices report just pixel distances, so those stand in when the vertical angle is zero.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->pixelDelta().y();
    if (m_sticker_editor.wheel(event->position().toPoint(), delta, m_selection)) {
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

// While a file is being written no key acts, Escape included. Delete and Backspace are taken just
// with a sticker selected; otherwise they fall through to the base class.
void ScreenshotOverlay::keyPressEvent(QKeyEvent *event) {
    if (m_saving)
        return;
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
        m_sticker_editor.has_selection()) {
        update(m_sticker_editor.remove_selected());
    } else if (event->key() == Qt::Key_Escape) {
        cancel();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        copy_selection();
    } else if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->matches(QKeySequence::Copy)) {
        copy_selection();
    } else if (event->matches(QKeySequence::Save)) {
        save_selection();
    } else {
        QWidget::keyPressEvent(event);
    }
}

// --- painting --------------------------------------------------------------------------------

void ScreenshotOverlay::paintEvent(QPaintEvent *event) {
    const QRect exposed = event->rect();
    QPainter painter(this);
    // Source and target are the same rectangle because the snapshot has the overlay's size. This
    // layer goes first and hides whatever was there.
    painter.drawImage(exposed, m_snapshot, exposed);
    // Dimmed everywhere but the selection (or, before there is one, the highlighted window). The
    // dim is blended per frame over what is repainted instead of kept as a second copy of the
    // desktop: a frame repaints little, and the copy would cost as much memory as the snapshot.
    const QRect bright = m_selection.isEmpty() ? m_hover : m_selection;
    QRegion dimmed(exposed);
    if (!bright.isNull())
        dimmed -= bright;
    // Empty when the repaint lies wholly inside the bright area, as during drawing within the
    // region; then no blending is needed.
    if (!dimmed.isEmpty()) {
        painter.save();
        painter.setClipRegion(dimmed);
        painter.fillRect(exposed, DIM);
        painter.restore();
    }

    if (m_selection.isEmpty()) {
        if (!m_hover.isNull() && m_hover.intersects(exposed)) {
            painter.setPen(QPen(HOVER_OUTLINE, 2));
            painter.setBrush(Qt::NoBrush);
            // drawRect() puts its far edges at x + width and y + height, one past the last pixel.
            // Shrinking by one sets them on it: a width of 100 from 0 has its edge at 99.
            painter.drawRect(m_hover.adjusted(0, 0, -1, -1));
        }
        return;
    }

    if (m_selection.intersects(exposed)) {
        painter.save();
        painter.setClipRect(m_selection);
        m_layer->paint(painter, m_selection, m_stickers, m_draft ? &*m_draft : nullptr, exposed);
        painter.restore();
    }
    // Drawn outside the clip above, so the frame stays complete where a sticker reaches past the
    // region.
    if (const std::optional<QRect> selected = m_sticker_editor.selected_rect()) {
        const QRect sticker = *selected;
        painter.setPen(QPen(STICKER_FRAME, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(sticker);
        painter.setPen(QPen(STICKER_FRAME, 1));
        painter.setBrush(Qt::white);
        painter.drawRect(QRect(sticker.bottomRight() - QPoint(5, 5), QSize(10, 10)));
    }

    const QPen outline(SELECTION_OUTLINE, 2);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_selection.adjusted(0, 0, -1, -1));
    // Shown under the same condition under which mousePressEvent() looks for handles, so none is
    // visible that cannot be dragged.
    if (m_locked && !m_edit_mode) {
        painter.setBrush(HANDLE_FILL);
        for (const HandlePoint &handle : selection_handles(m_selection))
            painter.drawRect(QRect(handle.point - QPoint(3, 3), QSize(6, 6)));
    }

    const QRect label = size_label_rect(m_selection);
    if (label.intersects(exposed)) {
        // Switched on last, which keeps the straight frames and handles above crisp.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(LABEL_BORDER, 1));
        painter.setBrush(HANDLE_FILL);
        // A one-pixel line on whole coordinates would be smeared over two pixels by antialiasing.
        // The half-pixel inset centres it on one and keeps the border inside the label.
        painter.drawRoundedRect(QRectF(label).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter.setPen(LABEL_TEXT);
        painter.drawText(label.adjusted(7, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1 × %2").arg(m_selection.width()).arg(m_selection.height()));
    }
}

} // namespace lintor
