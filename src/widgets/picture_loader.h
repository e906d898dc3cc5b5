#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

namespace lintor {

// Decodes received pictures on the global thread pool (decode_received_picture) and hands each
// result back on the GUI thread, so a picture that is slow or hostile never holds the windows.
// Only the latest load() reports; an earlier one still running is dropped when it ends, and so
// is every result once the loader is gone.
//
// Signals (queued, on the loader's thread):
// - loaded(path, picture): the picture decoded.
// - failed(path): it could not be read or was refused; the caller shows its placeholder.
class PictureLoader : public QObject {
    Q_OBJECT

public:
    // Runs on the worker after the decode, on a picture that is never null, e.g. to scale it.
    using Finish = std::function<QImage(QImage)>;

    explicit PictureLoader(QObject *parent = nullptr);

    void load(const QString &path, const QSize &fit = {}, Finish finish = {});
    // The same for a picture that is no file: `decode` runs on the worker (blocking, thread-safe)
    // and a null picture is a failure; `key` stands for the path in the signals.
    void load_with(const QString &key, std::function<QImage()> decode);
    // Forgets the load under way: it reports nothing.
    void cancel() {
        ++m_serial;
        m_loading = false;
    }
    bool loading() const { return m_loading; }

signals:
    void loaded(const QString &path, const QImage &picture);
    void failed(const QString &path);

private:
    void apply(quint64 serial, const QString &path, const QImage &picture);

    quint64 m_serial = 0;
    bool m_loading = false;
};

} // namespace lintor
