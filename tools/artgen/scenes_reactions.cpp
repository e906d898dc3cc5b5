// The 24 built-in reaction stickers. The first four double as screenshot stickers, read as a
// still picture, so their first frame carries the whole message.

#include "artgen/props.h"
#include "artgen/scene_kit.h"
#include "artgen/scenes.h"

#include <algorithm>

namespace lintor::artgen {

using namespace kit;
namespace P = props;

namespace {

// One group for both folders used below, so stickers and reactions are listed together although
// their files are kept apart.
const QString GROUP = QStringLiteral("reactions");

// For the four scenes that also work as a still picture. Their drawing must be complete at phase
// 0: an element whose strength starts at zero there would be absent from the first frame.
Animation sticker(const QString &key, const QString &title, int frames, int fps, Draw draw) {
    return make(QStringLiteral("pets/screenshot_stickers/%1.webp").arg(key), GROUP, title, frames, fps,
                std::move(draw));
}

// For the remaining reactions, which go to a different folder. Keys need to be unique per folder,
// not across them: 130 and 471 also occur among the status picks.
Animation reaction(const QString &key, const QString &title, int frames, int fps, Draw draw) {
    return make(QStringLiteral("pets/trial_reactions/%1.webp").arg(key), GROUP, title, frames, fps,
                std::move(draw));
}

// Adds glasses to a body that has already been painted; the nearly clear white fill lets the eyes
// show through. Offsets and line width grow with the pose scale, but the offsets are not rotated,
// so the glasses suit an upright pose like the one in serious_work().
void glasses(QPainter &p, const Pose &pose) {
    const QPointF f = CharacterPainter::face(pose);
    const double s = pose.scale;
    p.save();
    p.setPen(round_pen(QColor("#3B2927"), 4 * s));
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawEllipse(f + QPointF(-40 * s, -10 * s), 20 * s, 18 * s);
    p.drawEllipse(f + QPointF(40 * s, -10 * s), 20 * s, 18 * s);
    // The bridge runs from -20 to 20, which are the inner edges of the two lenses: centres at 40,
    // half-width 20.
    p.drawLine(f + QPointF(-20 * s, -12 * s), f + QPointF(20 * s, -12 * s));
    p.restore();
}

// Draws the flag around the holding point, with the pole reaching 20 px below and 90 px above it.
// The ripple repeats whenever wave_phase grows by a whole number, so a caller has to pass a phase
// that gains a whole number per loop.
void white_flag(QPainter &p, QPointF grip, double wave_phase) {
    p.save();
    p.setPen(round_pen(QColor("#8A5A3C"), 5));
    p.drawLine(grip + QPointF(0, 20), grip + QPointF(0, -90));
    QPainterPath flag;
    const QPointF top = grip + QPointF(0, -88);
    flag.moveTo(top);
    // The two control points move in opposite directions, which bends the edge into an S that
    // flips as the wave changes sign.
    flag.cubicTo(top + QPointF(20, -10 + 8 * wave(wave_phase)), top + QPointF(40, 10 - 8 * wave(wave_phase)),
                 top + QPointF(62, -2));
    flag.lineTo(top + QPointF(62, 38));
    // The lower edge runs backwards along the same curve, 40 px further down, with matching ripple
    // terms. The cloth therefore keeps its height while it waves.
    flag.cubicTo(top + QPointF(40, 50 - 8 * wave(wave_phase)), top + QPointF(20, 30 + 8 * wave(wave_phase)),
                 top + QPointF(0, 40));
    flag.closeSubpath();
    p.setPen(round_pen(QColor("#B7A19C"), 3.5));
    p.setBrush(QColor("#FFFFFF"));
    p.drawPath(flag);
    p.restore();
}

// Tail is the middle of the blunt end, and the tip lies length px to its right. The head takes a
// fixed 26 px, so length has to be larger than that to leave a shaft: 56 leaves 30. Opacity is
// restored on the way out.
void arrow(QPainter &p, QPointF tail, double length, double alpha) {
    p.save();
    p.setOpacity(alpha);
    QPainterPath shape;
    shape.moveTo(tail + QPointF(0, -9));
    shape.lineTo(tail + QPointF(length - 26, -9));
    shape.lineTo(tail + QPointF(length - 26, -24));
    shape.lineTo(tail + QPointF(length, 0));
    shape.lineTo(tail + QPointF(length - 26, 24));
    shape.lineTo(tail + QPointF(length - 26, 9));
    shape.lineTo(tail + QPointF(0, 9));
    shape.closeSubpath();
    p.setPen(round_pen(QColor("#B63A32"), 4));
    p.setBrush(QColor("#F05047"));
    p.drawPath(shape);
    p.restore();
}

// At phase 0 the hops are zero, yet the arm is already stretched, the arrow is opaque and the
// exclamation mark stands upright, so the first frame reads as a full picture.
Animation look_here() {
    return sticker(QStringLiteral("1088"), QStringLiteral("看这里"), 12, 12, [](QPainter &p, double t, int) {
        Pose pose = stand(Skin::White);
        pose.base = {134, 336};
        pose.tilt = -4;
        pose.eyes = Eyes::Open;
        pose.look = QPointF(1, 0);
        pose.face_shift = QPointF(0.35, 0);
        pose.mouth = Mouth::Open;
        pose.mouth_open = 0.5 + 0.3 * hop(t, 2);
        pose.arm_left = 20;
        pose.arm_right = 96;
        pose.arm_length = 1.5 + 0.1 * hop(t, 2);
        CharacterPainter::paint(p, pose);
        const QPointF paw = CharacterPainter::paw(pose, false);
        // The arrow starts 20 to 30 px from the paw, and the arm itself lengthens on the same hop.
        // Both add up to one stronger nudge, twice per loop.
        arrow(p, paw + QPointF(20 + 10 * hop(t, 2), -6), 56, 1.0);
        P::label(p, QPointF(296, 150), QStringLiteral("!"), 70, QColor("#F05047"), 10 * wave(t));
    });
}

Animation praise() {
    return sticker(QStringLiteral("1611"), QStringLiteral("夸夸"), 12, 12, [](QPainter &p, double t, int) {
        Pose pose = stand(Skin::Brown);
        pose.base = {190, 340 - 10 * hop(t, 2)};
        pose.eyes = Eyes::Happy;
        pose.mouth = Mouth::Laugh;
        pose.mouth_open = 0.6 + 0.3 * hop(t, 2);
        pose.blush = 1.6;
        pose.arm_left = 120 + 30 * hop(t, 2);
        pose.arm_right = 120 + 30 * hop(t, 2);
        CharacterPainter::paint(p, pose);
        for (int i = 0; i < 3; ++i) {
            // Y grows downwards, so these negative angles lie above the centre. They are -2.3,
            // -1.5 and -0.7 radians, which puts the stars at about (90, 96), (201, 60) and (305,
            // 110), an arc over the head.
            const double a = -2.3 + i * 0.8;
            // The offset of i / 3 staggers the growth and the rocking, so the stars twinkle one
            // after another.
            P::star(p, QPointF(190 + std::cos(a) * 150, 200 + std::sin(a) * 140), 40 + 8 * hop(t, 2, i / 3.0),
                    P::GOLD, 15 * wave(t, 1, i / 3.0));
        }
        P::label(p, QPointF(312, 250), QStringLiteral("棒"), 54, QColor("#F05047"), 12);
    });
}

Animation hug_me() {
    return sticker(QStringLiteral("783"), QStringLiteral("抱抱"), 16, 12, [](QPainter &p, double t, int) {
        const double squeeze = hop(t, 2);
        // The large heart is painted first to serve as a backdrop, and it swells on the same
        // squeeze that presses the characters down.
        P::heart(p, QPointF(190, 196), 250 + 14 * squeeze, QColor("#FFB3BE"));
        Pose b = pair_left(Skin::Brown);
        Pose w = pair_right(Skin::White);
        b.base = {128, 338};
        w.base = {252, 338};
        b.tilt = 8;
        w.tilt = -8;
        b.squash = w.squash = 0.04 * squeeze;
        b.face_shift = QPointF(0.3, 0);
        w.face_shift = QPointF(-0.3, 0);
        b.eyes = w.eyes = Eyes::Closed;
        b.mouth = w.mouth = Mouth::Cat;
        b.blush = w.blush = 1.8;
        b.arm_left = 18;
        w.arm_right = 18;
        b.arm_right = w.arm_left = 98;
        b.arm_length = w.arm_length = 1.9;
        b.arm_curve_right = w.arm_curve_left = 14;
        // As in the other embraces, both bodies come before both sets of arms so the inner arms
        // wrap over the partner.
        CharacterPainter::paint_body(p, b);
        CharacterPainter::paint_body(p, w);
        CharacterPainter::paint_arms(p, b);
        CharacterPainter::paint_arms(p, w);
    });
}

Animation furious() {
    return sticker(QStringLiteral("1598"), QStringLiteral("生气"), 12, 12, [](QPainter &p, double t, int) {
        Pose pose = stand(Skin::Brown);
        pose.base = {190, 338 - 16 * hop(t, 2)};
        // The squash is the reverse of the hop: 0.06 on the ground and 0 at the top, which gives
        // each landing some weight.
        pose.squash = 0.06 * (1 - hop(t, 2));
        pose.eyes = Eyes::Angry;
        pose.mouth = Mouth::Frown;
        pose.flush = 1.0;
        pose.arm_left = 150 + 20 * wave(t, 2);
        pose.arm_right = 150 - 20 * wave(t, 2);
        CharacterPainter::paint(p, pose);
        // Mark and steam are positioned through the pose, so they jump along with the character
        // instead of staying behind in the air.
        P::anger_mark(p, CharacterPainter::at(pose, -60, 200), 54);
        for (int i = 0; i < 3; ++i) {
            // Staggered thirds mean the puffs are at strengths 1, 0.67 and 0.33 at phase 0, so the
            // first frame already shows steam at different stages.
            const double d = cycle(t, 2, i / 3.0);
            P::puff(p, CharacterPainter::at(pose, -60 + i * 60, 215 + 60 * d), 34 + 20 * d, 1 - d);
        }
    });
}

Animation so_happy() {
    return reaction(QStringLiteral("41"), QStringLiteral("好开心"), 16, 14, [](QPainter &p, double t, int) {
        // Painted before the character, so the confetti falls behind it.
        P::confetti(p, QRectF(30, 12, 320, 290), t, 18, 41);
        Pose pose = stand(Skin::Brown);
        const double air = hop(t, 2);
        pose.base = {190, 338 - 40 * air};
        // Near the ground the body is squashed, otherwise slightly stretched. Air is below 0.2 for
        // about 0.03 of the loop on either side of phases 0 and 0.5, so the squash lasts only
        // around the landings.
        pose.squash = air < 0.2 ? 0.08 : -0.04;
        pose.tilt = 6 * wave(t);
        pose.eyes = Eyes::Happy;
        pose.mouth = Mouth::Laugh;
        pose.mouth_open = 1.0;
        pose.blush = 1.6;
        // The arms trade places during the jump: 130 and 170 on the ground, level at 150 halfway
        // up, then 170 and 130 at the top.
        pose.arm_left = 130 + 40 * air;
        pose.arm_right = 170 - 40 * air;
        CharacterPainter::paint(p, pose);
    });
}

Animation spin() {
    return reaction(QStringLiteral("266"), QStringLiteral("转圈圈"), 16, 14, [](QPainter &p, double t, int) {
        Pose pose = stand(Skin::White);
        pose.face_shift = QPointF(0.8 * wave(t), 0);
        pose.look = QPointF(wave(t), 0);
        // A quarter-cycle offset makes this a cosine, so the tilt is strongest when the face is in
        // the middle and zero when it is turned furthest. Together they suggest a circular
        // movement from a flat drawing.
        pose.tilt = 8 * wave(t, 1, 0.25);
        pose.eyes = Eyes::Happy;
        pose.mouth = Mouth::Open;
        pose.mouth_open = 0.6;
        pose.arm_left = 100 + 20 * wave(t);
        pose.arm_right = 100 - 20 * wave(t);
        pose.foot_left = 0.5 * hop(t, 2);
        CharacterPainter::paint(p, pose);
        for (int i = 0; i < 3; ++i) {
            // Each note makes one full circle per loop, so it ends where it began. The radii of
            // 150 and 40 flatten the circle into an ellipse, as if seen from the side.
            const double a = (t + i / 3.0) * TAU;
            P::music_note(p, QPointF(190 + std::cos(a) * 150, 200 + std::sin(a) * 40 - 60), 40,
                          i == 1 ? QColor("#7C8CE0") : QColor("#F05047"), 10 * std::cos(a));
        }
        p.setPen(round_pen(QColor(140, 120, 118, 120), 4));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree. The start travels one full turn per loop
        // and is wrapped: at phase 0.5 it is 380 * 16 = 6080, which wraps to 320, or 20 degrees.
        // The span stays at 100 degrees.
        p.drawArc(QRectF(40, 290, 300, 50), static_cast<int>((200 + t * 360) * 16) % (360 * 16), 100 * 16);
    });
}

Animation full_tummy() {
    return reaction(QStringLiteral("78"), QStringLiteral("吃饱饱"), 16, 12, [](QPainter &p, double t, int) {
        // Bowl and chopsticks are set down before the character, which would cover them wherever
        // it overlaps.
        P::bowl(p, QPointF(318, 316), 80, false);
        p.setPen(round_pen(QColor("#8A5A3C"), 5));
        p.drawLine(QPointF(300, 300), QPointF(350, 250));
        p.drawLine(QPointF(312, 302), QPointF(356, 258));
        Pose pose = stand(Skin::Brown);
        pose.base = {178, 338};
        pose.squash = 0.11 + 0.02 * wave(t, 2);
        pose.eyes = Eyes::Closed;
        pose.mouth = Mouth::Cat;
        pose.blush = 1.6;
        // The half-cycle offset makes the paws pat in turn, with angles between -38 and -28.
        pose.arm_left = -38 + 10 * hop(t, 2);
        pose.arm_right = -38 + 10 * hop(t, 2, 0.5);
        CharacterPainter::paint(p, pose);
        const double d = cycle(t);
        // The puff leaves the face up and to the left, growing as it fades. At phase 0.5 it is
        // offset by (-85, -70) with size 40 and strength 0.5.
        P::puff(p, CharacterPainter::face(pose) + QPointF(-70 - 30 * d, -40 - 60 * d), 30 + 20 * d, 1 - d);
        P::sparkle(p, QPointF(90, 110), 20, P::GOLD, pulse(t, 0.3, 0.9));
    });
}

Animation milk_tea() {
    return reaction(QStringLiteral("135"), QStringLiteral("喝奶茶"), 16, 12, [](QPainter &p, double t, int) {
        Pose pose = stand(Skin::White);
        pose.eyes = Eyes::Closed;
        pose.mouth = Mouth::SmallO;
        pose.blush = 1.5 + 0.4 * hop(t, 2);
        pose.arm_left = -40;
        pose.arm_right = -40;
        CharacterPainter::paint_body(p, pose);
        // The P:: prefix matters here: without it the name would find the enclosing scene
        // function, which has the same name. The last argument falls from 0.75 towards 0.5 over
        // the loop.
        P::milk_tea(p, CharacterPainter::at(pose, 0, 48), 96, t, 0.75 - 0.25 * cycle(t));
        CharacterPainter::paint_arms(p, pose);
        P::heart(p, QPointF(292, 112 - 20 * cycle(t)), 30, P::PINK, 10, 1 - cycle(t));
        // Half a cycle behind the first heart, so one is at half strength when the other starts
        // afresh.
        P::heart(p, QPointF(86, 140 - 20 * cycle(t, 1, 0.5)), 24, P::PINK, -10, 1 - cycle(t, 1, 0.5));
    });
}

Animation cute() {
    return reaction(QStringLiteral("82"), QStringLiteral("卖个萌"), 16, 12, [](QPainter &p, double t, int) {
        Pose pose = stand(Skin::Brown);
        pose.tilt = 9 * wave(t);
        pose.eyes = Eyes::Wink;
        pose.mouth = Mouth::Cat;
        pose.blush = 2.0;
        pose.arm_left = -125;
        pose.arm_right = -125;
        pose.arm_length = 0.95;
        pose.ear_wiggle = 8 * wave(t, 2);
        CharacterPainter::paint(p, pose);
        P::sparkle(p, QPointF(80, 100), 30, P::GOLD, pulse(t, 0, 0.6));
        // Its window opens at 0.4, before the gold one closes at 0.6, so the twinkling passes from
        // one side to the other without a gap.
        P::sparkle(p, QPointF(304, 84), 26, P::PINK, pulse(t, 0.4, 1.0));
        P::heart(p, QPointF(310, 170), 30, P::HEART, 12, 0.4 + 0.6 * hop(t));
    });
}

Animation kiss() {
    return reaction(QStringLiteral("96"), QStringLiteral("亲一口"), 16, 12, [](QPainter &p, double t, int) {
        // One lean value drives the whole scene and peaks at phase 0.45. Outside 0.1 to 0.8 it is
        // zero, which brings both characters back to rest before the loop restarts.
        const double lean = pulse(t, 0.1, 0.8);
        Pose b = pair_left(Skin::Brown);
        Pose w = pair_right(Skin::White);
        b.base = {124 + 20 * lean, 336};
        w.base = {262, 336};
        b.tilt = 14 * lean;
        b.face_shift = QPointF(0.5, 0);
        // Brown's eyes close above 0.3 and white reacts above 0.5, so the closed eyes come first,
        // at about phase 0.17, and the reaction follows at about 0.22. On the way back the order
        // is reversed.
        b.eyes = lean > 0.3 ? Eyes::Closed : Eyes::Open;
        b.mouth = Mouth::Kiss;
        b.blush = 1.6;
        w.face_shift = QPointF(-0.3, 0);
        w.eyes = lean > 0.5 ? Eyes::Happy : Eyes::Open;
        w.look = QPointF(-0.8, 0);
        w.mouth = lean > 0.5 ? Mouth::Laugh : Mouth::SmallO;
        w.blush = 1.2 + 1.2 * lean;
        w.flush = 0.4 * lean;
        w.arm_left = 20;
        w.arm_right = 20 + 100 * lean;
        // White goes first so that brown leans in over it.
        CharacterPainter::paint(p, w);
        CharacterPainter::paint(p, b);
        // Computed from both faces each frame, so the heart stays between them as brown moves 20
        // px closer. The extra -50 lifts it clear of the mouths.
        const QPointF contact = (CharacterPainter::face(b) + CharacterPainter::face(w)) / 2 + QPointF(0, -50);
        P::heart(p, contact + QPointF(0, -40 * lean), 30 + 40 * lean, P::HEART, 0,
                 lean > 0.2 ? 1.0 : lean / 0.2);
        P::heart(p, contact + QPointF(60, -30), 20, P::PINK, 14, lean);
    });
}

Animation rest_together() {
    return reaction(QStringLiteral("140"), QStringLiteral("抱着休息"), 20, 12,
                    [](QPainter &p, double t, int) {
                        Pose b = pair_left(Skin::Brown);
                        Pose w = pair_right(Skin::White);
                        b.base = {128, 338};
                        w.base = {252, 338};
                        // Both tilts get the same 2 * wave(t), so the characters rock together and
                        // the angle between them stays at 20. The squashes have opposite signs, so
                        // they breathe in turn.
                        b.tilt = 10 + 2 * wave(t);
                        w.tilt = -10 + 2 * wave(t);
                        b.squash = 0.03 * wave(t);
                        w.squash = -0.03 * wave(t);
                        b.face_shift = QPointF(0.3, 0.2);
                        w.face_shift = QPointF(-0.3, 0.2);
                        b.eyes = w.eyes = Eyes::Closed;
                        b.mouth = Mouth::Cat;
                        w.mouth = Mouth::SmallO;
                        b.blush = w.blush = 1.4;
                        b.arm_right = w.arm_left = 94;
                        b.arm_length = w.arm_length = 1.8;
                        b.arm_curve_right = w.arm_curve_left = 12;
                        // The long inner arms need both bodies underneath them, so neither
                        // character is painted whole.
                        CharacterPainter::paint_body(p, b);
                        CharacterPainter::paint_body(p, w);
                        CharacterPainter::paint_arms(p, b);
                        CharacterPainter::paint_arms(p, w);
                        P::zzz(p, QPointF(280, 150), t, 0.8);
                        P::heart(p, QPointF(190, 120 - 6 * wave(t)), 34, P::PINK);
                    });
}

Animation miss_you_pillow() {
    return reaction(QStringLiteral("404"), QStringLiteral("想你啦"), 20, 12, [](QPainter &p, double t, int) {
        Pose pose = stand(Skin::Brown);
        pose.tilt = 6 * wave(t);
        pose.eyes = Eyes::Closed;
        pose.mouth = Mouth::Cat;
        pose.blush = 1.9;
        pose.arm_left = -62;
        pose.arm_right = -62;
        pose.arm_length = 1.15;
        CharacterPainter::paint_body(p, pose);
        const QPointF c = CharacterPainter::at(pose, 0, 50);
        // The rectangle is built outwards from its centre: half of 132 to the left and half of 88
        // upwards. Change an offset together with its size or the pillow slides off the chest.
        P::pillow(p, QRectF(c.x() - 66, c.y() - 44, 132, 88), true);
        // Last of the three layers, so the paws close over the pillow.
        CharacterPainter::paint_arms(p, pose);
        for (int i = 0; i < 3; ++i) {
            const double d = cycle(t, 1, i / 3.0);
            P::heart(p, QPointF(96 + i * 96 + 12 * wave(d), 150 - 110 * d), 20 + 14 * d, P::HEART, 0,
                     d < 0.2 ? d / 0.2 : 1 - (d - 0.2) / 0.8);
        }
    });
}

// Backdrop for both sleeping scenes, to be called before the characters are painted. The two stars
// are half a cycle apart, so one is brightest while the other is at its low of 0.4 and neither
// goes out.
void night_sky(QPainter &p, double t) {
    P::moon(p, QPointF(66, 70), 60);
    P::sparkle(p, QPointF(130, 40), 18, QColor("#FFE27A"), 0.4 + 0.6 * hop(t));
    P::sparkle(p, QPointF(320, 60), 14, QColor("#FFE27A"), 0.4 + 0.6 * hop(t, 1, 0.5));
}

Animation sleep_now() {
    return reaction(QStringLiteral("45"), QStringLiteral("睡觉啦"), 20, 12, [](QPainter &p, double t, int) {
        night_sky(p, t);
        Pose pose = stand(Skin::Brown);
        pose.base = {190, 330};
        pose.squash = 0.04 + 0.02 * wave(t);
        pose.eyes = Eyes::Closed;
        pose.mouth = Mouth::SmallO;
        // Arms, feet and shadow are left out because the blanket is laid over this part of the
        // body.
        pose.arms = false;
        pose.feet = false;
        pose.shadow = false;
        CharacterPainter::paint(p, pose);
        // The cap is attached to a point of the pose, so it rises and sinks with the breathing.
        // The blanket comes after it and covers the body's lower part down past the base at 330.
        P::nightcap(p, CharacterPainter::at(pose, 6, 198), 72, wave(t));
        P::blanket(p, QRectF(60, 250, 260, 100), QColor("#8FB5EA"));
        P::zzz(p, QPointF(270, 170), t, 1.0);
    });
}

Animation sleep_together() {
    return reaction(QStringLiteral("32"), QStringLiteral("一起睡"), 20, 12, [](QPainter &p, double t, int) {
        night_sky(p, t);
        Pose b = pair_left(Skin::Brown);
        Pose w = pair_right(Skin::White);
        b.base = {132, 330};
        w.base = {248, 330};
        b.tilt = 8;
        w.tilt = -8;
        // Opposite signs let one character sink as the other rises, so the two breathe
        // alternately.
        b.squash = 0.03 * wave(t);
        w.squash = -0.03 * wave(t);
        b.eyes = w.eyes = Eyes::Closed;
        b.mouth = w.mouth = Mouth::SmallO;
        b.arms = w.arms = false;
        b.feet = w.feet = false;
        b.shadow = w.shadow = false;
        CharacterPainter::paint(p, b);
        CharacterPainter::paint(p, w);
        // One blanket from x = 30 to 350 spans both characters, and it has to be painted after the
        // two of them to cover the join.
        P::blanket(p, QRectF(30, 262, 320, 90), QColor("#F4A7A0"));
        P::zzz(p, QPointF(300, 170), t, 0.9);
        P::heart(p, QPointF(190, 150), 26, P::PINK, 0, 0.5 + 0.5 * hop(t));
    });
}

Animation thanks_boss() {
    return reaction(QStringLiteral("267"), QStringLiteral("蟹蟹老板"), 16, 12,
                    [](QPainter &p, double t, int) {
                        Pose pose = stand(Skin::Brown);
                        // A single bow per loop drives face and body together, so the head dips as
                        // the body compresses and both are back at rest at the seam.
                        const double bow = hop(t);
                        pose.face_shift = QPointF(0, 0.6 * bow);
                        pose.squash = 0.06 * bow;
                        pose.eyes = Eyes::Happy;
                        pose.mouth = Mouth::Open;
                        pose.mouth_open = 0.5;
                        pose.blush = 1.5;
                        pose.arm_left = 165;
                        pose.arm_right = 165;
                        pose.arm_length = 1.3;
                        CharacterPainter::paint(p, pose);
                        // The paws shift as the bow squashes the body, so their midpoint is taken
                        // from the finished pose. The crab is painted last and rests just above
                        // the raised paws.
                        const QPointF hands =
                            (CharacterPainter::paw(pose, true) + CharacterPainter::paw(pose, false)) / 2;
                        P::crab(p, hands + QPointF(0, -30), 100, hop(t, 3));
                        P::label(p, QPointF(306, 252), QStringLiteral("蟹蟹"), 40, QColor("#F05047"), 10);
                    });
}

Animation thank_you() {
    return reaction(QStringLiteral("290"), QStringLiteral("谢谢你"), 16, 12, [](QPainter &p, double t, int) {
        Pose pose = stand(Skin::White);
        const double bow = hop(t);
        pose.face_shift = QPointF(0, 0.7 * bow);
        pose.squash = 0.07 * bow;
        pose.eyes = Eyes::Closed;
        pose.mouth = Mouth::Smile;
        pose.blush = 1.6;
        pose.arm_left = -70;
        pose.arm_right = -70;
        // The ears move on the same bow value, so they swing as the head goes down and come back
        // with it.
        pose.ear_wiggle = -10 * bow;
        CharacterPainter::paint(p, pose);
        // Painted over the complete character, so the flower lies in front of the paws.
        P::flower(p, CharacterPainter::at(pose, 0, 80), 48, QColor("#FF8FA3"), 20 * wave(t));
        P::label(p, QPointF(90, 90), QStringLiteral("谢谢"), 44, QColor("#F05047"), -8);
        P::heart(p, QPointF(300, 110 - 20 * cycle(t)), 28, P::HEART, 12, 1 - cycle(t));
    });
}

Animation lie_flat() {
    return reaction(QStringLiteral("130"), QStringLiteral("开摆啦"), 16, 12, [](QPainter &p, double t, int) {
        P::mat(p, QRectF(30, 300, 320, 40), QColor("#9DD3A8"));
        Pose pose = stand(Skin::White);
        pose.base = {178, 334};
        // A strong constant squash makes the character lie flat, and a wave of 0.015 keeps it
        // breathing. The mat is already painted underneath.
        pose.squash = 0.26 + 0.015 * wave(t);
        pose.shadow = false;
        pose.eyes = Eyes::Flat;
        pose.mouth = Mouth::Cat;
        pose.blush = 0.8;
        pose.arm_left = 92;
        pose.arm_right = 150;
        pose.arm_length = 0.95;
        pose.foot_left = 0.6 * hop(t, 2);
        pose.foot_right = 0.6 * hop(t, 2, 0.5);
        pose.ear_wiggle = -12;
        CharacterPainter::paint_body(p, pose);
        // Placed between body and arms so the paw covers the pole. Passing t * 2 gives two whole
        // ripples per loop, which keeps the cloth seamless.
        white_flag(p, CharacterPainter::paw(pose, false) + QPointF(0, 4), t * 2);
        CharacterPainter::paint_arms(p, pose);
        P::label(p, QPointF(84, 120), QStringLiteral("摆"), 50, QColor("#7A8A9A"), -12);
    });
}

Animation serious_work() {
    return reaction(QStringLiteral("471"), QStringLiteral("认真上班"), 12, 15,
                    [](QPainter &p, double t, int) {
                        Pose pose = stand(Skin::White);
                        pose.base = {190, 318};
                        pose.look = QPointF(0, 0.6);
                        pose.eyes = Eyes::Open;
                        pose.mouth = Mouth::Flat;
                        pose.arm_left = -26 + 12 * hop(t, 4);
                        pose.arm_right = -26 + 12 * hop(t, 4, 0.5);
                        pose.feet = false;
                        pose.shadow = false;
                        CharacterPainter::paint_body(p, pose);
                        // The glasses must follow the body, which would otherwise cover them, and
                        // they come before the laptop and arms so that those stay in front.
                        glasses(p, pose);
                        P::laptop(p, QPointF(190, 338), 176, 1.0);
                        CharacterPainter::paint_arms(p, pose);
                        P::speed_lines(p, QPointF(190, 236), 104, 20, 8, t * 0.4);
                        // Taken from the face point, so the drop keeps its place beside the head
                        // if the base changes.
                        P::sweat_drop(p, CharacterPainter::face(pose) + QPointF(80, -60), 24, 10);
                        P::label(p, QPointF(70, 80), QStringLiteral("冲"), 46, QColor("#F05047"), -10);
                    });
}

Animation off_work() {
    return reaction(QStringLiteral("2026"), QStringLiteral("下班啦"), 16, 12, [](QPainter &p, double t, int) {
        // The sign is painted first, so the jumping character passes in front of it.
        P::label(p, QPointF(96, 76), QStringLiteral("下班啦"), 44, QColor("#F05047"), -8);
        Pose pose = stand(Skin::White);
        const double air = hop(t, 2);
        pose.base = {200, 338 - 34 * air};
        pose.tilt = -6 + 4 * wave(t, 2);
        pose.eyes = Eyes::Happy;
        pose.mouth = Mouth::Laugh;
        pose.mouth_open = 0.8;
        pose.blush = 1.5;
        pose.arm_left = 20;
        pose.arm_right = 160;
        pose.arm_length = 1.2;
        // The foot kicks up with the same value as the jump, so it is down again at each landing.
        pose.foot_left = 0.6 * air;
        pose.shadow = false;
        CharacterPainter::paint(p, pose);
        // Attached to the raised right paw after the character is painted, so the briefcase
        // follows the jump and swings twice per loop in front of the paw.
        P::briefcase(p, CharacterPainter::paw(pose, false) + QPointF(8, -36), 70, 20 * wave(t, 2));
        P::sparkle(p, QPointF(84, 200), 22, P::GOLD, pulse(t, 0, 0.5));
        P::sparkle(p, QPointF(330, 250), 18, P::PINK, pulse(t, 0.5, 1.0));
    });
}

Animation worn_out() {
    return reaction(QStringLiteral("601"), QStringLiteral("累趴了"), 20, 12, [](QPainter &p, double t, int) {
        Pose pose = stand(Skin::White);
        pose.base = {190, 342};
        // The squash stays between 0.28 and 0.32, which keeps the body slumped throughout, and the
        // face is shifted far down to match.
        pose.squash = 0.30 + 0.02 * wave(t);
        pose.face_shift = QPointF(0, 0.9);
        pose.eyes = Eyes::Spiral;
        pose.mouth = Mouth::Wavy;
        pose.blush = 0.6;
        pose.arm_left = 86;
        pose.arm_right = 86;
        pose.ear_wiggle = -20;
        CharacterPainter::paint(p, pose);
        const double d = cycle(t);
        // The ghost starts 90 px above the face and climbs another 90 while swaying, measured from
        // the pose so it leaves the right spot.
        const QPointF soul = CharacterPainter::face(pose) + QPointF(20 * wave(d), -90 - 90 * d);
        p.save();
        // Starts slightly see-through and reaches 0 when the climb wraps. The eyes are drawn
        // before the restore, so they fade together with the body.
        p.setOpacity(0.85 * (1 - d));
        QPainterPath ghost;
        ghost.addEllipse(soul, 26, 22);
        // The tail is a separate subpath that overlaps the ellipse. The simplified() call below
        // merges the two, so no outline runs across the inside of the ghost.
        ghost.moveTo(soul + QPointF(-10, 16));
        ghost.quadTo(soul + QPointF(-20, 40), soul + QPointF(-4, 46));
        ghost.lineTo(soul + QPointF(12, 16));
        p.setPen(round_pen(QColor("#B9AEB0"), 3));
        p.setBrush(QColor("#FFFFFF"));
        p.drawPath(ghost.simplified());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#2E2220"));
        p.drawEllipse(soul + QPointF(-8, -2), 3, 4);
        p.drawEllipse(soul + QPointF(8, -2), 3, 4);
        p.restore();
    });
}

Animation wronged() {
    return reaction(QStringLiteral("111"), QStringLiteral("有点委屈"), 16, 12,
                    [](QPainter &p, double t, int) {
                        Pose pose = stand(Skin::White);
                        pose.squash = 0.03;
                        pose.tilt = 3 * wave(t);
                        pose.eyes = Eyes::Teary;
                        pose.look = QPointF(0, 0.4);
                        pose.mouth = Mouth::Frown;
                        pose.blush = 1.5;
                        pose.arm_left = -72 + 8 * hop(t, 2);
                        pose.arm_right = -72 + 8 * hop(t, 2);
                        pose.ear_wiggle = -16;
                        CharacterPainter::paint(p, pose);
                        const QPointF face = CharacterPainter::face(pose);
                        const double d = cycle(t);
                        // Left and right tears are half a cycle apart, so they fall in turn. Each
                        // slides 70 px from just below the eye and has faded out when it returns
                        // to the top.
                        P::tear(p, face + QPointF(-42, 14 + 70 * d), 16, 1 - d);
                        P::tear(p, face + QPointF(42, 14 + 70 * cycle(t, 1, 0.5)), 16, 1 - cycle(t, 1, 0.5));
                        // The grey cloud is painted ahead of its rain so the drops show in front
                        // of it.
                        P::puff(p, QPointF(300, 80), 90, 1.0, QColor("#DCE3EA"));
                        for (int i = 0; i < 3; ++i) {
                            // Three columns, 26 px apart, fall twice per loop with staggered
                            // starts. Each drop covers 50 px and is gone at the bottom, which
                            // hides the wrap.
                            const double r = cycle(t, 2, i / 3.0);
                            P::sweat_drop(p, QPointF(272 + i * 26, 110 + 50 * r), 12, 0, 1 - r);
                        }
                    });
}

Animation skateboard() {
    return reaction(QStringLiteral("7"), QStringLiteral("滑板出发"), 12, 15, [](QPainter &p, double t, int) {
        p.setPen(round_pen(QColor(140, 120, 118, 140), 5));
        for (int i = 0; i < 4; ++i) {
            // The streaks run right to left, opposite to the character's gaze, which gives the
            // impression of speed. At phase 0 they start at x = 300, 230, 160 and 90, so they do
            // not move as a block.
            const double x = 300 - cycle(t, 2, i / 4.0) * 280;
            p.drawLine(QPointF(x, 180 + i * 40), QPointF(x + 60, 180 + i * 40));
        }
        const double bump = hop(t, 2);
        Pose pose = stand(Skin::Brown);
        // The board below uses the same 6 * bump, which keeps the distance at 16 px so the feet
        // stay on it. Changing one bump without the other would separate them.
        pose.base = {190, 306 - 6 * bump};
        pose.tilt = 8;
        pose.scale = 0.92;
        pose.shadow = false;
        pose.eyes = Eyes::Open;
        pose.look = QPointF(1, 0);
        pose.face_shift = QPointF(0.4, 0);
        pose.mouth = Mouth::Laugh;
        pose.mouth_open = 0.6;
        pose.arm_left = 120 + 10 * wave(t, 2);
        pose.arm_right = 70;
        pose.ear_wiggle = -14;
        P::skateboard(p, QPointF(196, 322 - 6 * bump), 170, 2 * wave(t, 2));
        CharacterPainter::paint(p, pose);
    });
}

Animation jump_rope() {
    return reaction(QStringLiteral("14"), QStringLiteral("运动一下"), 12, 12, [](QPainter &p, double t, int) {
        // One jump per loop with its top at phase 0.5, the moment the rope is lowest.
        const double air = hop(t);
        Pose pose = stand(Skin::White);
        pose.base = {190, 336 - 40 * air};
        pose.squash = air < 0.2 ? 0.07 : -0.03;
        pose.eyes = air > 0.5 ? Eyes::Squeeze : Eyes::Open;
        pose.mouth = Mouth::Open;
        pose.mouth_open = 0.3 + 0.5 * air;
        pose.blush = 1.5;
        pose.arm_left = 50;
        pose.arm_right = 50;
        // The character's own shadow is off because the scene draws one that stays on the ground
        // during the jump and narrows from 90 to 63 at the top.
        pose.shadow = false;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 24, 20, 34));
        p.drawEllipse(QPointF(190, 340), 90 * (1 - 0.3 * air), 10);
        // The rope passes behind the character on the way up and in front on the way down.
        const bool behind = t < 0.5;
        // Both paws are read after the pose is complete, since the rope's ends must meet them in
        // each frame.
        const QPointF l = CharacterPainter::paw(pose, true), r = CharacterPainter::paw(pose, false);
        // Capturing by reference works because the lambda is called only within this frame. One of
        // the two calls below runs, before or after the character, and that decides whether the
        // rope is behind or in front.
        auto rope = [&] {
            const double a = t * TAU;
            // The cosine is 1 at phase 0, which puts the rope above the paws, and -1 at 0.5, which
            // puts it below. The factor changes where the cosine is zero, so the switch from 0.95
            // to 0.6 causes no jump.
            const double swing = std::cos(a) > 0 ? 0.95 : 0.6;
            const QPointF mid = (l + r) / 2;
            // Paws and base rise together, so subtracting the base's movement cancels the jump and
            // the rope keeps nearly the same reach. With the base at 336 this is mid.y() - 96.
            const double reach = mid.y() - 110 - (pose.base.y() - 350);
            QPainterPath path;
            path.moveTo(l);
            path.cubicTo(l + QPointF(-30, std::cos(a) * -reach * swing),
                         r + QPointF(30, std::cos(a) * -reach * swing), r);
            p.setPen(round_pen(QColor("#F05047"), 5));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        };
        if (behind)
            rope();
        CharacterPainter::paint(p, pose);
        if (!behind)
            rope();
        P::sweat_drop(p, CharacterPainter::face(pose) + QPointF(86, -56), 20, 15);
    });
}

Animation drink_water() {
    return reaction(QStringLiteral("183"), QStringLiteral("喝口水"), 16, 12, [](QPainter &p, double t, int) {
        // The sip peaks at phase 0.5 and moves arm, face and glass together; all are at rest
        // before 0.15 and after 0.85.
        const double sip = pulse(t, 0.15, 0.85);
        Pose pose = stand(Skin::White);
        pose.eyes = sip > 0.3 ? Eyes::Closed : Eyes::Open;
        pose.look = QPointF(0.5, 0);
        pose.face_shift = QPointF(-0.2, -0.2 * sip);
        pose.mouth = Mouth::SmallO;
        pose.blush = 1.3;
        pose.arm_left = 14;
        pose.arm_right = -70 - 60 * sip;
        pose.arm_length = 1.1;
        CharacterPainter::paint_body(p, pose);
        const QPointF paw = CharacterPainter::paw(pose, false);
        // The glass hangs on the right paw, between body and arms, and tips by up to 35 with the
        // sip. The last argument goes down steadily from 0.7 towards 0.3 as the loop runs.
        P::water_glass(p, paw + QPointF(-14, 4), 70, -35 * sip, 0.7 - 0.4 * t);
        CharacterPainter::paint_arms(p, pose);
        for (int i = 0; i < 2; ++i) {
            // The two drops are half a cycle apart and rise 30 px while fading, one on each side
            // of the head.
            const double d = cycle(t, 2, i / 2.0);
            P::sweat_drop(p, QPointF(86 + i * 210, 110 - 30 * d), 18, 0, 1 - d);
        }
    });
}

} // namespace

// The first four come from sticker() and the others from reaction(), so keep those four in front
// when adding to the list. A new scene needs a key that is free in its folder.
QList<Animation> reaction_animations() {
    return {look_here(),  praise(),         hug_me(),      furious(),    so_happy(),      spin(),
            full_tummy(), milk_tea(),       cute(),        kiss(),       rest_together(), miss_you_pillow(),
            sleep_now(),  sleep_together(), thanks_boss(), thank_you(),  lie_flat(),      serious_work(),
            off_work(),   worn_out(),       wronged(),     skateboard(), jump_rope(),     drink_water()};
}

} // namespace lintor::artgen
