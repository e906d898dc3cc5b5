#pragma once

#include <QByteArray>
#include <QtEndian>

#include <array>

namespace lintor::test {

// Bodies as a peer sends them with "Content-Encoding": a few kilobytes on the wire that expand
// to megabytes, so a test shows whether a limit counts what is received or what it decodes to.
enum class Encoding { Identity, Deflate, Gzip };

inline const char *encoding_name(Encoding encoding) {
    switch (encoding) {
    case Encoding::Deflate:
        return "deflate";
    case Encoding::Gzip:
        return "gzip";
    case Encoding::Identity:
        break;
    }
    return "identity";
}

inline quint32 crc32_of(const QByteArray &data) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// `data` encoded as the named content coding: "deflate" is the zlib stream qCompress makes (after
// its four length bytes), "gzip" the same deflate data between a gzip header and trailer.
inline QByteArray encoded(const QByteArray &data, Encoding encoding) {
    if (encoding == Encoding::Identity)
        return data;
    const QByteArray zlib = qCompress(data, 9).mid(4);
    if (encoding == Encoding::Deflate)
        return zlib;
    QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    gzip += zlib.mid(2, zlib.size() - 6); // the raw deflate data, without zlib's header and sum
    std::array<uchar, 8> trailer{};
    qToLittleEndian(crc32_of(data), trailer.data());
    qToLittleEndian(quint32(data.size()), trailer.data() + 4);
    gzip.append(reinterpret_cast<const char *>(trailer.data()), qsizetype(trailer.size()));
    return gzip;
}

} // namespace lintor::test
