/*
 * Paints one of two cartoon characters with QPainter from a Pose. Shapes are laid out in body
 * units with the origin at the bottom centre of the body and y growing downwards, so heights above
 * the base are negative. The body pass layers ears, body, skin details, feet and face, and a
 * separate pass puts the arms on top. Drawing and the position queries share transform_of, so a
 * point returned for a Pose matches what is painted for that same Pose. Helpers leave pen and
 * brush changed, while the public painting methods restore the painter before returning.
 */
#include "artgen/character_painter.h"

#include <QRadialGradient>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lintor::artgen {

namespace {

constexpr double W = CharacterPainter::BODY_W / 2; // half width
constexpr double H = CharacterPainter::BODY_H;
// A pen is centred on the path it strokes, so half of this width, 2.75 units, falls outside the
// shape.
constexpr double OUTLINE = 5.5;
constexpr double ARM_RADIUS = 14.5;
constexpr double ARM_LENGTH = 38.0;

const QColor EYE("#2E2220");
const QColor MOUTH_INSIDE("#7A3030");
const QColor TONGUE("#F08A8A");
const QColor BLUSH(255, 128, 140);

struct Palette {
    QColor light, base, dark, outline, accent, accent_dark, nose, ear_inner, paw;
};

// Brown: caramel with a pale muzzle and a curl of hair. White: warm cream, a coral scarf,
// a grey-brown line soft enough for light desktops and dark enough for dark ones.
const Palette &palette(Skin skin) {
    // Function-local statics are built on the first call and live until the program ends, so
    // callers can keep the returned reference.
    static const Palette brown{QColor("#DDAA78"), QColor("#C08A5B"), QColor("#946240"),
                               QColor("#5A3828"), QColor("#F2D6AE"), QColor("#E2BC8E"),
                               QColor("#3B2927"), QColor("#8E5B3A"), QColor("#EFCB9E")};
    static const Palette white{QColor("#FFFFFF"), QColor("#FFF7EE"), QColor("#E8D8C8"),
                               QColor("#86706B"), QColor("#EE6F63"), QColor("#C9524A"),
                               QColor("#E88D92"), QColor("#F7B9BC"), QColor("#FFE9E4")};
    return skin == Skin::Brown ? brown : white;
}

// Maps body units to the canvas. Qt applies the last call to a point first: scale, then rotate,
// then translate, which keeps the base point fixed under both tilt and squash. Reordering the
// calls would make the character swing or slide. With scale 1 and squash 0.1, x grows by 1.1 and y
// shrinks to 0.9, so the body goes from 200 by 204 to 220 by 183.6.
QTransform transform_of(const Pose &pose) {
    QTransform t;
    t.translate(pose.base.x(), pose.base.y());
    t.rotate(pose.tilt);
    t.scale(pose.scale * (1 + pose.squash), pose.scale * (1 - pose.squash));
    return t;
}

// Four curves run clockwise from the top and are widest at 0.47 of the height. Control points lie
// level with the top and bottom points and straight above or below the side points, which keeps
// the joins smooth. When changing one side, mirror the change on the other.
QPainterPath body_path() {
    QPainterPath path;
    path.moveTo(0, -H);
    path.cubicTo(0.60 * W, -H, 1.0 * W, -0.80 * H, 1.0 * W, -0.47 * H);
    path.cubicTo(1.0 * W, -0.15 * H, 0.76 * W, 0, 0, 0);
    path.cubicTo(-0.76 * W, 0, -1.0 * W, -0.15 * H, -1.0 * W, -0.47 * H);
    path.cubicTo(-1.0 * W, -0.80 * H, -0.60 * W, -H, 0, -H);
    path.closeSubpath();
    return path;
}

// Anchor for eyes, nose, blush and mouth, so moving it moves them together. It rests at about (0,
// -113.2), and a face_shift of 1 moves it 22 units sideways or about 16.3 down.
QPointF face_centre(const Pose &pose) {
    return {pose.face_shift.x() * 0.22 * W, -0.555 * H + pose.face_shift.y() * 0.08 * H};
}

QPen line_pen(const QColor &colour, double width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Fill and line go down in one call, so the inner half of the line covers the edge of the fill.
// The painter keeps this pen and brush afterwards, so callers set their own before drawing the
// next detail.
void fill_outlined(QPainter &p, const QPainterPath &path, const QBrush &brush, const QColor &outline) {
    p.setPen(line_pen(outline, OUTLINE));
    p.setBrush(brush);
    p.drawPath(path);
}

// The gradient centre sits at the upper left, which makes the light seem to come from there.
// Beyond the radius the dark colour continues, since a Qt gradient pads by default.
QBrush body_brush(const Palette &c, double size) {
    QRadialGradient gradient(QPointF(-0.35 * W, -0.75 * H), size);
    gradient.setColorAt(0.0, c.light);
    gradient.setColorAt(0.55, c.base);
    gradient.setColorAt(1.0, c.dark);
    return gradient;
}

// Must run before the body is filled, because the body hides the lower part of the ears. The side
// factor mirrors position and rotation, so a positive ear_wiggle turns both ears outward.
void paint_ears(QPainter &p, const Pose &pose, const Palette &c) {
    for (int side : {-1, 1}) {
        p.save();
        const QPointF root(side * 0.56 * W, -0.86 * H);
        p.translate(root);
        p.rotate(side * pose.ear_wiggle);
        if (pose.skin == Skin::Brown) {
            QPainterPath ear;
            ear.addEllipse(QPointF(side * 2, -16), 21, 20);
            fill_outlined(p, ear, c.base, c.outline);
            p.setPen(Qt::NoPen);
            p.setBrush(c.ear_inner);
            p.drawEllipse(QPointF(side * 2.5, -16), 11, 10);
        } else {
            // This lean adds to the wiggle: with ear_wiggle 5 the ear stands 21 degrees outward.
            p.rotate(side * 16);
            QPainterPath ear;
            ear.addEllipse(QPointF(0, -17), 19, 24);
            fill_outlined(p, ear, c.base, c.outline);
            p.setPen(Qt::NoPen);
            p.setBrush(c.ear_inner);
            p.drawEllipse(QPointF(0, -17), 10, 14);
        }
        p.restore();
    }
}

// The origin moves to just below the top of the head, so the curl pivots at its root. The angle
// isn't mirrored, and it swings half as far again as the ears: a wiggle of 4 turns it by 6
// degrees.
void paint_tuft(QPainter &p, const Pose &pose, const Palette &c) {
    p.save();
    p.translate(0, -H + 6);
    p.rotate(pose.ear_wiggle * 1.5);
    QPainterPath tuft;
    tuft.moveTo(-9, 4);
    tuft.cubicTo(-14, -16, 6, -34, 24, -26);
    tuft.cubicTo(10, -24, 4, -14, 9, 4);
    tuft.closeSubpath();
    fill_outlined(p, tuft, c.base, c.outline);
    p.restore();
}

// The band is drawn wider than the body and then cut to the body shape, so its ends follow the
// body's curve. The loose ends aren't cut, and the knot comes last to cover the place where they
// meet the band.
void paint_scarf(QPainter &p, const Palette &c, const QPainterPath &body) {
    QPainterPath band;
    band.moveTo(-1.2 * W, -0.43 * H);
    band.quadTo(0, -0.27 * H, 1.2 * W, -0.43 * H);
    band.lineTo(1.2 * W, -0.33 * H);
    band.quadTo(0, -0.17 * H, -1.2 * W, -0.33 * H);
    band.closeSubpath();
    const QPainterPath scarf = band.intersected(body);
    fill_outlined(p, scarf, c.accent, c.accent_dark);
    // Knot and the two loose ends on the right of the chest.
    QPainterPath ends;
    ends.moveTo(0.46 * W, -0.27 * H);
    ends.cubicTo(0.56 * W, -0.20 * H, 0.56 * W, -0.12 * H, 0.50 * W, -0.05 * H);
    ends.lineTo(0.64 * W, -0.08 * H);
    ends.cubicTo(0.66 * W, -0.16 * H, 0.62 * W, -0.22 * H, 0.54 * W, -0.28 * H);
    ends.closeSubpath();
    fill_outlined(p, ends, c.accent, c.accent_dark);
    QPainterPath knot;
    knot.addEllipse(QPointF(0.50 * W, -0.29 * H), 11, 9);
    fill_outlined(p, knot, c.accent, c.accent_dark);
}

void paint_feet(QPainter &p, const Pose &pose, const Palette &c) {
    for (int side : {-1, 1}) {
        // A pose value of 0.5 raises the foot by 10 units. Subtracting the lift moves it up
        // because y grows downwards.
        const double lift = (side < 0 ? pose.foot_left : pose.foot_right) * 20;
        QPainterPath foot;
        foot.addEllipse(QPointF(side * 0.42 * W, -2 - lift), 23, 13);
        fill_outlined(p, foot, c.base, c.outline);
        p.setPen(Qt::NoPen);
        p.setBrush(c.paw);
        p.drawEllipse(QPointF(side * 0.42 * W, -1 - lift), 11, 6);
    }
}

// Draws a dark oval that flattens as blink rises. Once less than 0.18 of the opening is left, as
// with blink 0.9, a short line replaces it, since so thin an oval would hardly show.
void paint_open_eye(QPainter &p, QPointF centre, double rx, double ry, double blink, QPointF look,
                    int highlights) {
    const double open = 1.0 - std::clamp(blink, 0.0, 1.0);
    if (open < 0.18) {
        p.setPen(line_pen(EYE, 4.5));
        p.drawLine(centre + QPointF(-rx, 1), centre + QPointF(rx, 1));
        return;
    }
    // The oval also sinks as it closes, like a lid coming down. With ry 11 and blink 0.5 it is
    // half as tall and sits 2.2 units lower.
    const QPointF pupil = centre + QPointF(look.x() * 3.5, look.y() * 3.5 + (1 - open) * ry * 0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(EYE);
    p.drawEllipse(pupil, rx, ry * open);
    p.setBrush(Qt::white);
    if (open > 0.5) {
        p.drawEllipse(pupil + QPointF(-rx * 0.32, -ry * 0.38 * open), rx * 0.38, rx * 0.38);
        if (highlights > 1)
            p.drawEllipse(pupil + QPointF(rx * 0.35, ry * 0.35 * open), rx * 0.2, rx * 0.2);
    }
}

void paint_eyes(QPainter &p, const Pose &pose) {
    const QPointF f = face_centre(pose);
    for (int side : {-1, 1}) {
        const QPointF e = f + QPointF(side * 0.40 * W, -0.05 * H);
        Eyes kind = pose.eyes;
        // Wink is resolved per side before the switch, so its own label there is not reached and
        // just keeps the switch complete.
        if (kind == Eyes::Wink)
            kind = side < 0 ? Eyes::Open : Eyes::Happy;
        switch (kind) {
        case Eyes::Open:
        case Eyes::Wink:
            paint_open_eye(p, e, 8.5, 11, pose.blink, pose.look, 1);
            break;
        case Eyes::Sparkly:
            paint_open_eye(p, e, 11, 13.5, pose.blink, pose.look, 2);
            break;
        case Eyes::Teary: {
            // Passing 0 for blink keeps this eye open whatever the pose says, so the water line
            // below stays matched to a full-sized eye. The angry eye does the same for its brow.
            paint_open_eye(p, e, 10.5, 12.5, 0, pose.look, 2);
            p.setPen(line_pen(QColor(120, 190, 245, 220), 4));
            p.setBrush(Qt::NoBrush);
            QPainterPath water;
            water.moveTo(e + QPointF(-11, 6));
            water.quadTo(e + QPointF(0, 15), e + QPointF(11, 6));
            p.drawPath(water);
            break;
        }
        case Eyes::Angry:
            paint_open_eye(p, e, 8.5, 10, 0, pose.look, 1);
            p.setPen(line_pen(EYE, 4.5));
            // The brow runs from high on the outer side to low near the nose, and the side factor
            // mirrors it.
            p.drawLine(e + QPointF(side * 13, -19), e + QPointF(-side * 9, -12));
            break;
        case Eyes::Happy: {
            p.setPen(line_pen(EYE, 5));
            p.setBrush(Qt::NoBrush);
            QPainterPath arc;
            arc.moveTo(e + QPointF(-10, 4));
            arc.quadTo(e + QPointF(0, -12), e + QPointF(10, 4));
            p.drawPath(arc);
            break;
        }
        case Eyes::Closed: {
            p.setPen(line_pen(EYE, 4.5));
            p.setBrush(Qt::NoBrush);
            QPainterPath arc;
            arc.moveTo(e + QPointF(-10, -1));
            arc.quadTo(e + QPointF(0, 9), e + QPointF(10, -1));
            p.drawPath(arc);
            break;
        }
        case Eyes::Half: {
            p.save();
            // The clip cuts off the top of the eye just where the lid line is drawn afterwards. It
            // must be dropped before that line, or the upper half of the stroke would be lost.
            p.setClipRect(QRectF(e.x() - 14, e.y() - 1, 28, 20));
            paint_open_eye(p, e + QPointF(0, 1), 9, 10, 0, QPointF(pose.look.x(), 0.6), 0);
            p.restore();
            p.setPen(line_pen(EYE, 4.5));
            p.drawLine(e + QPointF(-11, -1), e + QPointF(11, -1));
            break;
        }
        case Eyes::Dazed:
            p.setPen(line_pen(EYE, 3.5));
            p.setBrush(Qt::white);
            p.drawEllipse(e, 11, 13);
            p.setPen(Qt::NoPen);
            p.setBrush(EYE);
            p.drawEllipse(e + pose.look * 4, 3.6, 3.6);
            break;
        case Eyes::Squeeze: {
            p.setPen(line_pen(EYE, 5));
            p.setBrush(Qt::NoBrush);
            QPainterPath mark;
            mark.moveTo(e + QPointF(-side * 9, -8));
            mark.lineTo(e + QPointF(side * 7, 0));
            mark.lineTo(e + QPointF(-side * 9, 8));
            p.drawPath(mark);
            break;
        }
        case Eyes::Spiral: {
            p.setPen(line_pen(EYE, 3.2));
            p.setBrush(Qt::NoBrush);
            QPainterPath spiral;
            for (int i = 0; i <= 40; ++i) {
                // The angle makes 2.6 turns while the radius grows from 1 to 12. Halfway, at i =
                // 20, that is 1.3 turns at radius 6.5. Multiplying by side makes the two spirals
                // wind in opposite directions.
                const double a = i / 40.0 * 2.6 * 2 * std::numbers::pi * side;
                const double r = 1.0 + i / 40.0 * 11;
                const QPointF q = e + QPointF(std::cos(a) * r, std::sin(a) * r);
                if (i == 0)
                    spiral.moveTo(q);
                else
                    spiral.lineTo(q);
            }
            p.drawPath(spiral);
            break;
        }
        case Eyes::Flat:
            p.setPen(line_pen(EYE, 5));
            p.drawLine(e + QPointF(-10, 0), e + QPointF(10, 0));
            break;
        }
    }
}

// Line mouths build a path and break to the shared drawPath at the end, which needs the empty
// brush set here. Filled mouths draw themselves and return early, so a new filled kind should do
// the same.
void paint_mouth(QPainter &p, const Pose &pose) {
    const QPointF m = face_centre(pose) + QPointF(0, 0.085 * H);
    const double open = std::clamp(pose.mouth_open, 0.0, 1.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(line_pen(EYE, 3.6));
    QPainterPath path;
    switch (pose.mouth) {
    case Mouth::Smile:
        path.moveTo(m + QPointF(-9, -1));
        path.quadTo(m + QPointF(0, 9), m + QPointF(9, -1));
        break;
    case Mouth::Cat:
        path.moveTo(m + QPointF(-10, -1));
        path.quadTo(m + QPointF(-5, 7), m + QPointF(0, 0));
        path.quadTo(m + QPointF(5, 7), m + QPointF(10, -1));
        break;
    case Mouth::Flat:
        path.moveTo(m + QPointF(-7, 2));
        path.lineTo(m + QPointF(7, 2));
        break;
    case Mouth::Wavy:
        path.moveTo(m + QPointF(-12, 2));
        path.cubicTo(m + QPointF(-8, -4), m + QPointF(-4, -4), m + QPointF(0, 2));
        path.cubicTo(m + QPointF(4, 8), m + QPointF(8, 8), m + QPointF(12, 2));
        break;
    case Mouth::Pout:
        path.moveTo(m + QPointF(-5, 4));
        path.quadTo(m + QPointF(0, -2), m + QPointF(5, 4));
        break;
    case Mouth::Frown:
        path.moveTo(m + QPointF(-9, 6));
        path.quadTo(m + QPointF(0, -4), m + QPointF(9, 6));
        break;
    case Mouth::Kiss:
        p.setPen(line_pen(QColor("#C2474A"), 3.6));
        path.moveTo(m + QPointF(-2, -6));
        path.quadTo(m + QPointF(7, -3), m + QPointF(0, 0));
        path.quadTo(m + QPointF(7, 3), m + QPointF(-2, 6));
        break;
    case Mouth::SmallO:
        p.setPen(line_pen(EYE, 3));
        p.setBrush(MOUTH_INSIDE);
        p.drawEllipse(m + QPointF(0, 2), 4.5, 5.5);
        return;
    case Mouth::Chew:
    case Mouth::Open: {
        // At mouth_open 0.5 the vertical radius is 7.5. The centre drops by half the radius, so
        // the mouth opens mostly downwards and its top edge moves little.
        const double ry = 3 + 9 * open;
        p.setPen(line_pen(EYE, 3));
        p.setBrush(MOUTH_INSIDE);
        p.drawEllipse(m + QPointF(0, ry * 0.5), 7 + 2 * open, ry);
        // The tongue appears when there is room for it. Its lowest point is 1.45 * ry below m and
        // the mouth's is 1.5 * ry, so it fits without a clip.
        if (open > 0.4) {
            p.setPen(Qt::NoPen);
            p.setBrush(TONGUE);
            p.drawEllipse(m + QPointF(0, ry * 1.05), 5, ry * 0.4);
        }
        return;
    }
    case Mouth::Laugh: {
        const double depth = 6 + 14 * open;
        QPainterPath laugh;
        laugh.moveTo(m + QPointF(-12, -2));
        laugh.lineTo(m + QPointF(12, -2));
        laugh.cubicTo(m + QPointF(12, depth), m + QPointF(-12, depth), m + QPointF(-12, -2));
        laugh.closeSubpath();
        p.setPen(line_pen(EYE, 3));
        p.setBrush(MOUTH_INSIDE);
        p.drawPath(laugh);
        // The tongue would spill out without this clip. At mouth_open 0.5 depth is 13, the curve
        // bottoms out at 9.25 below m, yet the tongue reaches about 15.3.
        p.save();
        p.setClipPath(laugh);
        p.setPen(Qt::NoPen);
        p.setBrush(TONGUE);
        p.drawEllipse(m + QPointF(0, depth * 0.8), 8, depth * 0.38);
        p.restore();
        return;
    }
    }
    p.drawPath(path);
}

// Paints back to front: muzzle, blush, eyes, nose, mouth. The brown muzzle has to come first or it
// would cover the nose and mouth.
void paint_face(QPainter &p, const Pose &pose, const Palette &c) {
    const QPointF f = face_centre(pose);
    if (pose.skin == Skin::Brown) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        p.drawEllipse(f + QPointF(0, 0.075 * H), 30, 21);
    }
    if (pose.blush > 0) {
        QColor blush = BLUSH;
        // A blush of 1 gives 0.55 opacity, and values above about 1.8 stay at full opacity because
        // of the clamp.
        blush.setAlphaF(std::clamp(0.55 * pose.blush, 0.0, 1.0));
        p.setPen(Qt::NoPen);
        p.setBrush(blush);
        for (int side : {-1, 1})
            p.drawEllipse(f + QPointF(side * 0.62 * W, 0.05 * H), 14, 8);
    }
    paint_eyes(p, pose);
    p.setPen(Qt::NoPen);
    p.setBrush(c.nose);
    if (pose.skin == Skin::Brown)
        p.drawEllipse(f + QPointF(0, 0.045 * H), 9.5, 6.5);
    else
        p.drawEllipse(f + QPointF(0, 0.05 * H), 7.5, 5);
    paint_mouth(p, pose);
}

// Unit vector for an arm angle, with x mirrored for the left arm so equal angles give a symmetric
// pose. For the right arm, 0 gives (0, 1), 90 gives (1, 0) and 180 gives (0, -1).
QPointF arm_direction(double degrees, bool left) {
    const double a = degrees * std::numbers::pi / 180.0;
    return {left ? -std::sin(a) : std::sin(a), std::cos(a)};
}

QPointF shoulder(bool left) {
    return {left ? -0.80 * W : 0.80 * W, -0.40 * H};
}

// End of the arm's centre line before the pose transform. Both the painted arm and the public paw
// position use it, so props stay aligned with the drawing. The default right arm, 14 degrees at
// length 1, ends near (89.2, -44.7).
QPointF paw_local(const Pose &pose, bool left) {
    const double angle = left ? pose.arm_left : pose.arm_right;
    return shoulder(left) + arm_direction(angle, left) * ARM_LENGTH * pose.arm_length;
}

} // namespace

QColor CharacterPainter::outline(Skin skin) {
    return palette(skin).outline;
}
QColor CharacterPainter::fill(Skin skin) {
    return palette(skin).base;
}

// The sign of y is flipped because callers count upwards while the drawing counts downwards: (0,
// 204) is the top of the head.
QPointF CharacterPainter::at(const Pose &pose, double x, double y) {
    return transform_of(pose).map(QPointF(x, -y));
}

QPointF CharacterPainter::paw(const Pose &pose, bool left) {
    return transform_of(pose).map(paw_local(pose, left));
}

QPointF CharacterPainter::face(const Pose &pose) {
    return transform_of(pose).map(face_centre(pose));
}

void CharacterPainter::paint(QPainter &painter, const Pose &pose) {
    paint_body(painter, pose);
    paint_arms(painter, pose);
}

// The order of the steps decides what covers what: the tint goes over the body and belly but under
// the scarf, feet and face, which keep their own colours.
void CharacterPainter::paint_body(QPainter &p, const Pose &pose) {
    const Palette &c = palette(pose.skin);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn before the pose transform is applied, so the shadow stays level when the body tilts.
    // Scale and squash are therefore worked in by hand.
    if (pose.shadow) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 24, 20, 34));
        p.drawEllipse(QPointF(pose.base.x(), pose.base.y() + 2), W * 0.9 * pose.scale * (1 + pose.squash),
                      11 * pose.scale);
    }
    // The true argument combines this with the transform already on the painter, so a caller's own
    // zoom or offset still applies.
    p.setTransform(transform_of(pose), true);
    paint_ears(p, pose, c);
    const QPainterPath body = body_path();
    fill_outlined(p, body, body_brush(c, 1.25 * H), c.outline);
    if (pose.skin == Skin::Brown) {
        // A paler belly keeps the brown shape from reading as one flat blob at small sizes.
        p.save();
        p.setClipPath(body);
        p.setPen(Qt::NoPen);
        QColor belly = c.accent;
        belly.setAlphaF(0.55);
        p.setBrush(belly);
        p.drawEllipse(QPointF(0, -0.14 * H), 0.62 * W, 0.22 * H);
        p.restore();
        if (pose.accessory)
            paint_tuft(p, pose, c);
    }
    if (pose.flush > 0) {
        p.save();
        p.setClipPath(body);
        QRadialGradient red(face_centre(pose), 1.1 * W);
        // Opacity fades from the face outwards. A flush of 0.5 gives alpha 60 at the centre and 0
        // at 1.1 * W away.
        red.setColorAt(0, QColor(240, 70, 60, static_cast<int>(120 * pose.flush)));
        red.setColorAt(1, QColor(240, 70, 60, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        // The rectangle spans the whole body, and the clip trims it to the body shape.
        p.drawRect(QRectF(-W, -H, 2 * W, H));
        p.restore();
    }
    if (pose.skin == Skin::White && pose.accessory)
        paint_scarf(p, c, body);
    if (pose.feet)
        paint_feet(p, pose, c);
    paint_face(p, pose, c);
    p.restore();
}

// Call it after paint_body with the same Pose, or the arms won't meet the shoulders. The left arm
// is finished before the right, so where they cross the right one lies on top.
void CharacterPainter::paint_arms(QPainter &p, const Pose &pose) {
    if (!pose.arms)
        return;
    const Palette &c = palette(pose.skin);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(transform_of(pose), true);
    for (bool left : {true, false}) {
        const QPointF from = shoulder(left) + arm_direction(left ? pose.arm_left : pose.arm_right, left) * 6;
        const QPointF to = paw_local(pose, left);
        QPainterPath arm(from);
        // A quadratic curve moves at its middle by half the control point's offset, hence the
        // factor 2: an arm_curve of 5 puts the control point 10 lower and the middle of the arm 5
        // lower.
        arm.quadTo((from + to) / 2 + QPointF(0, 2 * (left ? pose.arm_curve_left : pose.arm_curve_right)), to);
        p.setBrush(Qt::NoBrush);
        // The same path is stroked twice, 34.5 wide in the outline colour and then 29 wide in the
        // fur colour, which leaves a 2.75 rim along both sides and round the caps.
        p.setPen(line_pen(c.outline, 2 * ARM_RADIUS + OUTLINE));
        p.drawPath(arm);
        p.setPen(line_pen(c.base, 2 * ARM_RADIUS));
        p.drawPath(arm);
        // A pale pad at the tip reads as a paw even at the smallest size.
        const QPointF along = to - from;
        const double length = std::hypot(along.x(), along.y());
        // The pad sits 3.5 units past the end of the line, towards the rounded tip. The check
        // avoids dividing by zero when the arm is so short that both ends coincide.
        const QPointF pad = length > 0 ? to + along / length * 3.5 : to;
        p.setPen(Qt::NoPen);
        p.setBrush(c.paw);
        p.drawEllipse(pad, 7.5, 7.5);
    }
    p.restore();
}

} // namespace lintor::artgen
