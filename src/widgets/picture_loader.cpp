/*
 * Runs each decode on a pool thread and posts the picture back to the GUI thread through the
 * application's event queue. A job carries the serial it was started with, and apply() compares it
 * again, so an overtaken or cancelled result ends there without a signal.
 */
#include "widgets/picture_loader.h"

#include "widgets/picture_decoder.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace lintor {

PictureLoader::PictureLoader(QObject *parent) : QObject(parent) {}

void PictureLoader::load(const QString &path, const QSize &fit, Finish finish) {
    load_with(path, [path, fit, finish = std::move(finish)] {
        QImage picture = decode_received_picture(path, fit);
        if (!picture.isNull() && finish)
            picture = finish(std::move(picture));
        return picture;
    });
}

void PictureLoader::load_with(const QString &key, std::function<QImage()> decode) {
    const quint64 serial = ++m_serial;
    m_loading = true;
    QPointer<PictureLoader> self(this);
    // The global pool is waited for when the application ends, so a decode never outlives it.
    QThreadPool::globalInstance()->start([self, serial, key, decode = std::move(decode)] {
        QImage picture = decode();
        QCoreApplication *application = QCoreApplication::instance();
        if (!application)
            return;
        // Posted to the application because the loader may be gone by now; self is tested only on
        // the application's thread.
        QMetaObject::invokeMethod(
            application,
            [self, serial, key, picture = std::move(picture)] {
                if (self)
                    self->apply(serial, key, picture);
            },
            Qt::QueuedConnection);
    });
}

void PictureLoader::apply(quint64 serial, const QString &path, const QImage &picture) {
    // After loads 1 and 2, result 1 stops here and m_loading stays true for load 2.
    if (serial != m_serial)
        return;
    m_loading = false;
    if (picture.isNull())
        emit failed(path);
    else
        emit loaded(path, picture);
}

} // namespace lintor
