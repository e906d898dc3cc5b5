/*
 * Collects titled lists of images and paints them onto one sheet: a caption on the left, up to
 * five sampled frames in the middle and one smaller frame on the right. The add calls only append
 * to rows_; drawing waits for save(), which sorts a copy by title and can therefore be const and
 * repeated. Each picture goes through checker() and then fitted(), so transparent areas reveal the
 * tiles underneath.
 */
#include "artgen/contact_sheet.h"

#include <QPainter>

#include <algorithm>

namespace lintor::artgen {

namespace {

constexpr int CELL = 190;
constexpr int SMALL = 146;
constexpr int SAMPLES = 5;
constexpr int CAPTION = 150;

void checker(QPainter &p, const QRect &rect, bool dark) {
    const QColor a = dark ? QColor("#2B2D33") : QColor("#FFFFFF");
    const QColor b = dark ? QColor("#35373E") : QColor("#F1ECEA");
    for (int y = rect.top(); y < rect.bottom(); y += 12) {
        for (int x = rect.left(); x < rect.right(); x += 12) {
            const bool odd = ((x - rect.left()) / 12 + (y - rect.top()) / 12) % 2;
            // A 190 pixel cell is not a multiple of 12, so the intersection trims the last tile to
            // 10 pixels and keeps it off the neighbouring cell.
            p.fillRect(QRect(x, y, 12, 12).intersected(rect), odd ? b : a);
        }
    }
}

void fitted(QPainter &p, const QRect &cell, const QImage &image) {
    // This enlarges as well as shrinks: a 400x200 image in a 190 cell becomes 190x95, with 47
    // pixels left above it.
    const QSize size = image.size().scaled(cell.size(), Qt::KeepAspectRatio);
    const QRect target(cell.x() + (cell.width() - size.width()) / 2,
                       cell.y() + (cell.height() - size.height()) / 2, size.width(), size.height());
    p.drawImage(target, image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace

void ContactSheet::add_animation(const QString &title, const QList<QImage> &frames) {
    rows_.append({title, frames});
}

void ContactSheet::add_still(const QString &title, const QImage &image) {
    rows_.append({title, {image}});
}

bool ContactSheet::save(const QString &path) const {
    // With no rows, no file is written and the call still counts as a success.
    if (rows_.isEmpty())
        return true;
    QList<Row> rows = rows_;
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.title < b.title; });
    const int width = CAPTION + SAMPLES * CELL + SMALL + 20;
    QImage sheet(width, static_cast<int>(rows.size()) * (CELL + 8), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor("#FFF7F4"));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(15);
    p.setFont(font);
    for (int r = 0; r < rows.size(); ++r) {
        const Row &row = rows[r];
        const int y = r * (CELL + 8) + 4;
        p.setPen(QColor("#3B2927"));
        p.drawText(QRect(6, y, CAPTION - 10, CELL), Qt::AlignVCenter | Qt::TextWordWrap,
                   QStringLiteral("%1\n%2 frames").arg(row.title).arg(row.frames.size()));
        const int shown = std::min<int>(SAMPLES, static_cast<int>(row.frames.size()));
        for (int i = 0; i < shown; ++i) {
            // Spreads the picks across the animation: 12 frames give 0, 2, 4, 7 and 9, while five
            // or fewer are each shown once.
            const int index = static_cast<int>(i * row.frames.size() / shown);
            const QRect cell(CAPTION + i * CELL, y, CELL, CELL);
            checker(p, cell, i % 2 == 1);
            fitted(p, cell, row.frames[index]);
        }
        const QRect small(CAPTION + SAMPLES * CELL + 10, y + (CELL - SMALL) / 2, SMALL, SMALL);
        checker(p, small, false);
        // Every row must hold at least one frame by this point.
        fitted(p, small, row.frames.first());
    }
    p.end();
    return sheet.save(path);
}

} // namespace lintor::artgen
