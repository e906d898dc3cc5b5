#include "widgets/animation_movie.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace lintor {

namespace {

EncryptedAssetReader &encrypted_reader() {
    static EncryptedAssetReader reader;
    return reader;
}

} // namespace

void set_encrypted_asset_reader(EncryptedAssetReader reader) {
    encrypted_reader() = std::move(reader);
}

QMovie *animation_movie_from_bytes(const QByteArray &bytes, QObject *parent) {
    auto *movie = new QMovie(parent);
    movie->setCacheMode(QMovie::CacheAll);
    if (bytes.isEmpty())
        return movie;
    // Parented to the movie, so the bytes live exactly as long as it does.
    auto *buffer = new QBuffer(movie);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    movie->setFormat(bytes.startsWith("RIFF") ? QByteArrayLiteral("webp") : QByteArrayLiteral("gif"));
    movie->setDevice(buffer);
    return movie;
}

QByteArray read_animation_bytes(const QString &path) {
    if (!path.endsWith(ENCRYPTED_ASSET_SUFFIX, Qt::CaseSensitive)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_ANIMATION_FILE_BYTES)
            return {};
        return file.readAll();
    }
    QByteArray bytes;
    if (const auto &reader = encrypted_reader()) {
        try {
            bytes = reader(path);
        } catch (const std::exception &) {
            // Unreadable cache entries are shown as "no animation" by every caller.
            bytes.clear();
        }
    }
    if (bytes.size() > MAX_ANIMATION_FILE_BYTES)
        bytes.clear();
    return bytes;
}

QMovie *animation_movie(const QString &path, QObject *parent) {
    // The format the name gives: the movie never picks a decoder by what the bytes claim. Other
    // names are read as bytes are, as WebP or GIF.
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format == "gif" || format == "webp" || format == "png") {
        auto *movie = new QMovie(path, format, parent);
        movie->setCacheMode(QMovie::CacheAll);
        return movie;
    }
    return animation_movie_from_bytes(read_animation_bytes(path), parent);
}

} // namespace lintor
