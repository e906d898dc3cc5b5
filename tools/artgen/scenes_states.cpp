// The pet's own states, one animation per skin for each: what the partner's pet shows while
// idle, typing, in a status, happy, eating or asleep, plus a few catalogue extras.

#include "artgen/props.h"
#include "artgen/scene_kit.h"
#include "artgen/scenes.h"

namespace lintor::artgen {

using namespace kit;
namespace P = props;

namespace {

// Builds the looping pet animations, fifteen for each of the two skins. Each builder wraps a draw
// lambda with a file name, title, frame count and rate, and state turns that into an Animation
// through make. For a frame, the lambda starts from stand(skin), sets pose fields from the loop
// position t, paints the character, then adds props placed from that same pose or at fixed canvas
// points. Nothing is remembered between frames: a picture depends only on t and the captured skin.
// Paint order is layering order, so later calls cover earlier ones.
QString state_path(Skin skin, const QString &name) {
    return QStringLiteral("pets/%1/%2.webp").arg(skin_name(skin), name);
}

// Both the output path and the "states_" group come from the skin, so callers supply only the bare
// name. That name has to be unique within a skin, or two animations would share one path: "idle"
// always becomes pets/<skin name>/idle.webp.
Animation state(Skin skin, const QString &name, const QString &title, int frames, int fps, Draw draw) {
    return make(state_path(skin, name), QStringLiteral("states_") + skin_name(skin), title, frames, fps,
                std::move(draw));
}

// The scenes choose mirrored positions and differing expressions through this two-way test. A skin
// that isn't Brown takes the other branch, so an added skin would inherit White's layout
// everywhere.
bool brown(Skin skin) {
    return skin == Skin::Brown;
}

// 24 frames at 12 fps give a two-second loop. The lambda captures skin by value, as all the
// builders do, because a reference would dangle once the builder has returned.
Animation idle(Skin skin) {
    return state(
        skin, QStringLiteral("idle"), QStringLiteral("在线默认"), 24, 12, [skin](QPainter &p, double t, int) {
            Pose pose = stand(skin);
            pose.squash = 0.018 * wave(t);
            pose.tilt = brown(skin) ? 0 : 2.2 * wave(t);
            // The two skins blink in separate stretches of the loop, 0.72 to 0.82 against 0.40 to
            // 0.50, so a pair played in step doesn't blink in unison. The glance and ear twitch
            // below are also offset per skin.
            pose.blink = pulse(t, brown(skin) ? 0.72 : 0.40, brown(skin) ? 0.82 : 0.50);
            pose.look = QPointF(brown(skin) ? 0.7 * pulse(t, 0.2, 0.6) : -0.6 * pulse(t, 0.6, 0.95), 0);
            pose.ear_wiggle = 7 * pulse(t, brown(skin) ? 0.05 : 0.55, brown(skin) ? 0.2 : 0.7);
            pose.mouth = brown(skin) ? Mouth::Cat : Mouth::Smile;
            pose.arm_left = 12 + 3 * wave(t);
            pose.arm_right = 12 + 3 * wave(t);
            CharacterPainter::paint(p, pose);
        });
}

Animation typing(Skin skin) {
    return state(skin, QStringLiteral("typing"), QStringLiteral("打字表情"), 16, 12,
                 [skin](QPainter &p, double t, int) {
                     Pose pose = stand(skin);
                     // Each skin stands 8 units off x = 190, away from its bubble: Brown at 182
                     // with the bubble starting at 238, White at 198 with it starting at 60. The
                     // ".0" matters, since a non-constant int may not narrow to floating point
                     // inside braces.
                     pose.base = {brown(skin) ? 182.0 : 198.0, 336};
                     pose.squash = 0.012 * wave(t, 2);
                     pose.look = QPointF(0, 0.9);
                     pose.mouth = brown(skin) ? Mouth::Cat : Mouth::SmallO;
                     // The swing has opposite signs on the two arms, so the paws tap in turn: at a
                     // wave value of 1 the left is at -45 and the right at -59.
                     pose.arm_left = -52 + 7 * wave(t, 4);
                     pose.arm_right = -52 - 7 * wave(t, 4);
                     // Body and arms are painted separately so that the phone goes between them. A
                     // single paint call would leave the phone covering the paws that hold it.
                     CharacterPainter::paint_body(p, pose);
                     P::phone(p, CharacterPainter::at(pose, 0, 56), 64, 0);
                     CharacterPainter::paint_arms(p, pose);
                     // Splits the loop into four equal steps: a cycle value of 0.6 gives 2.4, cut
                     // to 2. The modulo keeps the result within 0 to 3 even if the value reaches
                     // exactly 1.
                     const int dots = static_cast<int>(cycle(t) * 4) % 4;
                     P::dots_bubble(p, QRectF(brown(skin) ? 238 : 60, 42, 104, 50), dots);
                 });
}

Animation slacking(Skin skin) {
    return state(skin, QStringLiteral("status_slacking"), QStringLiteral("摸鱼中"), 16, 12,
                 [skin](QPainter &p, double t, int) {
                     Pose pose = stand(skin);
                     pose.base = {168, 332};
                     pose.tilt = -7 + 2 * wave(t);
                     pose.squash = 0.03;
                     pose.eyes = Eyes::Happy;
                     pose.mouth = Mouth::Cat;
                     pose.arm_left = 150;
                     pose.arm_right = 112 + 12 * wave(t, 2);
                     // The extra 0.5 puts the right foot half a beat behind the left, so the feet
                     // kick alternately rather than together.
                     pose.foot_left = 0.5 * hop(t, 2);
                     pose.foot_right = 0.5 * hop(t, 2, 0.5);
                     CharacterPainter::paint(p, pose);
                     // Read only after the arm and tilt are set, since the position is worked out
                     // from the pose. The fish and both sparkles hang off this point and so follow
                     // the moving paw.
                     const QPointF paw = CharacterPainter::paw(pose, false);
                     // The fish's angle uses the same wave(t, 2) as the right arm, so the two
                     // swing in time. Its last argument runs at twice that rate.
                     P::fish(p, paw + QPointF(14, -36), 88, -60 + 8 * wave(t, 2), wave(t, 4));
                     P::sparkle(p, paw + QPointF(64, -72), 18, P::SKY, pulse(t, 0.1, 0.6));
                     P::sparkle(p, paw + QPointF(-6, -96), 14, P::SKY, pulse(t, 0.5, 1.0));
                 });
}

Animation working(Skin skin) {
    return state(skin, QStringLiteral("status_working"), QStringLiteral("上班中"), 12, 12,
                 [skin](QPainter &p, double t, int) {
                     Pose pose = stand(skin);
                     pose.base = {190, 318};
                     pose.look = QPointF(0, 0.8);
                     pose.eyes = Eyes::Open;
                     pose.mouth = Mouth::Flat;
                     pose.arm_left = -28 + 10 * hop(t, 3);
                     pose.arm_right = -28 + 10 * hop(t, 3, 0.5);
                     // The laptop is painted over the lower body, at y 338 against a base of 318,
                     // so the feet and ground shadow are left out.
                     pose.feet = false;
                     pose.shadow = false;
                     CharacterPainter::paint_body(p, pose);
                     P::laptop(p, QPointF(190, 338), 176, hop(t, 2));
                     CharacterPainter::paint_arms(p, pose);
                     // Cup and steam must share the same x. 326 and 54 both lie 136 from the pet's
                     // x of 190, mirrored by skin, and the sparkle below takes the opposite side
                     // of the face.
                     P::cup_coffee(p, QPointF(brown(skin) ? 326 : 54, 318), 40);
                     P::steam(p, QPointF(brown(skin) ? 326 : 54, 296), t, 60);
                     P::sparkle(p, CharacterPainter::face(pose) + QPointF(brown(skin) ? -96 : 96, -70), 20,
                                P::GOLD, pulse(t, 0, 0.5));
                 });
}

Animation bored(Skin skin) {
    return state(skin, QStringLiteral("status_bored"), QStringLiteral("无聊中"), 20, 12,
                 [skin](QPainter &p, double t, int) {
                     Pose pose = stand(skin);
                     pose.base = {190, 340};
                     // The squash stays around 0.17, far above idle's 0.018 swing, so the pet
                     // looks slumped throughout and the small wave only adds breathing.
                     pose.squash = 0.17 + 0.025 * wave(t);
                     pose.tilt = 4 * wave(t);
                     pose.eyes = Eyes::Half;
                     pose.look = QPointF(brown(skin) ? 0.8 : -0.8, 0);
                     pose.mouth = Mouth::Flat;
                     pose.blush = 0.5;
                     pose.arm_left = 78;
                     pose.arm_right = 78;
                     pose.ear_wiggle = -10;
                     CharacterPainter::paint(p, pose);
                     // One value drives the puff's drift, size and opacity. At 0.5 it has moved 30
                     // sideways and 20 up, is 41 in size and has opacity 0.625. Opacity is 0 at
                     // both ends of the cycle, which hides the jump back to the mouth.
                     const double sigh = cycle(t);
                     const QPointF mouth = CharacterPainter::face(pose) + QPointF(brown(skin) ? 30 : -30, 10);
                     P::puff(p, mouth + QPointF((brown(skin) ? 60 : -60) * sigh, -40 * sigh), 26 + 30 * sigh,
                             sigh < 0.2 ? sigh / 0.2 : 1.0 - (sigh - 0.2) / 0.8);
                 });
}

Animation daydreaming(Skin skin) {
    return state(skin, QStringLiteral("status_daydreaming"), QStringLiteral("发呆中"), 20, 12,
                 [skin](QPainter &p, double t, int) {
                     Pose pose = stand(skin);
                     pose.base = {brown(skin) ? 164.0 : 216.0, 334};
                     pose.tilt = 3 * wave(t);
                     pose.eyes = Eyes::Dazed;
                     pose.look = QPointF(brown(skin) ? 0.5 : -0.5, -0.7);
                     pose.mouth = Mouth::SmallO;
                     pose.arm_left = 10;
                     pose.arm_right = 10;
                     CharacterPainter::paint(p, pose);
                     const bool right = brown(skin);
                     // The bubble sits on the side the pet has stepped away from. Star, heart and
                     // sparkle are placed relative to this rectangle, so moving it carries them
                     // along.
                     const QRectF cloud(right ? 236 : 30, 26, 118, 86);
                     P::thought_bubble(p, CharacterPainter::face(pose) + QPointF(right ? 70 : -70, -66),
                                       cloud);
                     // Star and heart use opposite signs of the same wave, so one sinks as the
                     // other rises.
                     P::star(p, cloud.center() + QPointF(-20, 6 * wave(t)), 30, P::GOLD, 12 * wave(t));
                     P::heart(p, cloud.center() + QPointF(24, -6 * wave(t)), 26, P::PINK, 0, 1.0);
                     P::sparkle(p, cloud.topRight() + QPointF(-6, 6), 16, P::GOLD, pulse(t, 0.2, 0.8));
                 });
}

Animation busy(Skin skin) {
    return state(
        skin, QStringLiteral("status_busy"), QStringLiteral("忙碌中"), 12, 15,
        [skin](QPainter &p, double t, int) {
            Pose pose = stand(skin);
            pose.base = {190, 336 - 10 * hop(t, 2)};
            // The squash runs half a beat behind the jump, going from -0.02 at a hop value of 0 to
            // 0.02 at 1, so the body stretches and flattens around the hop.
            pose.squash = -0.02 + 0.04 * hop(t, 2, 0.5);
            pose.tilt = 4 * wave(t, 2);
            pose.eyes = Eyes::Squeeze;
            pose.mouth = Mouth::Wavy;
            // The arms flail in opposition: at a wave value of 1 the left is at 150 and the right
            // at 40, and they swap at -1.
            pose.arm_left = 95 + 55 * wave(t, 2);
            pose.arm_right = 95 - 55 * wave(t, 2);
            pose.foot_left = 0.4 * hop(t, 2);
            pose.foot_right = 0.4 * hop(t, 2, 0.5);
            CharacterPainter::paint(p, pose);
            const QPointF head = CharacterPainter::at(pose, 0, 190);
            for (int i = 0; i < 4; ++i) {
                // Four drops start a quarter cycle apart, alternating left and right. Dividing by
                // 4.0 is essential, because integer division would make every offset 0 and release
                // them all at once.
                const double d = cycle(t, 2, i / 4.0);
                const double side = (i % 2 ? 1 : -1);
                // The squared term bends the path into an arc: a drop starts at y -10, peaks near
                // -20 at d of about 0.42, and ends at 0. It has faded out by d = 1, so its restart
                // isn't seen.
                P::sweat_drop(p, head + QPointF(side * (40 + 70 * d), -10 - 50 * d + 60 * d * d), 22,
                              side * 30 * d, 1.0 - d);
            }
            // The sheets use canvas coordinates, not the head, so they float independently of the
            // jumping pet. The 0.3 and 0.6 offsets keep their bobbing out of step.
            P::paper(p, QPointF(56 + 10 * wave(t), 120 + 16 * wave(t, 1, 0.3)), 46, -20 + 20 * wave(t));
            P::paper(p, QPointF(326 - 8 * wave(t), 150 + 12 * wave(t, 1, 0.6)), 40, 18 - 16 * wave(t));
        });
}

Animation missing(Skin skin) {
    return state(skin, QStringLiteral("status_missing"), QStringLiteral("想你啦"), 20, 12,
                 [skin](QPainter &p, double t, int) {
                     Pose pose = stand(skin);
                     pose.tilt = 4 * wave(t);
                     pose.eyes = Eyes::Sparkly;
                     pose.look = QPointF(0, -0.6);
                     pose.mouth = Mouth::Smile;
                     pose.blush = 1.6;
                     pose.arm_left = -48;
                     pose.arm_right = -48;
                     // The heart is painted after the body and before the arms, so the paws appear
                     // to hug it.
                     CharacterPainter::paint_body(p, pose);
                     const double beat = 1.0 + 0.12 * hop(t, 2);
                     P::heart(p, CharacterPainter::at(pose, 0, 66), 74 * beat, P::HEART, -pose.tilt);
                     CharacterPainter::paint_arms(p, pose);
                     for (int i = 0; i < 3; ++i) {
                         const double d = cycle(t, 1, i / 3.0);
                         // Hearts rise in columns at x 80, 190 and 300, from y 150 to 30, growing
                         // from 20 to 32. The sway uses wave(d) rather than wave(t), tying it to
                         // each heart's own climb. Opacity rises over the first fifth and then
                         // falls to 0, hiding the wrap.
                         P::heart(p, QPointF(80 + i * 110 + 14 * wave(d), 150 - 120 * d), 20 + 12 * d,
                                  P::PINK, 14 * wave(d), d < 0.2 ? d / 0.2 : 1.0 - (d - 0.2) / 0.8);
                     }
                 });
}

Animation happy(Skin skin) {
    return state(
        skin, QStringLiteral("happy"), QStringLiteral("开心"), 14, 14, [skin](QPainter &p, double t, int) {
            Pose pose = stand(skin);
            // Height of the jump, from which the body's stretch, mouth, limbs and shadow are all
            // derived, so they can't drift out of step.
            const double air = hop(t);
            pose.base = {190, 336 - 58 * air};
            // Flattened near the ground and stretched in flight: 0.10 at air 0, 0.05 at 0.125, and
            // -0.05 at the top.
            pose.squash = air < 0.25 ? 0.10 * (1 - air / 0.25) : -0.05 * air;
            pose.eyes = Eyes::Happy;
            pose.mouth = Mouth::Laugh;
            pose.mouth_open = 0.4 + 0.6 * air;
            pose.blush = 1.4;
            pose.arm_left = 140 + 25 * air;
            pose.arm_right = 140 + 25 * air;
            pose.foot_left = 0.3 * air;
            pose.foot_right = 0.3 * air;
            // The built-in shadow is switched off because a replacement is drawn by hand. It stays
            // at ground level, y 338, while the pet leaves it, and must come before paint so the
            // pet covers it.
            pose.shadow = false;
            p.setPen(Qt::NoPen);
            // The shadow fades and narrows with height: from alpha 34 and half-width 90 on the
            // ground to alpha 17 and half-width 63 at air 1.
            p.setBrush(QColor(40, 24, 20, static_cast<int>(34 * (1 - 0.5 * air))));
            p.drawEllipse(QPointF(190, 338), 90 * (1 - 0.3 * air), 10);
            CharacterPainter::paint(p, pose);
            for (int i = 0; i < 5; ++i) {
                const double d = cycle(t, 1, i / 5.0);
                // Spaces the five sparkles 72 degrees apart around the pet, turned by 0.4 radians.
                // Each drifts outward by 30, and the sine of its progress is 0 at both start and
                // end, so it vanishes before jumping back.
                const double a = i * TAU / 5 + 0.4;
                P::sparkle(p, QPointF(190 + std::cos(a) * (120 + 30 * d), 200 + std::sin(a) * (110 + 30 * d)),
                           26, i % 2 ? P::GOLD : P::PINK, std::sin(d * std::numbers::pi));
            }
        });
}

Animation eat(Skin skin) {
    return state(skin, QStringLiteral("eat"), QStringLiteral("吃东西"), 16, 12,
                 [skin](QPainter &p, double t, int) {
                     Pose pose = stand(skin);
                     pose.squash = 0.02 * wave(t, 2);
                     pose.eyes = Eyes::Happy;
                     pose.mouth = Mouth::Chew;
                     // Mouth, arms and bun all follow wave(t, 4), which keeps the chewing in time
                     // with the paws. For wave values from -1 to 1 the opening covers 0 to 1.
                     pose.mouth_open = 0.5 + 0.5 * wave(t, 4);
                     pose.blush = 1.5;
                     pose.arm_left = -50 + 4 * wave(t, 4);
                     pose.arm_right = -50 + 4 * wave(t, 4);
                     // The bun goes between body and arms so that the paws overlap it.
                     CharacterPainter::paint_body(p, pose);
                     const QPointF face = CharacterPainter::face(pose);
                     P::bun(p, CharacterPainter::at(pose, 0, 44) + QPointF(0, 3 * wave(t, 4)), 72,
                            0.6 + 0.4 * cycle(t));
                     CharacterPainter::paint_arms(p, pose);
                     for (int i = 0; i < 3; ++i) {
                         // Three crumbs fall 90 units from below the face, staggered by a third of
                         // a cycle. The pen is cleared first, since drawEllipse would otherwise
                         // outline them with whatever pen was last set.
                         const double d = cycle(t, 2, i / 3.0);
                         p.setPen(Qt::NoPen);
                         p.setBrush(QColor("#F1E2CC"));
                         p.drawEllipse(face + QPointF(-30 + 30 * i, 40 + 90 * d), 3.5, 3.5);
                     }
                     P::sparkle(p, face + QPointF(-96, -40), 20, P::GOLD, pulse(t, 0.0, 0.5));
                     P::sparkle(p, face + QPointF(110, -60), 16, P::PINK, pulse(t, 0.5, 1.0));
                 });
}

Animation sleep(Skin skin) {
    // The pet pauses this one on its first frame while the partner is offline, so frame 0
    // has to read as asleep on its own: shut eyes, cap on, letters in the air.
    return state(skin, QStringLiteral("sleep"), QStringLiteral("睡觉"), 20, 12,
                 [skin](QPainter &p, double t, int) {
                     Pose pose = stand(skin);
                     pose.base = {178, 338};
                     // Only breathing moves the body: squash covers 0.035 to 0.085 while eyes,
                     // tilt and arms are constants, so no frame opens the eyes.
                     pose.squash = 0.06 + 0.025 * wave(t);
                     pose.tilt = 6;
                     pose.eyes = Eyes::Closed;
                     pose.mouth = Mouth::SmallO;
                     pose.blush = 0.8;
                     pose.arm_left = 8;
                     pose.arm_right = 8;
                     pose.ear_wiggle = -6;
                     CharacterPainter::paint(p, pose);
                     // Anchored through the pose rather than the canvas, so the cap stays on the
                     // head as the body rises and sinks. It has to follow paint to lie on top.
                     P::nightcap(p, CharacterPainter::at(pose, 8, 196), 70, wave(t));
                     P::zzz(p, CharacterPainter::at(pose, 90, 200), t, 1.1);
                 });
}

// Catalogue extras: greetings, apologies, love and anger for text matching.
Animation wave_hello(Skin skin) {
    return state(skin, QStringLiteral("wave"), QStringLiteral("打招呼"), 14, 14,
                 [skin](QPainter &p, double t, int) {
                     Pose pose = stand(skin);
                     pose.base = {190, 336 - 8 * hop(t)};
                     pose.tilt = -4 * wave(t);
                     pose.eyes = Eyes::Open;
                     pose.mouth = Mouth::Open;
                     pose.mouth_open = 0.5;
                     pose.blush = 1.3;
                     pose.arm_left = 14;
                     // The waving arm covers 125 to 175 degrees and is lengthened below. Both must
                     // be set before the paw is looked up, because the motion lines and sparkle
                     // start from it.
                     pose.arm_right = 150 + 25 * wave(t, 2);
                     pose.arm_length = 1.35;
                     CharacterPainter::paint(p, pose);
                     const QPointF paw = CharacterPainter::paw(pose, false);
                     p.setPen(QPen(QColor(140, 120, 118, 170), 4, Qt::SolidLine, Qt::RoundCap));
                     // The strokes fan out: their inner ends are 12 apart and their outer ends 14
                     // apart. The pulse lengthens all three by up to 6.
                     for (int i = 0; i < 3; ++i)
                         p.drawLine(paw + QPointF(26, -8 + i * 12),
                                    paw + QPointF(40 + 6 * pulse(t, 0, 0.5), -12 + i * 14));
                     P::sparkle(p, paw + QPointF(30, -36), 22, P::GOLD, pulse(t, 0.2, 0.9));
                 });
}

Animation sorry(Skin skin) {
    return state(skin, QStringLiteral("sorry"), QStringLiteral("对不起"), 16, 12,
                 [skin](QPainter &p, double t, int) {
                     Pose pose = stand(skin);
                     // Maps the wave from -1..1 to 0..1, and this one amount drives the crouch,
                     // lowered face and drooping ears together. A full bow gives squash 0.09, face
                     // shift 1.1 and ears -14.
                     const double bow = 0.5 + 0.5 * wave(t);
                     pose.squash = 0.04 + 0.05 * bow;
                     pose.face_shift = QPointF(0, 0.5 + 0.6 * bow);
                     pose.eyes = Eyes::Teary;
                     pose.look = QPointF(0, 0.6);
                     pose.mouth = Mouth::Wavy;
                     pose.blush = 1.2;
                     pose.arm_left = -62;
                     pose.arm_right = -62;
                     pose.ear_wiggle = -14 * bow;
                     CharacterPainter::paint(p, pose);
                     const QPointF face = CharacterPainter::face(pose);
                     P::sweat_drop(p, face + QPointF(84, -70), 26, 10);
                     const double d = cycle(t);
                     // The tear slides 60 units while fading to nothing, so it can restart at the
                     // eye unnoticed. Halfway it is at y 40 with opacity 0.5.
                     P::tear(p, face + QPointF(-44, 10 + 60 * d), 14, 1 - d);
                 });
}

Animation love(Skin skin) {
    return state(skin, QStringLiteral("love"), QStringLiteral("爱你"), 16, 12,
                 [skin](QPainter &p, double t, int) {
                     Pose pose = stand(skin);
                     const double blow = cycle(t);
                     pose.eyes = Eyes::Wink;
                     pose.mouth = Mouth::Kiss;
                     pose.blush = 1.8;
                     pose.tilt = -3;
                     pose.arm_left = 14;
                     // The paw waits at -120 for the first 30% of the loop, then swings to 110
                     // over the next 30%: at 0.45 it is at -5. The min holds it there from 0.6
                     // until the loop restarts.
                     pose.arm_right = blow < 0.3 ? -120 : -120 + 230 * std::min(1.0, (blow - 0.3) / 0.3);
                     CharacterPainter::paint(p, pose);
                     if (blow >= 0.3) {
                         // Rescales the remaining 70% to 0..1, so the blown heart leaves as the
                         // paw starts to swing. At blow 0.65, d is 0.5 and the heart is 49 in
                         // size, offset by (100, -45). It stays opaque until d = 0.8, then fades
                         // out by the end.
                         const double d = (blow - 0.3) / 0.7;
                         P::heart(p, CharacterPainter::face(pose) + QPointF(40 + 120 * d, 10 - 110 * d),
                                  24 + 50 * d, P::HEART, 10 * wave(d), d > 0.8 ? (1 - d) / 0.2 : 1.0);
                     }
                     P::heart(p, QPointF(70, 120), 22, P::PINK, -15, pulse(t, 0, 0.6));
                     P::heart(p, QPointF(92, 70), 16, P::PINK, 10, pulse(t, 0.3, 0.9));
                 });
}

Animation angry(Skin skin) {
    return state(skin, QStringLiteral("angry"), QStringLiteral("哼"), 12, 12,
                 [skin](QPainter &p, double t, int) {
                     Pose pose = stand(skin);
                     pose.base = {190 + 3 * wave(t, 3), 336};
                     pose.squash = 0.03 * hop(t, 2);
                     pose.eyes = Eyes::Angry;
                     pose.mouth = Mouth::Pout;
                     // The flush shares hop(t, 2) with the squash, stamping foot and anger mark,
                     // so they all throb on one beat. The sideways shake above runs faster, at 3.
                     pose.flush = 0.7 + 0.3 * hop(t, 2);
                     pose.blush = 1.4;
                     pose.arm_left = -80;
                     pose.arm_right = -68;
                     pose.foot_left = 0.6 * hop(t, 2);
                     pose.face_shift = QPointF(brown(skin) ? -0.3 : 0.3, 0);
                     CharacterPainter::paint(p, pose);
                     P::anger_mark(p, CharacterPainter::at(pose, 58, 196), 44 * (0.85 + 0.25 * hop(t, 2)));
                     // One puff per side of the head, half a cycle apart, so they alternate.
                     // Halfway out, a puff is at x 105 or -105 and y 225, with size 36 and opacity
                     // 0.5.
                     for (int side : {-1, 1}) {
                         const double d = cycle(t, 2, side > 0 ? 0.5 : 0);
                         P::puff(p, CharacterPainter::at(pose, side * (90 + 30 * d), 200 + 50 * d),
                                 26 + 20 * d, 1 - d);
                     }
                 });
}

} // namespace

// The only way out of this file for the builders, which have internal linkage: a new one has no
// effect until it is appended here. The list holds all of Brown's animations and then White's, in
// the same order, thirty in total.
QList<Animation> state_animations() {
    QList<Animation> all;
    for (Skin skin : {Skin::Brown, Skin::White}) {
        all << idle(skin) << typing(skin) << slacking(skin) << working(skin) << bored(skin)
            << daydreaming(skin) << busy(skin) << missing(skin) << happy(skin) << eat(skin) << sleep(skin)
            << wave_hello(skin) << sorry(skin) << love(skin) << angry(skin);
    }
    return all;
}

} // namespace lintor::artgen
