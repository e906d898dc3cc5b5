/*
 * Shows a picture file scaled to fit the message and reports clicks and quoting as signals. The
 * displayed pixmap comes from fitted_picture, which shares results through QPixmapCache; the menu
 * reads the file again at full size, because copying and saving need the unscaled pixels. The file
 * name's suffix decides which menu entries are offered.
 */
#include "windows/chat_image_label.h"

#include "widgets/kezu_context_menu.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPixmapCache>

namespace lintor {

namespace {

const QString THUMBNAIL_SUFFIX = QStringLiteral(".thumb.webp");

// Accepts both separators, so "C:\pics\a.png" gives "a.png". With no separator both searches
// return -1 and the whole path is the name; a path ending in a separator falls back to the default
// name.
QString proposed_name(const QString &path) {
    const qsizetype cut = std::max(path.lastIndexOf(QChar('/')), path.lastIndexOf(QChar('\\')));
    const QString name = cut < 0 ? path : path.mid(cut + 1);
    return name.isEmpty() ? QStringLiteral("Kezu图片.png") : name;
}

} // namespace

ChatImageLabel::ChatImageLabel(const QString &path, QWidget *parent) : QLabel(parent), m_path(path) {
    setPixmap(fitted_picture(path));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("点击查看原图"));
}

// Returns a null pixmap for an empty path, a path that is not a file or an unreadable picture.
// Failures are not cached, so a later call tries again.
QPixmap ChatImageLabel::fitted_picture(const QString &path) {
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    // Modification time and size make a file replaced under the same path miss its old entry; the
    // pixel ratio is included because the scaled result depends on it.
    const QString key = QStringLiteral("chat-image:%1:%2:%3:%4")
                            .arg(info.absoluteFilePath())
                            .arg(info.lastModified().toMSecsSinceEpoch())
                            .arg(info.size())
                            .arg(qApp ? qApp->devicePixelRatio() : 1.0);
    QPixmap fitted;
    if (QPixmapCache::find(key, &fitted))
        return fitted;
    QImageReader reader(path);
    // Applies the orientation stored in the file, so photos taken sideways appear upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // Fitted in device pixels, so the picture stays sharp on high-DPI screens.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // At ratio 2 the box has twice the pixels per side, and setting the ratio afterwards brings
    // the displayed size back to the logical limits. Pictures smaller than the box are enlarged to
    // it.
    fitted = QPixmap::fromImage(image.scaled(qRound(MAX_WIDTH * ratio), qRound(MAX_HEIGHT * ratio),
                                             Qt::KeepAspectRatio, Qt::SmoothTransformation));
    fitted.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, fitted);
    return fitted;
}

std::unique_ptr<QMenu> ChatImageLabel::context_menu() {
    auto menu = std::make_unique<KezuContextMenu>(this);
    // A thumbnail offers no copy or save, only a request for the clear picture through the same
    // signal as a left click.
    if (m_path.endsWith(THUMBNAIL_SUFFIX)) {
        menu->addAction(kezu_icon(QStringLiteral("image")), QStringLiteral("查看清晰图片"), this,
                        [this] { emit clicked(m_path); });
    } else {
        QImageReader reader(m_path);
        reader.setAutoTransform(true);
        // Decoded when the menu is built and captured by value, so copy and save still work if the
        // file disappears while the menu is open. An unreadable picture yields no menu at all.
        const QImage picture = reader.read();
        if (picture.isNull())
            return nullptr;
        menu->addAction(kezu_icon(FluentIcon::COPY), QStringLiteral("复制图片"),
                        [picture] { QGuiApplication::clipboard()->setImage(picture); });
        menu->addAction(kezu_icon(QStringLiteral("download")), QStringLiteral("另存为…"), this,
                        [this, picture] { save_picture(picture); });
    }
    menu->addAction(kezu_icon(QStringLiteral("message-circle")), QStringLiteral("引用"), this,
                    [this] { emit reference_requested(); });
    return menu;
}

void ChatImageLabel::save_picture(const QImage &picture) {
    const QString target = QFileDialog::getSaveFileName(this, QStringLiteral("另存为"), proposed_name(m_path),
                                                        QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp)"));
    // An empty name means the dialog was cancelled.
    if (target.isEmpty())
        return;
    // The format follows the chosen extension; a failed write is not reported.
    picture.save(target);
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
    // Accepted even when no menu appears, so the right click does not pass on to the parent
    // widget.
    event->accept();
    if (auto menu = context_menu())
        menu->exec(event->globalPos());
}

} // namespace lintor
