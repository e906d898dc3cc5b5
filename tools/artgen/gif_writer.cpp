/*
 * Turns a list of images into the bytes of a looping GIF. The encoder first counts the visible
 * pixels of all frames in coarse colour bins, and median_cut() reduces those bins to at most 255
 * colours plus a table from bin to palette index. Each frame is then cropped, translated to
 * indices through that table and compressed by its own LzwEncoder, which appends straight to the
 * output. Counting has to finish before the first frame is written, because the single palette
 * stands in the header. Counting and translating share one alpha threshold, so every visible pixel
 * has a table entry.
 */
#include "artgen/gif_writer.h"

#include <QRect>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace lintor::artgen {

namespace {

constexpr int TRANSPARENT_INDEX = 255;
constexpr int PALETTE_COLOURS = 255; // index 255 is the transparent one
constexpr int ALPHA_THRESHOLD = 128;

// Colours are binned at five bits per channel: 32768 bins keep the histogram small and are
// finer than anything the palette can resolve.
int bin_of(QRgb colour) {
    // Keeps the top five bits of each channel: #FFC93C gives 31, 25 and 7, so bin 31 * 1024 + 25 *
    // 32 + 7 = 32551.
    return (qRed(colour) >> 3) << 10 | (qGreen(colour) >> 3) << 5 | (qBlue(colour) >> 3);
}

// A group of bins that will become one palette colour. The channel and spread are only valid after
// measure(), and go stale whenever bins changes.
struct Box {
    std::vector<int> bins;
    int channel = 0;
    int spread = 0;
};

// Undoes bin_of() for one channel: 0 is red, 1 green and 2 blue, each as a value from 0 to 31.
int channel_of(int bin, int channel) {
    return (bin >> (10 - 5 * channel)) & 31;
}

void measure(Box &box) {
    std::array<int, 3> low{31, 31, 31}, high{0, 0, 0};
    for (int bin : box.bins) {
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], channel_of(bin, c));
            high[c] = std::max(high[c], channel_of(bin, c));
        }
    }
    box.channel = 0;
    // Starting below zero lets a box with a single bin end with spread 0. On a tie the earlier
    // channel wins, because the comparison is strict.
    box.spread = -1;
    for (int c = 0; c < 3; ++c) {
        if (high[c] - low[c] > box.spread) {
            box.spread = high[c] - low[c];
            box.channel = c;
        }
    }
}

// Entries of bin_index are meaningful only for bins that held pixels; the others stay 0.
struct Palette {
    std::vector<QRgb> colours;
    std::vector<uint8_t> bin_index; // nearest palette entry per bin
};

Palette median_cut(const std::vector<uint32_t> &histogram, const std::vector<std::array<double, 3>> &sums) {
    Box all;
    for (int bin = 0; bin < static_cast<int>(histogram.size()); ++bin) {
        if (histogram[bin] > 0)
            all.bins.push_back(bin);
    }
    Palette palette;
    palette.bin_index.assign(histogram.size(), 0);
    // Happens when no frame has a visible pixel. One black entry keeps the palette non-empty, and
    // no pixel will look up a bin.
    if (all.bins.empty()) {
        palette.colours.push_back(qRgb(0, 0, 0));
        return palette;
    }
    measure(all);
    std::vector<Box> boxes{all};
    while (static_cast<int>(boxes.size()) < PALETTE_COLOURS) {
        // Split the box that holds the most pixels among those that still can be split.
        int chosen = -1;
        uint64_t weight = 0;
        for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
            // A box with one bin has nothing to divide, so the loop can stop early with fewer than
            // 255 colours.
            if (boxes[i].bins.size() < 2 || boxes[i].spread <= 0)
                continue;
            uint64_t w = 0;
            for (int bin : boxes[i].bins)
                w += histogram[bin];
            if (w > weight) {
                weight = w;
                chosen = i;
            }
        }
        if (chosen < 0)
            break;
        Box box = std::move(boxes[chosen]);
        const int channel = box.channel;
        std::sort(box.bins.begin(), box.bins.end(),
                  [channel](int a, int b) { return channel_of(a, channel) < channel_of(b, channel); });
        uint64_t running = 0;
        size_t cut = 1;
        // Cuts where the running count reaches half the weight: counts 10, 30, 20, 40 give 10, 40,
        // 60, so three bins stay and one moves. Stopping before the last bin leaves the upper half
        // non-empty even when that bin outweighs all the others.
        for (size_t i = 0; i + 1 < box.bins.size(); ++i) {
            running += histogram[box.bins[i]];
            if (running * 2 >= weight) {
                cut = i + 1;
                break;
            }
            cut = i + 1;
        }
        Box upper;
        upper.bins.assign(box.bins.begin() + static_cast<std::ptrdiff_t>(cut), box.bins.end());
        box.bins.resize(cut);
        // Both halves need new measurements before the next round chooses a box and a channel to
        // sort by.
        measure(box);
        measure(upper);
        boxes[chosen] = std::move(box);
        boxes.push_back(std::move(upper));
    }
    for (const Box &box : boxes) {
        // Averages the true channel sums rather than the bin centres, so a box holding one exact
        // colour gives that colour back. Only bins with pixels are in boxes, so n is above zero.
        double r = 0, g = 0, b = 0, n = 0;
        for (int bin : box.bins) {
            r += sums[bin][0];
            g += sums[bin][1];
            b += sums[bin][2];
            n += histogram[bin];
        }
        palette.colours.push_back(qRgb(static_cast<int>(std::lround(r / n)),
                                       static_cast<int>(std::lround(g / n)),
                                       static_cast<int>(std::lround(b / n))));
    }
    for (int bin = 0; bin < static_cast<int>(histogram.size()); ++bin) {
        if (histogram[bin] == 0)
            continue;
        // The centre of the bin stands for all its pixels: channel value 31 becomes 252.
        const int r = channel_of(bin, 0) * 8 + 4, g = channel_of(bin, 1) * 8 + 4,
                  b = channel_of(bin, 2) * 8 + 4;
        int best = 0;
        int best_distance = 1 << 30;
        for (int i = 0; i < static_cast<int>(palette.colours.size()); ++i) {
            const QRgb c = palette.colours[i];
            const int dr = qRed(c) - r, dg = qGreen(c) - g, db = qBlue(c) - b;
            // Green differences weigh most and blue least. The largest possible result, 9 * 255 *
            // 255 = 585225, stays well below the starting best_distance.
            const int distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (distance < best_distance) {
                best_distance = distance;
                best = i;
            }
        }
        // With at most 255 colours the index never exceeds 254, so it cannot collide with the
        // transparent one.
        palette.bin_index[bin] = static_cast<uint8_t>(best);
    }
    return palette;
}

// Variable-width LZW as GIF specifies it, with 8-bit minimum code size.
class LzwEncoder {
public:
    explicit LzwEncoder(QByteArray &out) : out_(out) {}

    // Emits the code of the longest run already in the table, then records that run plus the next
    // symbol. For 7, 7, 7, 7 the codes are 256, 7, 258, 7, 257. An encoder serves one image only,
    // since the bit buffer is not cleared at the start.
    void encode(const std::vector<uint8_t> &indices) {
        reset_table();
        put(CLEAR);
        int prefix = -1;
        for (uint8_t symbol : indices) {
            if (prefix < 0) {
                prefix = symbol;
                continue;
            }
            // A prefix is below 4096 and a symbol below 256, so the pair indexes table_ directly.
            const int key = prefix << 8 | symbol;
            const int found = table_[key];
            if (found >= 0) {
                prefix = found;
                continue;
            }
            put(prefix);
            if (next_code_ < 4096) {
                table_[key] = next_code_++;
                // A decoder learns each entry one code later than it is recorded here, so the
                // width grows after code 512 is assigned, not after 511.
                if (next_code_ > (1 << width_) && width_ < 12)
                    ++width_;
            } else {
                // The clear code must go out at the current width before reset_table() returns to
                // nine bits.
                put(CLEAR);
                reset_table();
            }
            prefix = symbol;
        }
        if (prefix >= 0)
            put(prefix);
        put(END);
        if (bit_count_ > 0)
            block_.push_back(static_cast<char>(bits_ & 0xFF));
        flush_blocks(true);
    }

private:
    static constexpr int CLEAR = 256;
    static constexpr int END = 257;

    void reset_table() {
        table_.assign(4096 * 256, -1);
        next_code_ = 258;
        width_ = 9;
    }

    void put(int code) {
        // Codes are packed from the low bit up. Fewer than 8 bits are left over between calls, so
        // adding at most 12 always fits in 32. Code 256 at nine bits yields byte 0 and leaves a
        // single 1 bit.
        bits_ |= static_cast<uint32_t>(code) << bit_count_;
        bit_count_ += width_;
        while (bit_count_ >= 8) {
            block_.push_back(static_cast<char>(bits_ & 0xFF));
            bits_ >>= 8;
            bit_count_ -= 8;
        }
        flush_blocks(false);
    }

    void flush_blocks(bool all) {
        // Each block starts with its length in one byte, hence the limit of 255: 600 bytes become
        // blocks of 255, 255 and 90. The final call adds the empty block that ends the image data.
        while (block_.size() >= 255 || (all && !block_.isEmpty())) {
            const qsizetype n = std::min<qsizetype>(255, block_.size());
            out_.append(static_cast<char>(n));
            out_.append(block_.left(n));
            block_.remove(0, n);
        }
        if (all)
            out_.append('\0');
    }

    QByteArray &out_;
    QByteArray block_;
    std::vector<int> table_;
    int next_code_ = 258;
    int width_ = 9;
    uint32_t bits_ = 0;
    int bit_count_ = 0;
};

// Low byte first: 380 is written as 0x7C, 0x01.
void put_u16(QByteArray &out, int value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

// Reads pixels as QRgb, so the image must already be in a 32-bit ARGB format.
QRect opaque_bounds(const QImage &image) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) >= ALPHA_THRESHOLD) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // A frame with nothing visible still becomes a 1x1 image, which keeps its place and delay in
    // the animation.
    if (right < 0)
        return QRect(0, 0, 1, 1);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

QByteArray GifWriter::encode(const QList<QImage> &input, int fps) const {
    if (input.isEmpty())
        throw std::runtime_error("no frames");
    QList<QImage> frames;
    // Non-premultiplied 32-bit pixels let the loops below read true colours directly from the scan
    // lines.
    for (const QImage &frame : input)
        frames.append(frame.convertToFormat(QImage::Format_ARGB32));
    // The first frame sets the canvas size for the whole animation, so the others are expected to
    // match it.
    const QSize size = frames.first().size();

    std::vector<uint32_t> histogram(32768, 0);
    std::vector<std::array<double, 3>> sums(32768, {0, 0, 0});
    for (const QImage &frame : frames) {
        for (int y = 0; y < frame.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
            for (int x = 0; x < frame.width(); ++x) {
                if (qAlpha(line[x]) < ALPHA_THRESHOLD)
                    continue;
                const int bin = bin_of(line[x]);
                ++histogram[bin];
                sums[bin][0] += qRed(line[x]);
                sums[bin][1] += qGreen(line[x]);
                sums[bin][2] += qBlue(line[x]);
            }
        }
    }
    const Palette palette = median_cut(histogram, sums);

    QByteArray out("GIF89a");
    put_u16(out, size.width());
    put_u16(out, size.height());
    out.append(static_cast<char>(0xF7)); // global table of 256 entries
    out.append(static_cast<char>(TRANSPARENT_INDEX));
    out.append('\0');
    // Pads with black up to the 256 entries the header promised; the transparent slot is always
    // among the padding.
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < static_cast<int>(palette.colours.size()) ? palette.colours[i] : qRgb(0, 0, 0);
        out.append(static_cast<char>(qRed(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qBlue(c)));
    }
    // Loop forever.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    put_u16(out, 0);
    out.append('\0');

    // At 12 fps this is 8 hundredths, at 30 it is 3. The floor of 2 caps playback at 50 fps; fps
    // must be positive.
    const int delay = std::max(2, static_cast<int>(std::lround(100.0 / fps)));
    for (const QImage &frame : frames) {
        const QRect bounds = opaque_bounds(frame);
        out.append("\x21\xF9\x04", 3);
        // Each frame stores only its own crop, so without the restore, pixels of the previous
        // frame outside that crop would stay visible.
        out.append(static_cast<char>(0x09)); // restore to background after showing; transparency on
        put_u16(out, delay);
        out.append(static_cast<char>(TRANSPARENT_INDEX));
        out.append('\0');

        out.append(',');
        put_u16(out, bounds.x());
        put_u16(out, bounds.y());
        put_u16(out, bounds.width());
        put_u16(out, bounds.height());
        out.append('\0');

        std::vector<uint8_t> indices;
        indices.reserve(static_cast<size_t>(bounds.width()) * static_cast<size_t>(bounds.height()));
        for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
            for (int x = bounds.left(); x <= bounds.right(); ++x) {
                const QRgb pixel = line[x];
                indices.push_back(qAlpha(pixel) < ALPHA_THRESHOLD ? TRANSPARENT_INDEX
                                                                  : palette.bin_index[bin_of(pixel)]);
            }
        }
        // The code size of 8 has to agree with the encoder's clear code 256 and its nine-bit
        // start.
        out.append('\x08');
        LzwEncoder(out).encode(indices);
    }
    out.append(';');
    return out;
}

} // namespace lintor::artgen
