/*
 * Shows one picture at a time in its own window, with zoom, rotation, copy, save and edit.
 * show_image and replace_preview note the kind of request and start the loader; its signals end in
 * picture_loaded or picture_refused, which choose between presenting the picture anew, exchanging
 * it in place or showing the placeholder. m_current_pixmap holds the picture with its rotation
 * applied, and m_quarter_turns counts those turns for a later replacement. Copying, saving,
 * editing and the context menu work on that pixmap and do nothing while it is null. Hiding the
 * window cancels a load in progress.
 */
#include "widgets/image_viewer.h"

#include "common/atomic_file.h"

#include "widgets/dialog_folders.h"
#include "widgets/image_viewer_toolbar.h"
#include "widgets/kezu_context_menu.h"
#include "widgets/kezu_icon.h"
#include "widgets/picture_loader.h"
#include "widgets/zoomable_image_view.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lintor {

namespace {

// The selectors match object names set in the constructor and make_separator, so a name must
// change in both places.
const QString VIEWER_QSS = QStringLiteral(R"(
QWidget#imageViewer {
    background: #F5F6F7;
    border: 1px solid #E8DEDC;
}
QFrame#imageToolbar {
    background: #FFFDFC;
    border: none;
    border-bottom: 1px solid #EEDFDC;
}
QLabel#imageTitle {
    background: transparent;
    color: #514543;
    font-size: 14px;
    font-weight: 600;
}
QFrame#toolSeparator {
    background: #EEDFDC;
    border: none;
}
QFrame#imageToolbar QToolButton {
    border: none;
    border-radius: 6px;
    color: #C8433B;
    background: transparent;
}
QFrame#imageToolbar QToolButton:hover { background: #FFF0EC; }
QFrame#imageToolbar QToolButton:pressed { background: #FADDD6; }
QFrame#imageToolbar QToolButton#viewerClose:hover { background: #FADDD6; }
QGraphicsView#imageView {
    background: #F5F6F7;
    border: none;
}
QLabel#imagePlaceholder {
    background: #F5F6F7;
    color: #9A7771;
    font-size: 14px;
}
)");

QFrame *make_separator(QWidget *parent) {
    auto *separator = new QFrame(parent);
    separator->setObjectName(QStringLiteral("toolSeparator"));
    separator->setFixedSize(1, 20);
    return separator;
}

} // namespace

ImageViewer::ImageViewer(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("imageViewer"));
    setWindowTitle(QStringLiteral("图片预览"));
    // An ordinary framed window: a picture looked at next to a browser must be able to go behind
    // it, and the window manager's frame moves, resizes and closes it like any other.
    setWindowFlags(Qt::Window);
    // A plain QWidget subclass paints its stylesheet background and border only with this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(VIEWER_QSS);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    auto *toolbar = new ImageViewerToolbar(this);
    toolbar->setObjectName(QStringLiteral("imageToolbar"));
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(20, 10, 12, 10);
    bar->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("图片"), toolbar);
    title->setObjectName(QStringLiteral("imageTitle"));
    // The toolbar is dragged by its title too.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar->addWidget(title);
    bar->addStretch(1);

    m_view = new ZoomableImageView(this);
    m_view->setObjectName(QStringLiteral("imageView"));

    auto *zoom_out = add_button(kezu_icon(FluentIcon::ZOOM_OUT, IconTone::accent), QStringLiteral("缩小"));
    connect(zoom_out, &QToolButton::clicked, this,
            [this] { m_view->zoom_by(1.0 / ZoomableImageView::ZOOM_STEP); });
    auto *zoom_in = add_button(kezu_icon(FluentIcon::ZOOM_IN, IconTone::accent), QStringLiteral("放大"));
    connect(zoom_in, &QToolButton::clicked, this, [this] { m_view->zoom_by(ZoomableImageView::ZOOM_STEP); });
    auto *rotate = add_button(kezu_icon(FluentIcon::ROTATE, IconTone::accent), QStringLiteral("顺时针旋转"));
    connect(rotate, &QToolButton::clicked, this, &ImageViewer::rotate_clockwise);
    auto *edit = add_button(kezu_icon(FluentIcon::EDIT, IconTone::accent), QStringLiteral("编辑图片"));
    connect(edit, &QToolButton::clicked, this, &ImageViewer::edit_image);
    auto *copy = add_button(kezu_icon(FluentIcon::COPY, IconTone::accent), QStringLiteral("复制图片"));
    connect(copy, &QToolButton::clicked, this, &ImageViewer::copy_image);
    auto *save = add_button(kezu_icon(FluentIcon::SAVE, IconTone::accent), QStringLiteral("保存图片"));
    connect(save, &QToolButton::clicked, this, &ImageViewer::save_image);
    auto *close = add_button(kezu_icon(QStringLiteral("x"), IconTone::accent), QStringLiteral("关闭"));
    close->setObjectName(QStringLiteral("viewerClose"));
    connect(close, &QToolButton::clicked, this, &QWidget::hide);

    for (QToolButton *button : {zoom_out, zoom_in, rotate})
        bar->addWidget(button);
    bar->addWidget(make_separator(toolbar));
    for (QToolButton *button : {edit, copy, save})
        bar->addWidget(button);
    bar->addWidget(make_separator(toolbar));
    bar->addWidget(close);

    // Takes the view's place in the layout: showing one goes with hiding the other.
    m_placeholder = new QLabel(PLACEHOLDER_TEXT, this);
    m_placeholder->setObjectName(QStringLiteral("imagePlaceholder"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->hide();

    layout->addWidget(toolbar);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_placeholder, 1);

    connect(m_view, &ZoomableImageView::context_menu_requested, this, &ImageViewer::show_context_menu);

    m_loader = new PictureLoader(this);
    connect(m_loader, &PictureLoader::loaded, this, &ImageViewer::picture_loaded);
    connect(m_loader, &PictureLoader::failed, this, &ImageViewer::picture_refused);
}

// The viewer is only the first parent: adding the button to the toolbar's layout moves it under
// the toolbar, which the stylesheet's descendant selectors need.
QToolButton *ImageViewer::add_button(const QIcon &icon, const QString &tooltip) {
    auto *button = new QToolButton(this);
    button->setFixedSize(36, 36);
    button->setIcon(icon);
    button->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

// Takes about three quarters of the screen within fixed limits: 1280x720 gives 973x562, 1920x1080
// stops at 1100x820, and 800x600 is raised to 640x480.
QSize ImageViewer::window_size_for(const QSize &available) {
    const double width = std::min(1100.0, std::max(640.0, 0.76 * available.width()));
    const double height = std::min(820.0, std::max(480.0, 0.78 * available.height()));
    return QSize(int(std::lround(width)), int(std::lround(height)));
}

void ImageViewer::show_image(const QString &path) {
    m_request = Request::show;
    m_requested_path = path;
    m_loader->load(path);
}

// Without a picture shown, refused or loading there is nothing to replace. A refused picture
// counts, because its path is kept; the replacement is then presented in full.
void ImageViewer::replace_preview(const QString &path) {
    if (m_current_path.isEmpty() && !m_loader->loading())
        return;
    // A preview still loading is overtaken (only the latest request reports): this picture is
    // then shown in its place.
    if (!m_loader->loading() || m_request != Request::show)
        m_request = Request::replace;
    m_requested_path = path;
    m_loader->load(path);
}

bool ImageViewer::loading() const {
    return m_loader->loading();
}

bool ImageViewer::placeholder_shown() const {
    // isHidden tells of the label alone; isVisible would also be false while the whole window is
    // hidden.
    return !m_placeholder->isHidden();
}

QString ImageViewer::requested_path() const {
    return m_loader->loading() ? m_requested_path : m_current_path;
}

// show() and hide() both come through here, so the close button and Escape need no cancel of their
// own.
void ImageViewer::setVisible(bool visible) {
    // A picture arriving after the viewer was closed must not open it again.
    if (!visible)
        m_loader->cancel();
    QWidget::setVisible(visible);
}

void ImageViewer::picture_loaded(const QString &path, const QImage &picture) {
    const QPixmap pixmap = QPixmap::fromImage(picture);
    // swap_in divides by the width of the picture on screen, so it needs one; without it the
    // replacement is presented like a new picture.
    if (m_request == Request::replace && !m_current_pixmap.isNull())
        swap_in(path, pixmap);
    else
        present(path, pixmap);
    emit shown(path);
}

// A replacement that fails leaves the picture on screen untouched, and only the signal tells of
// it. Otherwise the old pixmap is dropped, so that copy or save cannot act on a picture no longer
// shown, and the path is kept for replace_preview.
void ImageViewer::picture_refused(const QString &path) {
    if (m_request == Request::show || m_current_pixmap.isNull()) {
        m_current_pixmap = QPixmap();
        m_current_path = path;
        m_quarter_turns = 0;
        m_view->set_pixmap(QPixmap());
        m_view->hide();
        m_placeholder->show();
        place_and_show();
    }
    emit refused(path);
}

void ImageViewer::present(const QString &path, const QPixmap &pixmap) {
    m_current_pixmap = pixmap;
    m_current_path = path;
    // The new picture arrives unturned; turns of the one before must not reach its replacement.
    m_quarter_turns = 0;
    m_placeholder->hide();
    m_view->show();
    m_view->set_pixmap(pixmap);
    place_and_show();
    // The window gets its final size only once the event loop has laid it out.
    QTimer::singleShot(0, m_view, &ZoomableImageView::fit_image);
}

// Before the window is shown its frame may be unknown, so at least the window's own size counts.
// In an available area of 1920x1040 at the origin, a frame of 1100x850 goes to (409, 94).
void ImageViewer::centre_frame_in(const QRect &available) {
    const QSize frame = frameGeometry().size().expandedTo(size());
    move(available.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

// Each presented picture or placeholder puts the window back to its computed size and the screen's
// centre; swap_in does not come here and leaves the window as the user placed it.
void ImageViewer::place_and_show() {
    QScreen *target = screen() ? screen() : QGuiApplication::primaryScreen();
    QRect available;
    if (target) {
        available = target->availableGeometry();
        resize(window_size_for(available.size()));
        centre_frame_in(available);
    }
    show();
    // The window manager's frame is known once the window is shown: the frame, not the picture
    // inside it, is what is centred.
    if (target)
        centre_frame_in(available);
    raise();
    activateWindow();
}

void ImageViewer::swap_in(const QString &path, QPixmap pixmap) {
    // The loaded picture is unturned, so the turns made so far are repeated on it, before the
    // widths are compared.
    if (m_quarter_turns != 0)
        pixmap = pixmap.transformed(QTransform().rotate(90.0 * m_quarter_turns), Qt::SmoothTransformation);
    const double ratio = double(pixmap.width()) / m_current_pixmap.width();
    // Centre and transform are read while the old picture is still in the view.
    const QPointF centre = m_view->mapToScene(m_view->viewport()->rect().center());
    QTransform transform = m_view->transform();
    m_current_pixmap = pixmap;
    m_current_path = path;
    m_view->replace_pixmap(pixmap);
    // A picture 2000 wide replacing one 500 wide has ratio 4: a zoom of 0.8 becomes 0.2, so both
    // cover 400 pixels, and the centre (100, 50) moves to (400, 200). The single ratio assumes
    // both have the same proportions.
    transform.scale(1.0 / ratio, 1.0 / ratio);
    m_view->setTransform(transform);
    m_view->sync_zoom_with_transform();
    m_view->centerOn(centre * ratio);
}

void ImageViewer::rotate_clockwise() {
    if (m_current_pixmap.isNull())
        return;
    // The pixels themselves are turned, so copying, saving and editing get the picture as seen.
    m_current_pixmap = m_current_pixmap.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
    // After a fourth turn the count is 0 again and swap_in rotates nothing.
    m_quarter_turns = (m_quarter_turns + 1) % 4;
    m_view->set_pixmap(m_current_pixmap);
}

void ImageViewer::copy_image() {
    if (m_current_pixmap.isNull())
        return;
    QGuiApplication::clipboard()->setPixmap(m_current_pixmap);
}

void ImageViewer::save_image() {
    if (m_current_pixmap.isNull())
        return;
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("另存为"),
        DialogFolders::start_path(DialogFolder::pictures, QStringLiteral("Kezu图片.png")),
        QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp)"));
    if (path.isEmpty())
        return;
    DialogFolders::remember_file(DialogFolder::pictures, path);
    save_image_to(path);
}

bool ImageViewer::save_image_to(const QString &path) const {
    if (m_current_pixmap.isNull())
        return false;
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    // Encoding goes to memory first, so a format Qt cannot write fails before the target is
    // touched.
    if (!m_current_pixmap.save(&buffer, format.isEmpty() ? nullptr : format.constData()))
        return false;
    // Written beside the target and renamed into place, so a failed write never leaves a
    // truncated picture where an old one was. A file the user names is theirs: the usual mode.
    AtomicWriteOptions options;
    options.mode = AtomicWriteOptions::USER_FILE_MODE;
    options.keep_target_mode = true;
    return write_file_atomically(path, encoded, options).ok();
}

void ImageViewer::edit_image() {
    if (m_current_pixmap.isNull())
        return;
    // The receiver gets its own pixels, independent of later turns here.
    emit edit_requested(m_current_pixmap.copy());
}

// Gives null without a picture, which the caller must check.
KezuContextMenu *ImageViewer::create_context_menu(QWidget *parent) {
    if (m_current_pixmap.isNull())
        return nullptr;
    auto *menu = new KezuContextMenu(parent);
    menu->addAction(kezu_icon(FluentIcon::COPY), QStringLiteral("复制"), this, &ImageViewer::copy_image);
    menu->addAction(kezu_icon(FluentIcon::SAVE_AS), QStringLiteral("另存为…"), this,
                    &ImageViewer::save_image);
    return menu;
}

void ImageViewer::show_context_menu(const QPoint &global_position) {
    KezuContextMenu *menu = create_context_menu(this);
    if (!menu)
        return;
    // popup() returns at once, so the menu deletes itself on closing; otherwise each one would
    // stay until the viewer, its parent, is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global_position);
}

void ImageViewer::keyPressEvent(QKeyEvent *event) {
    // Escape acts like the close button: the viewer is hidden, not destroyed, and show_image can
    // open it again.
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace lintor
