// Animations with both characters: the interactions and the picture catches.

#include "artgen/props.h"
#include "artgen/scene_kit.h"
#include "artgen/scenes.h"

#include <algorithm>

namespace lintor::artgen {

using namespace kit;
namespace P = props;

namespace {

// Each scene source has its own GROUP in an unnamed namespace, so the same name can hold a
// different catalogue group per file without clashing at link time.
const QString GROUP = QStringLiteral("pair");

// Smoothstep easing: the clamp comes first, so callers can pass a ratio outside 0..1 and get a
// held end value instead of an overshoot. The slope is zero at both ends, which makes movements
// start and stop softly. An input of 0.25 gives 0.0625 * 2.5 = 0.156, and 0.5 gives 0.5.
double smooth(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

Animation hug() {
    return make(QStringLiteral("pets/interactions/hug.webp"), GROUP, QStringLiteral("抱一抱"), 16, 12,
                [](QPainter &p, double t, int) {
                    const double sway = wave(t);
                    Pose b = pair_left(Skin::Brown);
                    Pose w = pair_right(Skin::White);
                    // The same 6 * sway goes into both x positions and the same 3 * sway into both
                    // tilts, so the pair rocks as one body: the gap stays 136 px and the lean
                    // between them stays 10. Different amounts would pull the embrace apart.
                    b.base = {122 + 6 * sway, 336};
                    w.base = {258 + 6 * sway, 336};
                    b.tilt = 5 + 3 * sway;
                    w.tilt = -5 + 3 * sway;
                    b.face_shift = QPointF(0.3, 0);
                    w.face_shift = QPointF(-0.3, 0);
                    b.eyes = w.eyes = Eyes::Closed;
                    b.mouth = Mouth::Cat;
                    w.mouth = Mouth::Smile;
                    b.blush = w.blush = 1.7;
                    b.arm_left = 18;
                    w.arm_right = 18;
                    // The two inner arms are nearly doubled in length to reach across the partner,
                    // while the outer arms keep their normal length setting, because arm_length is
                    // shared by both arms of a pose and the outer ones are simply turned down to
                    // 18.
                    b.arm_right = 100;
                    w.arm_left = 100;
                    b.arm_length = w.arm_length = 1.9;
                    b.arm_curve_right = w.arm_curve_left = 14;
                    // Both bodies go down before either pair of arms, so each inner arm ends up on
                    // top of the other character. Finishing brown first would let white's body
                    // cover brown's reaching arm.
                    CharacterPainter::paint_body(p, b);
                    CharacterPainter::paint_body(p, w);
                    CharacterPainter::paint_arms(p, b);
                    CharacterPainter::paint_arms(p, w);
                    for (int i = 0; i < 3; ++i) {
                        // Offsets of a third keep the hearts evenly spread along their rise: at
                        // phase 0 they are at d = 0, 0.33 and 0.67.
                        const double d = cycle(t, 1, i / 3.0);
                        // The last argument climbs to 1 by d = 0.15 and falls back to 0 at d = 1,
                        // so a heart has faded out when it jumps from the top back to the start.
                        // At d = 0.575 it is 1 - 0.425 / 0.85 = 0.5.
                        P::heart(p, QPointF(150 + i * 40 + 16 * wave(d), 150 - 110 * d), 22 + 16 * d,
                                 P::HEART, 12 * wave(d), d < 0.15 ? d / 0.15 : 1 - (d - 0.15) / 0.85);
                    }
                });
}

Animation cuddle() {
    return make(QStringLiteral("pets/interactions/cuddle.webp"), GROUP, QStringLiteral("贴贴"), 16, 12,
                [](QPainter &p, double t, int) {
                    const double rub = wave(t, 2);
                    Pose b = pair_left(Skin::Brown);
                    Pose w = pair_right(Skin::White);
                    b.base = {120, 336};
                    w.base = {260, 336};
                    b.tilt = 11;
                    w.tilt = -11;
                    // The squashes move in opposite directions between 0 and 0.06, so one
                    // character presses down while the other stretches back, twice per loop. The
                    // base of 0.03 keeps both values from going negative.
                    b.squash = 0.03 + 0.03 * rub;
                    w.squash = 0.03 - 0.03 * rub;
                    b.face_shift = QPointF(0.35, 0.1 * rub);
                    w.face_shift = QPointF(-0.35, -0.1 * rub);
                    b.eyes = w.eyes = Eyes::Happy;
                    b.mouth = w.mouth = Mouth::Cat;
                    b.blush = w.blush = 2.0;
                    b.arm_left = 150 + 15 * rub;
                    w.arm_right = 150 - 15 * rub;
                    b.arm_right = w.arm_left = 20;
                    CharacterPainter::paint(p, b);
                    CharacterPainter::paint(p, w);
                    P::heart(p, QPointF(190, 118 - 8 * hop(t, 2)), 44 + 6 * hop(t, 2), P::HEART);
                    // The two pulses split the loop in half, so the gold and pink sparkles take
                    // turns and are never lit together.
                    P::sparkle(p, QPointF(98, 120), 22, P::GOLD, pulse(t, 0, 0.5));
                    P::sparkle(p, QPointF(286, 110), 22, P::PINK, pulse(t, 0.5, 1.0));
                });
}

Animation hold_hands() {
    return make(QStringLiteral("pets/interactions/hold_hands.webp"), GROUP, QStringLiteral("牵牵手"), 16, 12,
                [](QPainter &p, double t, int) {
                    const double swing = wave(t);
                    Pose b = pair_left(Skin::Brown);
                    Pose w = pair_right(Skin::White);
                    // An offset of 0.5 turns the second hop from a sine into a cosine shape, so
                    // one character is at the top of its 10 px hop when the other touches the
                    // ground. The foot lifts below use the same phases as their owner's hop and
                    // must change with them.
                    b.base = {108, 336 - 10 * hop(t, 2)};
                    w.base = {272, 336 - 10 * hop(t, 2, 0.5)};
                    b.face_shift = QPointF(0.35, 0);
                    w.face_shift = QPointF(-0.35, 0);
                    b.eyes = Eyes::Happy;
                    w.eyes = Eyes::Open;
                    w.look = QPointF(-0.8, 0);
                    b.mouth = Mouth::Laugh;
                    b.mouth_open = 0.4;
                    w.mouth = Mouth::Smile;
                    b.blush = w.blush = 1.5;
                    b.arm_left = 20 - 10 * swing;
                    w.arm_right = 20 + 10 * swing;
                    b.arm_right = 64 + 14 * swing;
                    w.arm_left = 64 - 14 * swing;
                    b.arm_length = w.arm_length = 1.55;
                    b.foot_left = 0.4 * hop(t, 2);
                    w.foot_right = 0.4 * hop(t, 2, 0.5);
                    CharacterPainter::paint(p, b);
                    CharacterPainter::paint(p, w);
                    // The midpoint is worked out from the finished poses, since each paw moves
                    // with its own hop and arm swing. The heart and sparkles hang from this point
                    // and follow the joined paws without extra motion code.
                    const QPointF hands =
                        (CharacterPainter::paw(b, false) + CharacterPainter::paw(w, true)) / 2;
                    P::heart(p, hands + QPointF(0, -70 - 8 * hop(t, 2)), 34, P::HEART, 8 * swing);
                    P::sparkle(p, hands + QPointF(-40, -110), 18, P::GOLD, pulse(t, 0.1, 0.6));
                    P::sparkle(p, hands + QPointF(42, -120), 16, P::PINK, pulse(t, 0.5, 1.0));
                });
}

// One character pinches the other's cheek; the other squishes and squeaks.
Animation poke(Skin poker) {
    // The poker is placed on the left whichever skin it has, so one drawing serves both versions;
    // only the skins, the path and the title depend on the argument.
    const bool brown_pokes = poker == Skin::Brown;
    const QString path = brown_pokes ? QStringLiteral("pets/chuoyichuo/布布捏一二.gif")
                                     : QStringLiteral("pets/chuoyichuo/一二捏布布.gif");
    Animation animation =
        make(path, GROUP, brown_pokes ? QStringLiteral("布布捏一二") : QStringLiteral("一二捏布布"), 16, 12,
             [poker](QPainter &p, double t, int) {
                 // The product of two eased ramps gives out, hold and back: it rises until phase
                 // 0.3, stays at 1 until 0.75 and returns to 0 at 1. At 0.15 it is 0.5 * 1, and at
                 // 0.875 it is 1 * 0.5.
                 const double reach = smooth(t / 0.3) * (1 - smooth((t - 0.75) / 0.25));
                 // The window starts just before the arm is fully out at 0.3 and ends just after
                 // it begins to withdraw at 0.75, so the cheek gives way on contact. Changing the
                 // timing of reach means moving this window too.
                 const double squish = pulse(t, 0.28, 0.78);
                 Pose a = pair_left(poker);
                 Pose b = pair_right(other(poker));
                 a.shadow = b.shadow = false;
                 a.base = {120, 340};
                 b.base = {262, 340};
                 a.face_shift = QPointF(0.4, 0);
                 a.eyes = Eyes::Wink;
                 a.mouth = Mouth::Cat;
                 a.arm_left = 20;
                 a.arm_right = 40 + 60 * reach;
                 a.arm_length = 1.0 + 1.35 * reach;
                 a.tilt = 8 * reach;
                 b.face_shift = QPointF(-0.3 - 0.2 * squish, 0);
                 b.squash = 0.10 * squish;
                 b.tilt = 8 * squish;
                 // Squish passes 0.2 at about phase 0.31 and drops below it at about 0.75, so the
                 // pained face shows only while the arm is fully extended. Eyes and mouth share
                 // the threshold so that they switch in the same frame.
                 b.eyes = squish > 0.2 ? Eyes::Squeeze : Eyes::Open;
                 b.look = QPointF(-0.8, 0);
                 b.mouth = squish > 0.2 ? Mouth::Wavy : Mouth::SmallO;
                 b.blush = 1.2 + squish;
                 b.arm_left = 20 + 40 * squish;
                 b.arm_right = 20 + 60 * squish;
                 // The poked character is painted first, which leaves the poker's outstretched arm
                 // on top of the cheek.
                 CharacterPainter::paint(p, b);
                 CharacterPainter::paint(p, a);
                 if (squish > 0.1) {
                     // Above this threshold the arm is practically at full reach, so the paw
                     // position can stand in for the touched cheek.
                     const QPointF cheek = CharacterPainter::paw(a, false);
                     for (int i = 0; i < 3; ++i)
                         P::sparkle(p, cheek + QPointF(20 + i * 16, -40 + i * 28 - 10 * squish),
                                    14 + 10 * squish, P::GOLD, squish);
                 }
             });
    // make() has no encoding parameter, so it is set on the result. It has to agree with the .gif
    // ending chosen in the path above.
    animation.encoding = Encoding::Gif;
    return animation;
}

// A picture floats down and is caught; the catcher bounces with it.
Animation catch_picture(Skin skin) {
    const QString path = skin == Skin::Brown ? QStringLiteral("pets/picture_receive/布布接受.gif")
                                             : QStringLiteral("pets/picture_receive/一二接受.gif");
    Animation animation = make(
        path, GROUP, skin == Skin::Brown ? QStringLiteral("布布接受") : QStringLiteral("一二接受"), 16, 12,
        [skin](QPainter &p, double t, int) {
            // The loop has two acts split at phase 0.4: fall runs from 0 to 1 before it, and joy
            // swells and fades after it. The t < 0.4 tests below rely on the same boundary.
            const double fall = smooth(t / 0.4);
            const double joy = pulse(t, 0.4, 1.0);
            Pose pose = stand(skin);
            pose.shadow = false;
            // The clamp keeps the catcher still at 340 until the catch. The remaining time is
            // stretched to 0..2, giving two bounces of 24 px that end on the ground: at phase 0.55
            // the hop input is 0.5 and y is 316.
            pose.base = {190, 340 - 24 * hop(std::max(0.0, t - 0.4) / 0.6 * 2)};
            pose.eyes = t < 0.4 ? Eyes::Sparkly : Eyes::Happy;
            pose.look = QPointF(0, -0.9 + fall);
            pose.mouth = t < 0.4 ? Mouth::Open : Mouth::Laugh;
            pose.mouth_open = 0.5 + 0.5 * joy;
            pose.blush = 1.2 + joy;
            pose.arm_left = 150 + 18 * fall;
            pose.arm_right = 150 + 18 * fall;
            pose.arm_length = 1.2 + 0.4 * fall;
            // Body, photo, arms is the order that puts the picture in front of the character but
            // behind the paws holding it.
            CharacterPainter::paint_body(p, pose);
            const QPointF hands =
                (CharacterPainter::paw(pose, true) + CharacterPainter::paw(pose, false)) / 2;
            // The sideways drift is zero at both ends of the fall, and at fall = 1 the height
            // works out as hands.y() - 70. That is the height used by the second branch, so the
            // photo meets the paws without a vertical jump.
            const QPointF photo = t < 0.4
                                      ? QPointF(190 + 40 * wave(fall / 2), 64 + (hands.y() - 70 - 64) * fall)
                                      : hands + QPointF(0, -70);
            P::photo(p, photo, 96, t < 0.4 ? 18 * wave(fall) : 6 * wave(t, 2));
            CharacterPainter::paint_arms(p, pose);
            if (t >= 0.4) {
                for (int i = 0; i < 4; ++i) {
                    const double a = i * TAU / 4 + 0.7;
                    P::sparkle(p,
                               photo + QPointF(std::cos(a) * (80 + 20 * joy), std::sin(a) * (70 + 20 * joy)),
                               22, i % 2 ? P::GOLD : P::PINK, joy);
                }
            }
        });
    animation.encoding = Encoding::Gif;
    return animation;
}

// A single frame that ignores phase and frame number, so the poses hold constants only. It
// overrides the pair helpers' scale of 0.74 with 0.82 and drops arms and shadows.
Animation pair_mark() {
    Animation animation = make(QStringLiteral("pets/interactions/screenshot_pair.webp"), GROUP,
                               QStringLiteral("截图双人标记"), 1, 12, [](QPainter &p, double, int) {
                                   Pose b = pair_left(Skin::Brown);
                                   Pose w = pair_right(Skin::White);
                                   b.shadow = w.shadow = false;
                                   b.base = {126, 350};
                                   w.base = {256, 350};
                                   b.scale = w.scale = 0.82;
                                   b.tilt = 10;
                                   w.tilt = -10;
                                   b.face_shift = QPointF(0.3, 0);
                                   w.face_shift = QPointF(-0.3, 0);
                                   b.eyes = w.eyes = Eyes::Happy;
                                   b.mouth = w.mouth = Mouth::Cat;
                                   b.blush = w.blush = 1.8;
                                   b.arms = w.arms = false;
                                   CharacterPainter::paint(p, b);
                                   CharacterPainter::paint(p, w);
                                   P::heart(p, QPointF(190, 96), 60, P::HEART);
                               });
    // The one-frame result is marked as a still, so a second frame would also need a different
    // encoding here.
    animation.encoding = Encoding::StillWebp;
    return animation;
}

} // namespace

// The two-skin scenes are built once per skin and pick distinct paths from it. A new entry needs a
// path of its own, as the path names its file.
QList<Animation> pair_animations() {
    return {hug(),
            cuddle(),
            hold_hands(),
            poke(Skin::Brown),
            poke(Skin::White),
            catch_picture(Skin::Brown),
            catch_picture(Skin::White),
            pair_mark()};
}

} // namespace lintor::artgen
