#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

namespace lintor {

// What the first bytes of a WebP file say about it, read without decoding: the RIFF container
// ("RIFF", its length, "WEBP") and the first chunk's picture size (a lossy "VP8 " key frame, a
// lossless "VP8L" header, or the canvas of an extended "VP8X" file). Used where bytes from the
// other side are judged before anything decodes them, so it trusts nothing: a short, truncated or
// self-contradicting header gives no answer.
struct WebpHeader {
    QSize size;
    bool animated = false;

    // `bytes` is the start of the file (30 bytes are enough); `file_size` its whole length, which
    // the RIFF length must match exactly.
    static std::optional<WebpHeader> read(const QByteArray &bytes, qint64 file_size);
};

} // namespace lintor
