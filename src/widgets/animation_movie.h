#pragma once

#include <QByteArray>
#include <QMovie>
#include <QString>

#include <functional>

namespace lintor {

// Extension of the files of the encrypted reaction cache; compared case-sensitively.
inline const QString ENCRYPTED_ASSET_SUFFIX = QStringLiteral(".kezuenc");

// Reads the decrypted bytes of an encrypted cache file. It may throw (ValueError for bad magic,
// failed authentication or an unavailable key, any std::exception for I/O); a failure or empty
// bytes give an invalid movie.
using EncryptedAssetReader = std::function<QByteArray(const QString &path)>;

// Installed once by the owner of the encrypted cache; until then encrypted files give invalid
// movies. GUI thread only.
void set_encrypted_asset_reader(EncryptedAssetReader reader);

// The bytes of a reaction or pet animation file: plain files as they are, files ending
// ENCRYPTED_ASSET_SUFFIX decrypted through the installed reader. A file that cannot be read or
// decrypted, or one over MAX_ANIMATION_FILE_BYTES, gives empty bytes. Safe on any thread as long as
// the installed reader is.
inline constexpr qint64 MAX_ANIMATION_FILE_BYTES = 32 * 1024 * 1024;
QByteArray read_animation_bytes(const QString &path);

// A movie for a reaction or pet animation file, never null. Plain files ending ".gif", ".webp"
// or ".png" (in any case) are read directly in that format; any other file's bytes
// (read_animation_bytes: files ending ENCRYPTED_ASSET_SUFFIX decrypted into memory, never onto
// disk) play as "webp" when they begin "RIFF", else as "gif". No file is handed to a decoder its
// bytes pick. An unreadable file yields an invalid movie (isValid() false).
// Every frame is decoded once: the movie keeps its frames (QMovie::CacheAll), so looping does
// not decode again. Show it with HiDpiMovieLabel, which scales without touching the movie.
QMovie *animation_movie(const QString &path, QObject *parent = nullptr);

// The same for bytes already in memory (the format is sniffed as above).
QMovie *animation_movie_from_bytes(const QByteArray &bytes, QObject *parent = nullptr);

} // namespace lintor
