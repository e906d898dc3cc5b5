/*
 * Shows a chat picture scaled to a fixed box, with QPixmapCache shared between labels. A cache hit
 * finishes in the constructor; otherwise a PictureLoader runs and ends in show_fitted or
 * show_failure, which clear m_loading before they emit settled. Copying and saving start a new
 * loader on the file, because the pixmap on screen is only the reduced version. Clicks and quoting
 * leave as signals.
 */
#include "windows/chat_image_label.h"

#include "widgets/dialog_folders.h"
#include "widgets/kezu_context_menu.h"
#include "widgets/picture_decoder.h"
#include "widgets/picture_loader.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmapCache>

namespace lintor {

namespace {

const QString THUMBNAIL_SUFFIX = QStringLiteral(".thumb.webp");

// Cuts after the last separator of either kind, so "C:\a/b.png" gives "b.png". A path ending in a
// separator leaves nothing and gets the default name.
QString proposed_name(const QString &path) {
    const qsizetype cut = std::max(path.lastIndexOf(QChar('/')), path.lastIndexOf(QChar('\\')));
    const QString name = cut < 0 ? path : path.mid(cut + 1);
    return name.isEmpty() ? QStringLiteral("Kezu图片.png") : name;
}

qreal screen_ratio() {
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

} // namespace

ChatImageLabel::ChatImageLabel(const QString &path, QWidget *parent) : QLabel(parent), m_path(path) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("点击查看原图"));
    setAlignment(Qt::AlignCenter);
    // File size and screen ratio are part of the key as well, so a pixmap fitted for one ratio is
    // not reused at another.
    const QFileInfo info(path);
    // Kept in the pixmap cache by path and modification time, because every rebuild of a row (a
    // status change, new avatars) would otherwise decode the file again.
    m_cache_key = QStringLiteral("chat-image:%1:%2:%3:%4")
                      .arg(info.absoluteFilePath())
                      .arg(info.lastModified().toMSecsSinceEpoch())
                      .arg(info.size())
                      .arg(screen_ratio());
    // On a hit loading() stays false and settled is not emitted, so a caller has to check
    // loading() before waiting for the signal.
    if (QPixmap cached; QPixmapCache::find(m_cache_key, &cached)) {
        setPixmap(cached);
        return;
    }
    m_loading = true;
    setText(LOADING_TEXT);
    // Gives the loading text room; show_fitted lifts this minimum again so that a narrow picture
    // is not padded.
    setMinimumSize(120, 80);
    auto *loader = new PictureLoader(this);
    connect(loader, &PictureLoader::loaded, this,
            [this](const QString &, const QImage &picture) { show_fitted(picture); });
    connect(loader, &PictureLoader::failed, this, &ChatImageLabel::show_failure);
    const qreal ratio = screen_ratio();
    // At ratio 1.5 the box is 360 x 270 device pixels. An 800 x 600 picture is scaled to fill it
    // and, with the ratio set on the image, takes 240 x 180 on screen. The function given to the
    // loader captures these two values and not the label, so it does not depend on the label while
    // the load is under way.
    const QSize box(qRound(MAX_WIDTH * ratio), qRound(MAX_HEIGHT * ratio));
    loader->load(path, box, [box, ratio](QImage picture) {
        // Fitted in device pixels, so the picture stays sharp on high-DPI screens.
        QImage fitted = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        fitted.setDevicePixelRatio(ratio);
        return fitted;
    });
}

QImage ChatImageLabel::fitted_picture(const QString &path) {
    const qreal ratio = screen_ratio();
    const QSize box(qRound(MAX_WIDTH * ratio), qRound(MAX_HEIGHT * ratio));
    const QImage picture = decode_received_picture(path, box);
    // Returned before scaling, so callers can recognise a failed decode with isNull().
    if (picture.isNull())
        return {};
    QImage fitted = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    return fitted;
}

// Runs as a slot of the label and therefore on the GUI thread, where QPixmap and its cache have to
// be used. The signal comes last so that listeners find the pixmap and the flags already final.
void ChatImageLabel::show_fitted(const QImage &picture) {
    m_loading = false;
    const QPixmap fitted = QPixmap::fromImage(picture);
    QPixmapCache::insert(m_cache_key, fitted);
    setMinimumSize(0, 0);
    setPixmap(fitted);
    emit settled();
}

// Nothing is cached for a failure, so the next label built for the same path tries the file again.
void ChatImageLabel::show_failure() {
    m_loading = false;
    m_failed = true;
    setText(FAILED_TEXT);
    emit settled();
}

std::unique_ptr<QMenu> ChatImageLabel::context_menu() {
    auto menu = std::make_unique<KezuContextMenu>(this);
    // A thumbnail's menu does not depend on the file or on m_failed, since asking for the clear
    // picture makes sense even when the thumbnail is unreadable.
    if (m_path.endsWith(THUMBNAIL_SUFFIX)) {
        menu->addAction(kezu_icon(QStringLiteral("image")), QStringLiteral("查看清晰图片"), this,
                        [this] { emit clicked(m_path); });
    } else {
        // The file is looked up again at each opening because it may have gone since the label was
        // built. Callers have to expect the null.
        if (m_failed || !QFileInfo(m_path).isFile())
            return nullptr;
        menu->addAction(kezu_icon(FluentIcon::COPY), QStringLiteral("复制图片"), this,
                        [this] { copy_picture(); });
        menu->addAction(kezu_icon(QStringLiteral("download")), QStringLiteral("另存为…"), this,
                        [this] { save_picture(); });
    }
    menu->addAction(kezu_icon(QStringLiteral("message-circle")), QStringLiteral("引用"), this,
                    [this] { emit reference_requested(); });
    return menu;
}

// The loader deletes itself after either outcome, so repeated copies do not pile up as children of
// the label.
void ChatImageLabel::copy_picture() {
    auto *loader = new PictureLoader(this);
    connect(loader, &PictureLoader::loaded, loader, [loader](const QString &, const QImage &picture) {
        QGuiApplication::clipboard()->setImage(picture);
        loader->deleteLater();
    });
    connect(loader, &PictureLoader::failed, loader, &QObject::deleteLater);
    loader->load(m_path);
}

void ChatImageLabel::save_picture() {
    const QString target =
        QFileDialog::getSaveFileName(this, QStringLiteral("另存为"),
                                     DialogFolders::start_path(DialogFolder::pictures, proposed_name(m_path)),
                                     QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp)"));
    // A cancelled dialog gives an empty path; leaving here keeps the remembered folder unchanged.
    if (target.isEmpty())
        return;
    DialogFolders::remember_file(DialogFolder::pictures, target);
    // The file is written inside the function passed to load(), so both signals serve only to
    // dispose of the loader.
    auto *loader = new PictureLoader(this);
    connect(loader, &PictureLoader::loaded, loader, &QObject::deleteLater);
    connect(loader, &PictureLoader::failed, loader, &QObject::deleteLater);
    // The format follows the chosen extension; a failed write is not reported.
    loader->load(m_path, {}, [target](QImage picture) {
        picture.save(target);
        return picture;
    });
}

void ChatImageLabel::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        emit clicked(m_path);
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void ChatImageLabel::contextMenuEvent(QContextMenuEvent *event) {
    // Accepted even when there is no menu, otherwise the event would travel on to the parent
    // widget.
    event->accept();
    if (auto menu = context_menu())
        menu->exec(event->globalPos());
}

} // namespace lintor
