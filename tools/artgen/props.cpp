/*
 * Draws the small objects and effects that scenes are put together from, as vector shapes on the
 * caller's painter. The drawing helpers wrap their work in save() and restore(), so the caller's
 * transform, pen and opacity come back unchanged. Many move the origin to a given centre and state
 * their shape as fractions of a size, with y growing downwards; parts drawn later cover earlier
 * ones, so the order of calls matters. Movement comes in as a phase or position and nothing is
 * remembered between calls. Random-looking placement comes from noise(), which depends only on its
 * arguments.
 */
#include "artgen/props.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lintor::artgen::props {

namespace {

constexpr double PI = std::numbers::pi;

// Round caps and joins keep thick outlines smooth at corners and line ends; Qt's default pen has
// square caps and bevelled joins.
QPen pen(const QColor &colour, double width) {
    QPen p(colour, width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// A factor of 150 divides the brightness by 1.5; 100 would leave the colour as it is.
QColor darker(const QColor &colour, int factor = 150) {
    return colour.darker(factor);
}

// Heart around the origin, s units wide. For s = 100 the tip is at (0, 35), the notch at (0, -28)
// and the widest points at x = -50 and 50. The halves mirror each other, so a changed control
// point needs the same change on the other side.
QPainterPath heart_path(double s) {
    QPainterPath path;
    path.moveTo(0, 0.35 * s);
    path.cubicTo(-0.2 * s, 0.18 * s, -0.5 * s, 0.02 * s, -0.5 * s, -0.18 * s);
    path.cubicTo(-0.5 * s, -0.40 * s, -0.22 * s, -0.50 * s, 0, -0.28 * s);
    path.cubicTo(0.22 * s, -0.50 * s, 0.5 * s, -0.40 * s, 0.5 * s, -0.18 * s);
    path.cubicTo(0.5 * s, 0.02 * s, 0.2 * s, 0.18 * s, 0, 0.35 * s);
    path.closeSubpath();
    return path;
}

} // namespace

// Maps a seed and an index to a fixed number from 0 up to, but not including, 1: the low 24 bits
// of the mixed value divided by 2 to the power of 24. Unsigned overflow wraps by definition, so
// the mixing can rely on it. Changing a constant moves everything placed with noise() and alters
// the popularity scores in library_writer.cpp.
double noise(unsigned seed, int i) {
    unsigned x = seed * 747796405u + static_cast<unsigned>(i) * 2891336453u + 12345u;
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return (x & 0xFFFFFF) / double(0x1000000);
}

// Draws nothing when alpha or size is zero or below, so a fade may run past its end.
void heart(QPainter &p, QPointF centre, double size, const QColor &colour, double angle, double alpha) {
    if (alpha <= 0 || size <= 0)
        return;
    p.save();
    p.translate(centre);
    p.rotate(angle);
    // Multiplies the opacity already set, so nested fades combine: 0.5 inside 0.5 gives 0.25.
    p.setOpacity(p.opacity() * std::clamp(alpha, 0.0, 1.0));
    QRadialGradient g(QPointF(-0.18 * size, -0.2 * size), 0.7 * size);
    g.setColorAt(0, colour.lighter(130));
    g.setColorAt(1, colour);
    // The outline grows with the heart but stays between 2 and 6 units: size 20 gives 2 instead of
    // 1.4, size 60 gives 4.2, size 100 gives 6 instead of 7.
    p.setPen(pen(darker(colour, 140), std::clamp(size * 0.07, 2.0, 6.0)));
    p.setBrush(g);
    p.drawPath(heart_path(size));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(QPointF(-0.24 * size, -0.2 * size), 0.08 * size, 0.06 * size);
    p.restore();
}

// Four-pointed star with tips half the size from the centre. The control points lie much closer
// in, which makes the sides hollow: for size 50 the tips are at 25, the control points at 6 on
// each axis.
void sparkle(QPainter &p, QPointF centre, double size, const QColor &colour, double alpha) {
    if (alpha <= 0 || size <= 0)
        return;
    p.save();
    p.translate(centre);
    p.setOpacity(p.opacity() * std::clamp(alpha, 0.0, 1.0));
    QPainterPath path;
    const double s = size / 2, n = size * 0.12;
    path.moveTo(0, -s);
    path.quadTo(n, -n, s, 0);
    path.quadTo(n, n, 0, s);
    path.quadTo(-n, n, -s, 0);
    path.quadTo(-n, -n, 0, -s);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
    p.restore();
}

// Ten corners, 36 degrees apart, alternate between the radii 0.5 and 0.24 of the size. Starting at
// -90 degrees points the first tip up: for size 100 it lies at (0, -50).
void star(QPainter &p, QPointF centre, double size, const QColor &colour, double angle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2 == 0 ? 0.5 : 0.24) * size;
        const double a = -PI / 2 + i * PI / 5;
        const QPointF q(std::cos(a) * r, std::sin(a) * r);
        if (i == 0)
            path.moveTo(q);
        else
            path.lineTo(q);
    }
    path.closeSubpath();
    p.setPen(pen(darker(colour, 135), std::clamp(size * 0.07, 2.0, 6.0)));
    p.setBrush(colour);
    p.drawPath(path);
    p.restore();
}

// The tip lies 0.6 of the size above centre and the round end about 0.39 below, so centre, about
// which the drop turns, is not its middle.
void sweat_drop(QPainter &p, QPointF centre, double size, double angle, double alpha) {
    if (alpha <= 0)
        return;
    p.save();
    p.translate(centre);
    p.rotate(angle);
    p.setOpacity(p.opacity() * std::clamp(alpha, 0.0, 1.0));
    QPainterPath drop;
    drop.moveTo(0, -0.6 * size);
    drop.cubicTo(0.25 * size, -0.2 * size, 0.4 * size, 0.05 * size, 0.4 * size, 0.2 * size);
    drop.cubicTo(0.4 * size, 0.45 * size, -0.4 * size, 0.45 * size, -0.4 * size, 0.2 * size);
    drop.cubicTo(-0.4 * size, 0.05 * size, -0.25 * size, -0.2 * size, 0, -0.6 * size);
    p.setPen(pen(QColor("#3F8FCB"), std::max(2.0, size * 0.08)));
    p.setBrush(QColor("#A9DCFA"));
    p.drawPath(drop);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 210));
    p.drawEllipse(QPointF(-0.12 * size, 0.12 * size), 0.08 * size, 0.12 * size);
    p.restore();
}

void tear(QPainter &p, QPointF centre, double size, double alpha) {
    sweat_drop(p, centre, size, 0, alpha);
}

// Three letters follow the same rising path a third of a cycle apart. size is a scale factor here,
// not a length: with 1, a letter grows from 16 to 26 units while it climbs 70.
void zzz(QPainter &p, QPointF origin, double phase, double size) {
    for (int i = 0; i < 3; ++i) {
        const double t = std::fmod(phase + i / 3.0, 1.0);
        const double s = (16 + 10 * t) * size;
        const QPointF c = origin + QPointF(28 * t * size + 10 * std::sin(t * 2 * PI), -70 * t * size);
        // Fades in over the first 15 percent and out over the last 20: t = 0.075 and t = 0.9 both
        // give 0.5. Alpha is 0 at either end, which hides the jump back to the start.
        const double alpha = t < 0.15 ? t / 0.15 : (t > 0.8 ? (1 - t) / 0.2 : 1);
        p.save();
        p.setOpacity(p.opacity() * alpha);
        QPainterPath z;
        z.moveTo(c + QPointF(-s / 2, -s / 2));
        z.lineTo(c + QPointF(s / 2, -s / 2));
        z.lineTo(c + QPointF(-s / 2, s / 2));
        z.lineTo(c + QPointF(s / 2, s / 2));
        p.setBrush(Qt::NoBrush);
        // The same path is stroked twice, wide in white and then narrower in blue, which leaves a
        // white rim of 0.08 s on each side.
        p.setPen(pen(QColor("#FFFFFF"), s * 0.34));
        p.drawPath(z);
        p.setPen(pen(QColor("#6C7BD9"), s * 0.18));
        p.drawPath(z);
        p.restore();
    }
}

// One corner stroke drawn four times, turned by 45, 135, 225 and 315 degrees. The inner save() and
// restore() keep these turns from adding up.
void anger_mark(QPainter &p, QPointF centre, double size) {
    p.save();
    p.translate(centre);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 4; ++i) {
        p.save();
        p.rotate(45 + i * 90);
        QPainterPath arc;
        arc.moveTo(0.16 * size, -0.42 * size);
        arc.quadTo(0.14 * size, -0.14 * size, 0.42 * size, -0.16 * size);
        p.setPen(pen(QColor("#FFFFFF"), size * 0.22));
        p.drawPath(arc);
        p.setPen(pen(QColor("#E53935"), size * 0.12));
        p.drawPath(arc);
        p.restore();
    }
    p.restore();
}

// The ellipses reach 0.58 of the size to the left and right of centre, outline not counted;
// window_frame() needs this to stay small enough to hide its clouds when they wrap.
void puff(QPainter &p, QPointF centre, double size, double alpha, const QColor &colour) {
    if (alpha <= 0)
        return;
    p.save();
    p.setOpacity(p.opacity() * std::clamp(alpha, 0.0, 1.0));
    QPainterPath cloud;
    cloud.addEllipse(centre + QPointF(-0.28 * size, 0.05 * size), 0.3 * size, 0.26 * size);
    cloud.addEllipse(centre + QPointF(0.05 * size, -0.12 * size), 0.34 * size, 0.3 * size);
    cloud.addEllipse(centre + QPointF(0.32 * size, 0.06 * size), 0.26 * size, 0.24 * size);
    cloud = cloud.simplified();
    p.setPen(pen(QColor("#B9AEB0"), std::max(2.0, size * 0.06)));
    p.setBrush(colour);
    p.drawPath(cloud);
    p.restore();
}

void music_note(QPainter &p, QPointF centre, double size, const QColor &colour, double angle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    p.setPen(pen(colour, size * 0.12));
    p.drawLine(QPointF(0.12 * size, 0.3 * size), QPointF(0.12 * size, -0.45 * size));
    p.drawLine(QPointF(0.12 * size, -0.45 * size), QPointF(0.42 * size, -0.3 * size));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // Limits the tilt of 25 degrees to the head of the note.
    p.save();
    p.translate(-0.05 * size, 0.32 * size);
    p.rotate(-25);
    p.drawEllipse(QPointF(0, 0), 0.2 * size, 0.14 * size);
    p.restore();
    p.restore();
}

// Lines point outwards from a ring, evenly spread: with a count of 8 they stand 45 degrees apart.
// rotation is in radians, unlike the angle parameters of other helpers, which are degrees. A count
// of 0 skips the loop, and with it the division.
void speed_lines(QPainter &p, QPointF centre, double radius, double length, int count, double rotation) {
    p.save();
    p.setPen(pen(QColor(140, 120, 118, 150), 4));
    for (int i = 0; i < count; ++i) {
        const double a = rotation + i * 2 * PI / count;
        const QPointF d(std::cos(a), std::sin(a));
        p.drawLine(centre + d * radius, centre + d * (radius + length));
    }
    p.restore();
}

// The first dots_shown dots are red and the rest pale, so 0 leaves all three pale and 3 or more
// colours them all. The tail hangs 0.42 of the height below rect, and the caller must leave room
// for it.
void dots_bubble(QPainter &p, QRectF rect, int dots_shown) {
    p.save();
    QPainterPath bubble;
    bubble.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    QPainterPath tail;
    tail.moveTo(rect.left() + rect.width() * 0.22, rect.bottom() - 4);
    tail.lineTo(rect.left() + rect.width() * 0.10, rect.bottom() + rect.height() * 0.42);
    tail.lineTo(rect.left() + rect.width() * 0.42, rect.bottom() - 4);
    // The tail starts 4 units inside the bubble, so joining the shapes gives one outline without a
    // line across the joint.
    bubble = bubble.united(tail);
    p.setPen(pen(QColor("#B7A19C"), 3.5));
    p.setBrush(QColor("#FFFDFC"));
    p.drawPath(bubble);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(i < dots_shown ? QColor("#F05047") : QColor("#EAD9D5"));
        p.drawEllipse(QPointF(rect.center().x() + (i - 1) * rect.width() * 0.24, rect.center().y()),
                      rect.height() * 0.12, rect.height() * 0.12);
    }
    p.restore();
}

// Three circles with radii 4, 7 and 10 lead from the given point to the cloud's lower edge, at a
// quarter, half and three quarters of the way.
void thought_bubble(QPainter &p, QPointF from, QRectF cloud, double alpha) {
    p.save();
    p.setOpacity(p.opacity() * alpha);
    p.setPen(pen(QColor("#B7A19C"), 3.5));
    p.setBrush(QColor("#FFFDFC"));
    const QPointF to(cloud.center().x() - cloud.width() * 0.25, cloud.bottom());
    for (int i = 0; i < 3; ++i) {
        const double t = (i + 1) / 4.0;
        const QPointF c = from + (to - from) * t;
        p.drawEllipse(c, 4 + i * 3, 4 + i * 3);
    }
    QPainterPath path;
    const double w = cloud.width(), h = cloud.height();
    for (int i = 0; i < 6; ++i) {
        const double a = i * PI / 3;
        path.addEllipse(cloud.center() + QPointF(std::cos(a) * w * 0.3, std::sin(a) * h * 0.26), w * 0.24,
                        h * 0.3);
    }
    path.addEllipse(cloud.center(), w * 0.34, h * 0.34);
    p.drawPath(path.simplified());
    p.restore();
}

// Turns the text into a path so that it can have an outline. The white stroke comes first and the
// fill covers its inner half: for size 40 the stroke is 8.8 wide, and 4.4 units of it show around
// each letter.
void label(QPainter &p, QPointF centre, const QString &text, double size, const QColor &colour,
           double angle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    // If this font is not installed, Qt picks another one and the letter shapes change.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(static_cast<int>(size));
    font.setBold(true);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF bounds = path.boundingRect();
    // addText() starts at the baseline, so the path is shifted by the middle of its real bounds to
    // centre the visible letters.
    path.translate(-bounds.center());
    p.setPen(pen(QColor("#FFFFFF"), size * 0.22));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
    p.restore();
}

// The post is drawn first so that the board covers its upper end; it reaches 0.7 of the board's
// height below the board.
void text_sign(QPainter &p, QRectF board, const QString &text, double angle) {
    p.save();
    p.translate(board.center());
    p.rotate(angle);
    const QRectF r(-board.width() / 2, -board.height() / 2, board.width(), board.height());
    p.setPen(pen(QColor("#8A5A3C"), 7));
    p.drawLine(QPointF(0, r.bottom()), QPointF(0, r.bottom() + board.height() * 0.7));
    p.setPen(pen(QColor("#B7867A"), 4.5));
    p.setBrush(QColor("#FFF4E6"));
    p.drawRoundedRect(r, 10, 10);
    p.restore();
    // Called after restore() because label() moves and turns the painter itself; inside the block
    // the angle would count twice.
    label(p, board.center(), text, board.height() * 0.48, QColor("#E0483F"), angle);
}

// The fish faces left. A wiggle from -1 to 1 swings the tail by 25 degrees each way.
void fish(QPainter &p, QPointF centre, double size, double angle, double wiggle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    const double s = size;
    QPainterPath tail;
    p.save();
    // The tail turns about a point at 0.42 of the size, just inside the body's end at 0.48, so the
    // body drawn later hides the joint.
    p.translate(0.42 * s, 0);
    p.rotate(wiggle * 25);
    tail.moveTo(0, 0);
    tail.lineTo(0.3 * s, -0.22 * s);
    tail.quadTo(0.22 * s, 0, 0.3 * s, 0.22 * s);
    tail.closeSubpath();
    p.setPen(pen(QColor("#2F6E9E"), 3.5));
    p.setBrush(QColor("#5FA8DC"));
    p.drawPath(tail);
    p.restore();
    QPainterPath body;
    body.moveTo(-0.5 * s, 0);
    body.cubicTo(-0.3 * s, -0.32 * s, 0.3 * s, -0.28 * s, 0.48 * s, 0);
    body.cubicTo(0.3 * s, 0.28 * s, -0.3 * s, 0.32 * s, -0.5 * s, 0);
    QLinearGradient g(0, -0.3 * s, 0, 0.3 * s);
    g.setColorAt(0, QColor("#8FCBF2"));
    g.setColorAt(1, QColor("#4E93CF"));
    p.setPen(pen(QColor("#2F6E9E"), 3.5));
    p.setBrush(g);
    p.drawPath(body);
    p.setPen(pen(QColor("#2F6E9E"), 2.5));
    p.setBrush(Qt::NoBrush);
    // Arc angles are in sixteenths of a degree, anticlockwise from the right: this one runs from
    // -70 to 70 degrees and bulges towards the tail.
    p.drawArc(QRectF(-0.12 * s, -0.18 * s, 0.2 * s, 0.36 * s), -70 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(INK);
    p.drawEllipse(QPointF(-0.3 * s, -0.04 * s), 0.045 * s, 0.045 * s);
    p.restore();
}

void laptop(QPainter &p, QPointF centre, double width, double glow) {
    // Seen from behind the screen: the character works at it, facing us.
    p.save();
    p.translate(centre);
    // centre is the middle of the screen's lower edge: for width 100 the screen rises 62 above it,
    // and the base is 120 wide and ends 10 below.
    const double w = width, h = width * 0.62;
    QRectF screen(-w / 2, -h, w, h);
    QLinearGradient g(0, -h, 0, 0);
    g.setColorAt(0, QColor("#DCE3EA"));
    g.setColorAt(1, QColor("#AEB9C4"));
    p.setPen(pen(QColor("#5F6B78"), 4.5));
    p.setBrush(g);
    p.drawRoundedRect(screen, 10, 10);
    QColor light = QColor("#FFFFFF");
    light.setAlphaF(0.25 + 0.35 * glow);
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawEllipse(QPointF(0, -h / 2), w * 0.09, w * 0.09);
    props::heart(p, QPointF(0, -h / 2), w * 0.13, QColor("#F58E86"));
    p.setPen(pen(QColor("#5F6B78"), 4.5));
    p.setBrush(QColor("#C3CCD5"));
    p.drawRoundedRect(QRectF(-w * 0.6, -4, w * 1.2, 14), 6, 6);
    p.restore();
}

void monitor(QPainter &p, QPointF centre, double width, double glow) {
    p.save();
    p.translate(centre);
    const double w = width, h = width * 0.66;
    p.setPen(pen(QColor("#5F6B78"), 4.5));
    p.setBrush(QColor("#AEB9C4"));
    p.drawRect(QRectF(-w * 0.07, -h * 0.02, w * 0.14, h * 0.28));
    p.drawRoundedRect(QRectF(-w * 0.3, h * 0.24, w * 0.6, 10), 5, 5);
    QLinearGradient g(0, -h, 0, 0);
    g.setColorAt(0, QColor("#DCE3EA"));
    g.setColorAt(1, QColor("#A6B2BE"));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(-w / 2, -h, w, h), 12, 12);
    QColor light("#FFF6C8");
    light.setAlphaF(0.2 + 0.5 * glow);
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawEllipse(QPointF(w * 0.3, -h * 0.8), w * 0.06, w * 0.06);
    p.restore();
}

// Fourteen keys in two rows, numbered from 0 at the top left: 8 is the second key of the lower
// row. A number outside 0 to 13, such as -1, marks none. Gaps are fixed, so width must exceed 100,
// where the height is 22 and a key's height, (22 - 14) / 2 - 4, is 0.
void keyboard(QPainter &p, QPointF centre, double width, int pressed_key) {
    p.save();
    p.translate(centre);
    const double w = width, h = width * 0.22;
    p.setPen(pen(QColor("#5F6B78"), 4));
    p.setBrush(QColor("#E4E9EE"));
    p.drawRoundedRect(QRectF(-w / 2, -h / 2, w, h), 8, 8);
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 2; ++row) {
        for (int k = 0; k < 7; ++k) {
            const int id = row * 7 + k;
            p.setBrush(id == pressed_key ? QColor("#F58E86") : QColor("#B9C3CD"));
            p.drawRoundedRect(QRectF(-w / 2 + 10 + k * (w - 20) / 7.0, -h / 2 + 7 + row * (h - 14) / 2.0,
                                     (w - 20) / 7.0 - 4, (h - 14) / 2.0 - 4),
                              3, 3);
        }
    }
    p.restore();
}

// Outline and corner radius are fixed while the body scales, so a small phone looks rounder.
void phone(QPainter &p, QPointF centre, double size, double angle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    const QRectF r(-size * 0.3, -size * 0.5, size * 0.6, size);
    p.setPen(pen(QColor("#4A3F55"), 4));
    p.setBrush(QColor("#8C7BA8"));
    p.drawRoundedRect(r, 9, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#D9D0EA"));
    p.drawEllipse(QPointF(0, -size * 0.18), size * 0.1, size * 0.1);
    p.restore();
}

// bite runs from 0 for a whole bun to 1. Two growing ellipses are cut from the shape itself, so
// fill and outline follow the bite; for size 100 and bite 0.5 their radii are 11 and 8.
void bun(QPainter &p, QPointF centre, double size, double bite) {
    p.save();
    p.translate(centre);
    QPainterPath shape;
    shape.moveTo(-0.5 * size, 0.25 * size);
    shape.cubicTo(-0.55 * size, -0.25 * size, -0.2 * size, -0.45 * size, 0, -0.45 * size);
    shape.cubicTo(0.2 * size, -0.45 * size, 0.55 * size, -0.25 * size, 0.5 * size, 0.25 * size);
    shape.closeSubpath();
    if (bite > 0) {
        QPainterPath chunk;
        chunk.addEllipse(QPointF(0.35 * size, -0.3 * size), 0.22 * size * bite, 0.22 * size * bite);
        chunk.addEllipse(QPointF(0.12 * size, -0.44 * size), 0.16 * size * bite, 0.16 * size * bite);
        shape = shape.subtracted(chunk);
    }
    QRadialGradient g(QPointF(-0.15 * size, -0.2 * size), 0.7 * size);
    g.setColorAt(0, QColor("#FFE9C4"));
    g.setColorAt(1, QColor("#E9A765"));
    p.setPen(pen(QColor("#9A5E32"), 4));
    p.setBrush(g);
    p.drawPath(shape);
    p.setPen(pen(QColor("#B97A45"), 3));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(-0.15 * size, -0.48 * size, 0.3 * size, 0.2 * size), 200 * 16, 140 * 16);
    p.restore();
}

// Two wisps climb half a cycle apart. Their alpha follows half a sine wave, 0 at both ends, which
// hides the jump back to the base. A wisp reaches at most 0.3 + 0.6 = 0.9 of the height above
// base.
void steam(QPainter &p, QPointF base, double phase, double height) {
    p.save();
    for (int i = 0; i < 2; ++i) {
        const double t = std::fmod(phase + i * 0.5, 1.0);
        QPainterPath wisp;
        const QPointF start = base + QPointF(i * 18 - 9, -t * height * 0.3);
        wisp.moveTo(start);
        wisp.cubicTo(start + QPointF(-10, -height * 0.25), start + QPointF(10, -height * 0.45),
                     start + QPointF(0, -height * 0.6));
        p.setPen(pen(QColor(255, 255, 255, static_cast<int>(200 * std::sin(t * PI))), 6));
        p.drawPath(wisp);
        p.setPen(pen(QColor(180, 160, 160, static_cast<int>(120 * std::sin(t * PI))), 2.5));
        p.drawPath(wisp);
    }
    p.restore();
}

// The filling is drawn before the bowl, whose front hides its lower part, so only a mound above
// the rim shows.
void bowl(QPainter &p, QPointF centre, double width, bool full) {
    p.save();
    p.translate(centre);
    const double w = width;
    if (full) {
        p.setPen(pen(QColor("#C9B9A6"), 3.5));
        p.setBrush(QColor("#FFFFFF"));
        p.drawEllipse(QPointF(0, -w * 0.08), w * 0.42, w * 0.2);
    }
    QPainterPath b;
    b.moveTo(-w / 2, -w * 0.05);
    b.lineTo(w / 2, -w * 0.05);
    b.cubicTo(w / 2, w * 0.35, -w / 2, w * 0.35, -w / 2, -w * 0.05);
    p.setPen(pen(QColor("#9A4C45"), 4));
    p.setBrush(QColor("#F07A6E"));
    p.drawPath(b);
    p.setPen(pen(QColor("#FFFFFF"), 4));
    p.drawLine(QPointF(-w * 0.3, w * 0.1), QPointF(w * 0.3, w * 0.1));
    p.restore();
}

// level is the filled part of the cup: for size 100 and level 0.6 the surface lies at 50 - 60 =
// -10, a little above centre.
void milk_tea(QPainter &p, QPointF centre, double size, double phase, double level) {
    p.save();
    p.translate(centre);
    const double w = size * 0.5, h = size;
    QPainterPath cup;
    cup.moveTo(-w / 2, -h / 2);
    cup.lineTo(w / 2, -h / 2);
    cup.lineTo(w * 0.4, h / 2);
    cup.lineTo(-w * 0.4, h / 2);
    cup.closeSubpath();
    p.setPen(pen(QColor("#8B6F5F"), 4));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawPath(cup);
    p.save();
    // The drink is a plain rectangle wider than the cup, and the clip gives it slanted sides. The
    // inner restore() lifts the clip before lid and straw, which reach outside the cup.
    p.setClipPath(cup);
    const double top = h / 2 - h * level;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#D9AE84"));
    p.drawRect(QRectF(-w, top, 2 * w, h));
    p.setBrush(QColor("#3B2927"));
    for (int i = 0; i < 7; ++i) {
        // Four pearls lie in the bottom row and three above, shifted by 0.1 w to sit between them:
        // for w = 50, pearl 5 is at -15 + 10 + 5 = 0.
        const double x = -w * 0.3 + (i % 4) * w * 0.2 + (i / 4) * w * 0.1;
        const double y = h / 2 - 8 - (i / 4) * 13 - std::fmod(phase * 40 + i * 17, 12.0) * 0.3;
        // Leaves out pearls that would come through the surface; their radius is 5.
        if (y > top + 6)
            p.drawEllipse(QPointF(x, y), 5, 5);
    }
    p.restore();
    p.setPen(pen(QColor("#8B6F5F"), 4));
    p.setBrush(QColor("#FFD9E0"));
    p.drawRoundedRect(QRectF(-w * 0.6, -h / 2 - 10, w * 1.2, 12), 6, 6);
    p.setPen(pen(QColor("#F05047"), 7));
    p.drawLine(QPointF(w * 0.1, -h / 2 - 8), QPointF(-w * 0.25, -h / 2 - h * 0.45));
    p.restore();
}

void water_glass(QPainter &p, QPointF centre, double size, double angle, double level) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    const double w = size * 0.55, h = size;
    QPainterPath glass;
    glass.moveTo(-w / 2, -h / 2);
    glass.lineTo(w / 2, -h / 2);
    glass.lineTo(w * 0.42, h / 2);
    glass.lineTo(-w * 0.42, h / 2);
    glass.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 240, 255, 150));
    p.drawPath(glass);
    p.save();
    p.setClipPath(glass);
    // Undoes the tilt so that the surface stays level on the canvas. The clip was set before this
    // turn and keeps the tilted shape of the glass; set afterwards, it would be upright.
    p.rotate(-angle);
    p.setBrush(QColor(110, 190, 245, 200));
    p.drawRect(QRectF(-size, h / 2 - h * level, 2 * size, 2 * size));
    p.restore();
    p.setPen(pen(QColor("#5C9BC9"), 4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(glass);
    p.setPen(pen(QColor(255, 255, 255, 200), 4));
    p.drawLine(QPointF(-w * 0.28, -h * 0.32), QPointF(-w * 0.24, h * 0.2));
    p.restore();
}

// The face is measured from the height of rect only, so a wider pillow does not stretch it: at
// height 100 the eyes lie 22 units to each side of the middle.
void pillow(QPainter &p, QRectF rect, bool with_face) {
    p.save();
    QPainterPath path;
    path.addRoundedRect(rect, rect.height() * 0.42, rect.height() * 0.42);
    p.setPen(pen(QColor("#86706B"), 4.5));
    p.setBrush(QColor("#FFF7EE"));
    p.drawPath(path);
    if (with_face) {
        const QPointF c = rect.center();
        const double s = rect.height();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#2E2220"));
        p.drawEllipse(c + QPointF(-0.22 * s, -0.06 * s), 0.05 * s, 0.065 * s);
        p.drawEllipse(c + QPointF(0.22 * s, -0.06 * s), 0.05 * s, 0.065 * s);
        p.setBrush(QColor("#E88D92"));
        p.drawEllipse(c + QPointF(0, 0.04 * s), 0.04 * s, 0.028 * s);
        p.setBrush(QColor(255, 128, 140, 130));
        p.drawEllipse(c + QPointF(-0.36 * s, 0.06 * s), 0.08 * s, 0.045 * s);
        p.drawEllipse(c + QPointF(0.36 * s, 0.06 * s), 0.08 * s, 0.045 * s);
        p.setPen(pen(QColor("#EE6F63"), 5));
        p.drawLine(QPointF(rect.left() + 10, rect.bottom() - s * 0.2),
                   QPointF(rect.right() - 10, rect.bottom() - s * 0.2));
    }
    p.restore();
}

// Runs clockwise from the lower left. The width must be above 96, or the third wave would end
// beyond the point where the right corner begins.
void blanket(QPainter &p, QRectF rect, const QColor &colour) {
    p.save();
    QPainterPath path;
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.left(), rect.top() + 18);
    path.quadTo(rect.left(), rect.top(), rect.left() + 24, rect.top() + 4);
    for (int i = 1; i <= 4; ++i) {
        const double x = rect.left() + rect.width() * i / 4.0;
        // Control points lie 6 above the top for odd i and 8 below for even i, which makes the
        // wave. The last piece stops 24 short to leave room for the corner: a width of 200 gives
        // ends at 50, 100, 150 and 176.
        path.quadTo(x - rect.width() / 8, rect.top() + (i % 2 ? -6 : 8), x - (i == 4 ? 24 : 0),
                    rect.top() + (i == 4 ? 4 : 2));
    }
    path.quadTo(rect.right(), rect.top(), rect.right(), rect.top() + 18);
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    QLinearGradient g(0, rect.top(), 0, rect.bottom());
    g.setColorAt(0, colour.lighter(115));
    g.setColorAt(1, colour);
    p.setPen(pen(darker(colour, 160), 4.5));
    p.setBrush(g);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 120));
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(rect.left() + rect.width() * (0.12 + 0.19 * i),
                              rect.top() + rect.height() * (i % 2 ? 0.45 : 0.7)),
                      6, 6);
    p.restore();
}

// tip_root is the middle of the lower edge, not the tip. swing shifts tip and ball by the same
// amount, which keeps them together: size 100 and swing 1 put them at x = 70 and 72.
void nightcap(QPainter &p, QPointF tip_root, double size, double swing) {
    p.save();
    p.translate(tip_root);
    QPainterPath cap;
    cap.moveTo(-0.55 * size, 0);
    cap.quadTo(-0.2 * size, -0.7 * size, (0.6 + swing * 0.1) * size, -0.55 * size);
    cap.quadTo(0.2 * size, -0.35 * size, 0.55 * size, 0);
    cap.closeSubpath();
    p.setPen(pen(QColor("#3E4C8A"), 4));
    p.setBrush(QColor("#7C8CE0"));
    p.drawPath(cap);
    p.setBrush(QColor("#FFFFFF"));
    p.drawRoundedRect(QRectF(-0.6 * size, -0.1 * size, 1.2 * size, 0.2 * size), 0.1 * size, 0.1 * size);
    p.drawEllipse(QPointF((0.62 + swing * 0.1) * size, -0.55 * size), 0.12 * size, 0.12 * size);
    p.restore();
}

// Cuts a smaller disc from a full one. For size 100 the radii are 50 and 42 and the middles about
// 28 apart; as 28 + 42 is more than 50, the cut breaks through the edge and leaves a crescent, not
// a ring.
void moon(QPainter &p, QPointF centre, double size) {
    QPainterPath full;
    full.addEllipse(centre, size / 2, size / 2);
    QPainterPath cut;
    cut.addEllipse(centre + QPointF(size * 0.25, -size * 0.12), size * 0.42, size * 0.42);
    p.save();
    p.setPen(pen(QColor("#D9A400"), 3.5));
    p.setBrush(QColor("#FFE27A"));
    p.drawPath(full.subtracted(cut));
    p.restore();
}

// Only the length and the wheel positions follow width. The wheels end 21 units below centre,
// outline not counted, which is where the ground belongs.
void skateboard(QPainter &p, QPointF centre, double width, double angle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    p.setPen(pen(QColor("#7A3F2E"), 4));
    p.setBrush(QColor("#F08A4B"));
    QPainterPath deck;
    deck.moveTo(-width / 2, -10);
    deck.quadTo(-width / 2 - 8, -22, -width / 2 - 14, -20);
    deck.lineTo(-width / 2 + 2, 2);
    deck.lineTo(width / 2 - 2, 2);
    deck.lineTo(width / 2 + 14, -20);
    deck.quadTo(width / 2 + 8, -22, width / 2, -10);
    deck.closeSubpath();
    p.drawPath(deck);
    p.setBrush(QColor("#5B5B6E"));
    p.drawEllipse(QPointF(-width * 0.32, 12), 9, 9);
    p.drawEllipse(QPointF(width * 0.32, 12), 9, 9);
    p.restore();
}

// Legs and claws come before the body, which covers their inner ends. A claw value from 0 to 1
// turns the claws outwards from 20 to 45 degrees.
void crab(QPainter &p, QPointF centre, double size, double claw) {
    p.save();
    p.translate(centre);
    const QColor red("#F0614F"), line("#9C3024");
    p.setPen(pen(line, 3.5));
    for (int side : {-1, 1}) {
        for (int k = 0; k < 3; ++k)
            p.drawLine(QPointF(side * 0.3 * size, 0.05 * size + k * 0.08 * size),
                       QPointF(side * 0.55 * size, 0.15 * size + k * 0.12 * size));
        p.save();
        p.translate(side * 0.4 * size, -0.25 * size);
        p.rotate(side * (20 + claw * 25));
        p.setBrush(red);
        QPainterPath pincer;
        pincer.addEllipse(QPointF(0, -0.12 * size), 0.14 * size, 0.17 * size);
        QPainterPath notch;
        notch.moveTo(0, -0.12 * size);
        notch.lineTo(-0.06 * size, -0.32 * size);
        notch.lineTo(0.08 * size, -0.32 * size);
        notch.closeSubpath();
        p.drawPath(pincer.subtracted(notch));
        p.restore();
    }
    p.setBrush(red);
    p.drawEllipse(QPointF(0, 0), 0.36 * size, 0.24 * size);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(-0.1 * size, -0.26 * size), 0.07 * size, 0.07 * size);
    p.drawEllipse(QPointF(0.1 * size, -0.26 * size), 0.07 * size, 0.07 * size);
    p.setPen(Qt::NoPen);
    p.setBrush(INK);
    p.drawEllipse(QPointF(-0.1 * size, -0.26 * size), 0.035 * size, 0.035 * size);
    p.drawEllipse(QPointF(0.1 * size, -0.26 * size), 0.035 * size, 0.035 * size);
    p.setPen(pen(line, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(-0.08 * size, -0.06 * size, 0.16 * size, 0.1 * size), 200 * 16, 140 * 16);
    p.restore();
}

void paper(QPainter &p, QPointF centre, double size, double angle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    p.setPen(pen(QColor("#A99A8E"), 3));
    p.setBrush(QColor("#FFFFFF"));
    p.drawRect(QRectF(-size * 0.38, -size * 0.5, size * 0.76, size));
    p.setPen(pen(QColor("#C9D2DC"), 3));
    // The last line stops at 0.05 of the size instead of 0.25, like the end of a paragraph.
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(-size * 0.25, -size * 0.3 + i * size * 0.18),
                   QPointF(size * (i == 3 ? 0.05 : 0.25), -size * 0.3 + i * size * 0.18));
    p.restore();
}

// The handle comes first because the case, drawn over it, hides its lower edge.
void briefcase(QPainter &p, QPointF centre, double size, double angle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    p.setPen(pen(QColor("#5A3828"), 4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(-size * 0.18, -size * 0.48, size * 0.36, size * 0.2), 5, 5);
    p.setBrush(QColor("#A4683F"));
    p.drawRoundedRect(QRectF(-size * 0.5, -size * 0.34, size, size * 0.68), 8, 8);
    p.setBrush(QColor("#FFC93C"));
    p.drawRect(QRectF(-size * 0.07, -size * 0.08, size * 0.14, size * 0.12));
    p.restore();
}

void window_frame(QPainter &p, QRectF rect, double phase, bool night) {
    p.save();
    QLinearGradient sky(rect.topLeft(), rect.bottomLeft());
    sky.setColorAt(0, night ? QColor("#4B5A9A") : QColor("#9ED6F7"));
    sky.setColorAt(1, night ? QColor("#8E8CC8") : QColor("#DDF2FD"));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(rect, 14, 14);
    p.save();
    // Keeps clouds within the window. The clip must be gone before the frame is drawn, or the
    // outer half of its 9 unit stroke would be cut off.
    p.setClipRect(rect);
    if (night) {
        moon(p, rect.topLeft() + QPointF(rect.width() * 0.72, rect.height() * 0.28), rect.width() * 0.2);
        // Stars sit in the upper 60 percent, with separate seeds for x and y so that the two do
        // not follow each other. They twinkle a fifth of a cycle apart.
        for (int i = 0; i < 5; ++i)
            sparkle(p,
                    rect.topLeft() + QPointF(rect.width() * noise(7, i), rect.height() * 0.6 * noise(8, i)),
                    12, QColor("#FFF3B0"), 0.5 + 0.5 * std::sin((phase + i * 0.2) * 2 * PI));
    } else {
        for (int i = 0; i < 2; ++i) {
            // For a width of 200 this runs from -60 to 260. A cloud of size 70 reaches about 41 to
            // each side, so it is out of view when it wraps.
            const double x = std::fmod(phase + i * 0.5, 1.0) * (rect.width() + 120) - 60;
            puff(p, rect.topLeft() + QPointF(x, rect.height() * (0.3 + 0.3 * i)), 70, 1.0);
        }
    }
    p.restore();
    p.setPen(pen(QColor("#A7795A"), 9));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect, 14, 14);
    p.drawLine(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
    p.drawLine(QPointF(rect.left(), rect.center().y()), QPointF(rect.right(), rect.center().y()));
    p.restore();
}

// top is the slab alone; the legs add 60 units below it and stand 14 units in from the ends.
void desk(QPainter &p, QRectF top) {
    p.save();
    p.setPen(pen(QColor("#8A5A3C"), 4.5));
    p.setBrush(QColor("#D9A273"));
    p.drawRect(QRectF(top.left() + 14, top.bottom(), 16, 60));
    p.drawRect(QRectF(top.right() - 30, top.bottom(), 16, 60));
    p.setBrush(QColor("#E8B98A"));
    p.drawRoundedRect(top, 8, 8);
    p.restore();
}

// Dial and button are sized by the width only: the dial ends 0.7 widths below the top and the
// button starts 0.36 above the bottom, so the height should exceed 1.06 widths. A press of 1
// lowers the button by 5 units.
void time_clock(QPainter &p, QRectF rect, double press, bool lit) {
    p.save();
    p.setPen(pen(QColor("#5F6B78"), 4.5));
    p.setBrush(QColor("#DCE3EA"));
    p.drawRoundedRect(rect, 12, 12);
    const QPointF c(rect.center().x(), rect.top() + rect.width() * 0.4);
    const double r = rect.width() * 0.3;
    p.setBrush(QColor("#FFFFFF"));
    p.drawEllipse(c, r, r);
    p.drawLine(c, c + QPointF(0, -r * 0.7));
    p.drawLine(c, c + QPointF(r * 0.5, 0));
    p.setBrush(lit ? QColor("#5BD38B") : QColor("#F05047"));
    p.drawRoundedRect(QRectF(rect.center().x() - rect.width() * 0.2,
                             rect.bottom() - rect.width() * 0.36 + press * 5, rect.width() * 0.4,
                             rect.width() * 0.2),
                      5, 5);
    p.restore();
}

// The picture ends at 0.28 of the size and the frame at 0.58, which leaves a strip for the heart
// at 0.42.
void photo(QPainter &p, QPointF centre, double size, double angle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    const QRectF frame(-size / 2, -size * 0.58, size, size * 1.16);
    p.setPen(pen(QColor("#B7A19C"), 4));
    p.setBrush(QColor("#FFFFFF"));
    p.drawRoundedRect(frame, 6, 6);
    const QRectF pic(-size * 0.42, -size * 0.5, size * 0.84, size * 0.78);
    QLinearGradient sky(pic.topLeft(), pic.bottomLeft());
    sky.setColorAt(0, QColor("#9ED6F7"));
    sky.setColorAt(1, QColor("#E3F5FF"));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRect(pic);
    p.setBrush(QColor("#FFC93C"));
    p.drawEllipse(pic.topLeft() + QPointF(pic.width() * 0.72, pic.height() * 0.28), size * 0.1, size * 0.1);
    QPainterPath hills;
    hills.moveTo(pic.bottomLeft());
    hills.lineTo(pic.left(), pic.bottom() - pic.height() * 0.25);
    hills.quadTo(pic.left() + pic.width() * 0.3, pic.bottom() - pic.height() * 0.6, pic.center().x(),
                 pic.bottom() - pic.height() * 0.3);
    hills.quadTo(pic.right() - pic.width() * 0.2, pic.bottom() - pic.height() * 0.55, pic.right(),
                 pic.bottom() - pic.height() * 0.3);
    hills.lineTo(pic.bottomRight());
    hills.closeSubpath();
    p.setBrush(QColor("#7CCB82"));
    p.drawPath(hills);
    heart(p, QPointF(0, size * 0.42), size * 0.16, HEART);
    p.restore();
}

// One petal is drawn five times, 72 degrees apart. It ends 0.26 + 0.24 = 0.5 of the size from
// centre; the middle disc goes last to cover the inner ends.
void flower(QPainter &p, QPointF centre, double size, const QColor &petal, double angle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    p.setPen(pen(darker(petal, 135), std::max(2.0, size * 0.06)));
    p.setBrush(petal);
    for (int i = 0; i < 5; ++i) {
        p.save();
        p.rotate(i * 72);
        p.drawEllipse(QPointF(0, -size * 0.26), size * 0.2, size * 0.24);
        p.restore();
    }
    p.setBrush(GOLD);
    p.drawEllipse(QPointF(0, 0), size * 0.16, size * 0.16);
    p.restore();
}

// Built like flower(), with twelve narrower petals 30 degrees apart that start under the middle
// disc.
void sunflower(QPainter &p, QPointF centre, double size, double angle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    p.setPen(pen(QColor("#C98A00"), std::max(2.0, size * 0.04)));
    p.setBrush(QColor("#FFC93C"));
    for (int i = 0; i < 12; ++i) {
        p.save();
        p.rotate(i * 30);
        p.drawEllipse(QPointF(0, -size * 0.32), size * 0.1, size * 0.2);
        p.restore();
    }
    p.setPen(pen(QColor("#5A3828"), std::max(2.0, size * 0.04)));
    p.setBrush(QColor("#8A5A3C"));
    p.drawEllipse(QPointF(0, 0), size * 0.2, size * 0.2);
    p.restore();
}

// side mirrors one wing to the other half; the knot is drawn last to hide the point where they
// meet.
void bow(QPainter &p, QPointF centre, double size, const QColor &colour, double angle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    p.setPen(pen(darker(colour, 150), std::max(2.5, size * 0.07)));
    p.setBrush(colour);
    for (int side : {-1, 1}) {
        QPainterPath wing;
        wing.moveTo(0, 0);
        wing.cubicTo(side * 0.2 * size, -0.45 * size, side * 0.55 * size, -0.35 * size, side * 0.52 * size,
                     0);
        wing.cubicTo(side * 0.55 * size, 0.35 * size, side * 0.2 * size, 0.45 * size, 0, 0);
        p.drawPath(wing);
    }
    p.drawEllipse(QPointF(0, 0), 0.13 * size, 0.15 * size);
    p.restore();
}

// Each piece falls through area and starts again, offset by its own noise value: phase 0.7 and
// offset 0.5 give t = 0.2, a fifth of the way down. Both seed and seed + 1 are used, so two
// independent showers need seeds at least 2 apart.
void confetti(QPainter &p, QRectF area, double phase, int count, unsigned seed) {
    static const QColor colours[] = {QColor("#F05047"), QColor("#FFC93C"), QColor("#7CC4F2"),
                                     QColor("#7CCB82"), QColor("#FF8FA3")};
    p.save();
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const double t = std::fmod(phase + noise(seed, i), 1.0);
        const double x = area.left() + area.width() * noise(seed + 1, i) + 14 * std::sin((t * 3 + i) * PI);
        const double y = area.top() + area.height() * t;
        p.save();
        p.translate(x, y);
        // 720 degrees are two whole turns, so a piece ends its fall at the angle it started with.
        p.rotate(t * 720 + i * 40);
        p.setBrush(colours[i % 5]);
        p.drawRect(QRectF(-6, -3, 12, 6));
        p.restore();
    }
    p.restore();
}

void jump_rope(QPainter &p, QPointF left_hand, QPointF right_hand, double phase) {
    // The rope swings round the character: over the head in the first half, under the feet
    // in the second; a flattened ellipse seen from the front.
    const double a = phase * 2 * PI;
    const QPointF mid = (left_hand + right_hand) / 2;
    const double reach = 190;
    // The middle of the rope is 210 units above the hands at phase 0, 20 above at 0.25 and 170
    // below at 0.5.
    const QPointF apex = mid + QPointF(0, -std::cos(a) * reach - 20);
    QPainterPath rope;
    rope.moveTo(left_hand);
    // The curve passes halfway between its control point and the middle of its ends, so the
    // control point lies twice as far out: hands at y = 200 and apex at -10 need it at -220.
    rope.quadTo(apex * 2 - mid, right_hand);
    p.save();
    p.setPen(pen(QColor("#F05047"), 5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(rope);
    p.restore();
}

// The handle is a whole ring drawn first, and the cup hides its left part. The band is 2 units
// shorter at each end to spare the outline.
void cup_coffee(QPainter &p, QPointF centre, double size) {
    p.save();
    p.translate(centre);
    p.setPen(pen(QColor("#7A5A48"), 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(size * 0.42, 0), size * 0.16, size * 0.18);
    p.setBrush(QColor("#FFFFFF"));
    p.drawRoundedRect(QRectF(-size * 0.4, -size * 0.4, size * 0.8, size * 0.8), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#F05047"));
    p.drawRect(QRectF(-size * 0.4 + 2, -size * 0.1, size * 0.8 - 4, size * 0.18));
    p.restore();
}

void pig_snout(QPainter &p, QPointF centre, double size) {
    p.save();
    p.setPen(pen(QColor("#C4607A"), 3.5));
    p.setBrush(QColor("#FFB3C6"));
    p.drawEllipse(centre, size * 0.5, size * 0.36);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#C4607A"));
    p.drawEllipse(centre + QPointF(-size * 0.18, 0), size * 0.08, size * 0.12);
    p.drawEllipse(centre + QPointF(size * 0.18, 0), size * 0.08, size * 0.12);
    p.restore();
}

// Two stripes on each side start 0.46 of the size from face and run inwards; three more stand
// above it, the middle one longest.
void tiger_stripes(QPainter &p, QPointF face, double size) {
    p.save();
    p.setPen(pen(QColor("#E08A2E"), size * 0.05));
    p.setBrush(Qt::NoBrush);
    for (int side : {-1, 1}) {
        for (int k = 0; k < 2; ++k) {
            const QPointF s = face + QPointF(side * size * 0.46, -size * 0.05 + k * size * 0.1);
            p.drawLine(s, s + QPointF(-side * size * 0.1, size * 0.02));
        }
    }
    const QPointF top = face + QPointF(0, -size * 0.32);
    p.drawLine(top + QPointF(-size * 0.06, 0), top + QPointF(-size * 0.04, size * 0.08));
    p.drawLine(top + QPointF(size * 0.06, 0), top + QPointF(size * 0.04, size * 0.08));
    p.drawLine(top + QPointF(0, -size * 0.02), top + QPointF(0, size * 0.1));
    p.restore();
}

// Edge and ribs are a darker and a lighter shade of the one colour. Five ribs split the length
// into six equal parts.
void mat(QPainter &p, QRectF rect, const QColor &colour) {
    p.save();
    p.setPen(pen(darker(colour, 140), 4));
    p.setBrush(colour);
    p.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    p.setPen(pen(colour.lighter(120), 4));
    for (int i = 1; i < 6; ++i)
        p.drawLine(QPointF(rect.left() + rect.width() * i / 6.0, rect.top() + 5),
                   QPointF(rect.left() + rect.width() * i / 6.0, rect.bottom() - 5));
    p.restore();
}

} // namespace lintor::artgen::props
