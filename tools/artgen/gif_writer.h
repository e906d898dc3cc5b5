#pragma once

#include <QImage>
#include <QList>

namespace lintor::artgen {

// A small GIF89a encoder for looping animations with one-bit transparency: a median-cut
// palette shared by all frames, nearest-colour mapping without dithering (flat artwork bands
// less than it speckles), each frame cropped to its opaque area and cleared after showing.
class GifWriter {
public:
    // `fps` is rounded to whole hundredths of a second per frame, as GIF counts time.
    QByteArray encode(const QList<QImage> &frames, int fps) const;
};

} // namespace lintor::artgen
