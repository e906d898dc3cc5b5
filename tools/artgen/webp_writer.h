#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace lintor::artgen {

// Encodes frames as a looping animated WebP (lossy colour, alpha kept) or one still frame.
class WebpWriter {
public:
    // `method` trades encoding time for size (0 fastest .. 6 smallest).
    explicit WebpWriter(int quality = 76, int method = 5) : quality_(quality), method_(method) {}

    // Every frame shows for 1000 / fps ms; throws std::runtime_error on an encoder failure.
    QByteArray encode_animation(const QList<QImage> &frames, int fps) const;
    QByteArray encode_still(const QImage &frame) const;

private:
    int quality_;
    int method_;
};

} // namespace lintor::artgen
