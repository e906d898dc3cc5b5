#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <vector>

namespace lintor {

// Every frame of a reaction or pet animation, decoded once and fitted into a small box: what a
// small animated view keeps instead of a QMovie, which holds the file's full-size frames and
// decodes on the GUI thread.
struct AnimationFrames {
    std::vector<QImage> frames; // premultiplied ARGB, all of one size
    std::vector<int> delays_ms; // one per frame

    bool empty() const { return frames.empty(); }
};

// Frames kept at most, and pixels over all frames: a file beyond either shows its first frames.
inline constexpr int MAX_ANIMATION_FRAMES = 240;
inline constexpr qint64 MAX_ANIMATION_PIXELS = 8 * 1024 * 1024;
// The delay of a frame that names none or less: browsers use the same floor.
inline constexpr int MIN_FRAME_DELAY_MS = 20;
inline constexpr int DEFAULT_FRAME_DELAY_MS = 100;

// Decodes the animation in `bytes` (WebP when they begin "RIFF", else GIF), each frame fitted into
// `bound` with its aspect ratio kept and never enlarged; at most `max_frames` (1 for a still of the
// first frame). Unreadable bytes give no frames. Safe on any thread.
AnimationFrames decode_animation_frames(const QByteArray &bytes, const QSize &bound,
                                        int max_frames = MAX_ANIMATION_FRAMES);

// The same for a file as animation_movie() reads it (encrypted cache files through the installed
// reader, which must then be safe on the calling thread).
AnimationFrames decode_animation_file(const QString &path, const QSize &bound,
                                      int max_frames = MAX_ANIMATION_FRAMES);

// The canvas size the header of an animation names, without decoding a frame; invalid when the
// bytes are not a readable WebP or GIF.
QSize animation_canvas_size(const QByteArray &bytes);

} // namespace lintor
