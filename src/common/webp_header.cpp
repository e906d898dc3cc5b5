/*
 * Checks the container marks and the declared length, then reads the picture size from the fixed
 * fields of the first chunk.
 */
#include "common/webp_header.h"

namespace lintor {
namespace {

// Starts at the highest byte and shifts it up: the bytes 10 02 (hex) give 0x0210. The caller keeps
// the range inside `bytes` and `count` at 4 or less.
quint32 little_endian(const QByteArray &bytes, qsizetype at, int count) {
    quint32 value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

} // namespace

std::optional<WebpHeader> WebpHeader::read(const QByteArray &bytes, qint64 file_size) {
    constexpr qsizetype HEADER_BYTES = 30;
    // Thirty bytes reach the last field read below (bytes 27 to 29), so the indexing after this
    // needs no further checks.
    if (bytes.size() < HEADER_BYTES || file_size < HEADER_BYTES || !bytes.startsWith("RIFF") ||
        bytes.mid(8, 4) != "WEBP")
        return std::nullopt;
    // The RIFF length leaves out its first eight bytes: a 100-byte file declares 92. The 64-bit
    // sum cannot wrap.
    if (qint64(little_endian(bytes, 4, 4)) + 8 != file_size)
        return std::nullopt;
    const QByteArray chunk = bytes.mid(12, 4);
    WebpHeader header;
    if (chunk == "VP8 ") {
        // A key frame: bit 0 of the frame tag clear, then the start code 9d 01 2a.
        if ((quint8(bytes[20]) & 0x01) != 0 || quint8(bytes[23]) != 0x9d || quint8(bytes[24]) != 0x01 ||
            quint8(bytes[25]) != 0x2a)
            return std::nullopt;
        // The low 14 bits are the size; the two above them are a scaling hint.
        header.size =
            QSize(int(little_endian(bytes, 26, 2) & 0x3fff), int(little_endian(bytes, 28, 2) & 0x3fff));
    } else if (chunk == "VP8L") {
        if (quint8(bytes[20]) != 0x2f)
            return std::nullopt;
        // Two 14-bit fields, each stored as size minus one: 0xC001 gives width 1 + 1 = 2 and
        // height 3 + 1 = 4.
        const quint32 bits = little_endian(bytes, 21, 4);
        header.size = QSize(int(bits & 0x3fff) + 1, int((bits >> 14) & 0x3fff) + 1);
    } else if (chunk == "VP8X") {
        header.animated = (quint8(bytes[20]) & 0x02) != 0;
        header.size = QSize(int(little_endian(bytes, 24, 3)) + 1, int(little_endian(bytes, 27, 3)) + 1);
    } else {
        return std::nullopt;
    }
    // Only the "VP8 " branch can give zero, since the others add one.
    if (header.size.width() < 1 || header.size.height() < 1)
        return std::nullopt;
    return header;
}

} // namespace lintor
