// Hand-picked status animations offered beside the defaults in the status editor.

#include "artgen/props.h"
#include "artgen/scene_kit.h"
#include "artgen/scenes.h"

namespace lintor::artgen {

using namespace kit;
namespace P = props;

namespace {

// The folder name is spelled out again in pick(), so changing this value regroups the entries
// without moving their files.
const QString GROUP = QStringLiteral("state_recommendations");

// Turns an id into the file name, so "130" becomes pets/state_recommendations/130.webp. Ids must
// be unique in this file's list, or two animations would claim one path.
Animation pick(const QString &id, const QString &title, int frames, int fps, Draw draw) {
    return make(QStringLiteral("pets/state_recommendations/%1.webp").arg(id), GROUP, title, frames, fps,
                std::move(draw));
}

// A large constant squash flattens the character onto the mat, with a small wave of 0.015 on top
// as breathing. The mat is painted first so that the body lies over it.
Animation lazy_fish() {
    return pick(QStringLiteral("130"), QStringLiteral("开摆摸鱼"), 16, 12, [](QPainter &p, double t, int) {
        P::mat(p, QRectF(30, 300, 320, 40), QColor("#F6C38B"));
        Pose pose = stand(Skin::White);
        pose.base = {190, 334};
        pose.squash = 0.24 + 0.015 * wave(t);
        pose.shadow = false;
        pose.eyes = Eyes::Happy;
        pose.mouth = Mouth::Cat;
        pose.arm_left = 96;
        pose.arm_right = 160;
        pose.arm_length = 1.3;
        // The half-cycle offset makes the feet kick in turn: one is fully raised when the other is
        // down.
        pose.foot_left = 0.6 * hop(t, 2);
        pose.foot_right = 0.6 * hop(t, 2, 0.5);
        CharacterPainter::paint(p, pose);
        // The fish is placed from the right paw after the pose is complete, so it stays in the
        // grip as breathing changes the body. Its angle swings between -90 and -70.
        const QPointF paw = CharacterPainter::paw(pose, false);
        P::fish(p, paw + QPointF(6, -44), 90, -80 + 10 * wave(t, 2), wave(t, 4));
        P::sparkle(p, QPointF(90, 120), 20, P::SKY, pulse(t, 0, 0.6));
    });
}

Animation sneaky_break() {
    return pick(QStringLiteral("2317"), QStringLiteral("电脑前偷闲"), 16, 12, [](QPainter &p, double t, int) {
        // Here the desk goes behind the character, unlike in the typing scene, so the body stays
        // in view in front of it. The cup is then painted between body and arms, which puts the
        // paws around it.
        P::desk(p, QRectF(14, 262, 352, 22));
        Pose pose = stand(Skin::White);
        pose.base = {226, 300};
        pose.scale = 0.86;
        pose.tilt = -8 + 2 * wave(t);
        pose.feet = false;
        pose.shadow = false;
        pose.eyes = Eyes::Happy;
        pose.mouth = Mouth::SmallO;
        pose.arm_left = -40;
        pose.arm_right = -40;
        CharacterPainter::paint_body(p, pose);
        P::milk_tea(p, CharacterPainter::at(pose, 0, 44), 84, t, 0.6);
        CharacterPainter::paint_arms(p, pose);
        P::monitor(p, QPointF(90, 212), 130, hop(t));
        // Height and fade share one cycle, so the heart is down to zero strength when it drops
        // back to its start. At phase 0.75 it is at y = 95 with 0.25 left.
        P::heart(p, QPointF(320, 110 - 20 * cycle(t)), 24, P::PINK, 10, 1 - cycle(t));
    });
}

// Shared by both skins, with the props mirrored so that monitor and bubble swap sides. The skin is
// captured by value because the drawing function is stored and runs after this call has returned.
Animation desk_typing(Skin skin, const QString &id, const QString &title) {
    return pick(id, title, 12, 15, [skin](QPainter &p, double t, int) {
        const bool brown = skin == Skin::Brown;
        Pose pose = stand(skin);
        pose.base = {190, 300};
        pose.scale = 0.9;
        pose.feet = false;
        pose.shadow = false;
        pose.eyes = Eyes::Open;
        pose.look = QPointF(0, 0.7);
        pose.mouth = brown ? Mouth::Cat : Mouth::Flat;
        // Four taps per paw in a 12-frame loop leave three frames for each tap. The offset of 0.5
        // makes the paws alternate, with angles between -34 and -22.
        pose.arm_left = -34 + 12 * hop(t, 4);
        pose.arm_right = -34 + 12 * hop(t, 4, 0.5);
        CharacterPainter::paint_body(p, pose);
        // Painted after the body, the desk hides its lower part, and the keyboard and then the
        // arms go on top so the paws rest on the keys. The feet are switched off because they
        // would be behind the desk.
        P::desk(p, QRectF(14, 292, 352, 22));
        // The 12 matches the frame count, giving steps 0 to 11. Multiplying by 5 and wrapping at
        // 14 scatters them: 0, 5, 10, 1, 6, 11, 2 and so on, with no value repeated in a loop. A
        // new frame count needs the 12 changed as well.
        P::keyboard(p, QPointF(190, 284), 170, static_cast<int>(t * 12) * 5 % 14);
        CharacterPainter::paint_arms(p, pose);
        P::monitor(p, QPointF(brown ? 316 : 64, 218), 96, hop(t, 2));
        // The cycle is cut into quarters, so the bubble steps through 0 to 3; phase 0.6 gives 2.
        P::dots_bubble(p, QRectF(brown ? 40 : 240, 40, 100, 48), static_cast<int>(cycle(t) * 4) % 4);
    });
}

Animation clock_in() {
    return pick(QStringLiteral("4234"), QStringLiteral("上班打卡"), 16, 12, [](QPainter &p, double t, int) {
        // The press peaks at phase 0.45, the middle of its window, and that same value triggers
        // the clock's reaction, the happy face and the sound label below. Moving the window means
        // moving these tests along with it.
        const double press = pulse(t, 0.3, 0.6);
        P::time_clock(p, QRectF(276, 120, 80, 140), press, t > 0.45);
        Pose pose = stand(Skin::Brown);
        pose.base = {160, 336};
        pose.face_shift = QPointF(0.4, 0);
        pose.look = QPointF(1, -0.2);
        pose.eyes = t > 0.45 ? Eyes::Happy : Eyes::Open;
        pose.mouth = t > 0.45 ? Mouth::Laugh : Mouth::Smile;
        pose.mouth_open = 0.5;
        pose.arm_left = 20;
        pose.arm_right = 84 - 4 * press;
        // The arm lengthens from 1.5 to 1.9 and back with the press, so the paw goes towards the
        // clock while the body stays put.
        pose.arm_length = 1.5 + 0.4 * press;
        CharacterPainter::paint_body(p, pose);
        // Hung from the left paw and painted before the arms, so the paw closes over the handle.
        P::briefcase(p, CharacterPainter::paw(pose, true) + QPointF(-4, 30), 64, 0);
        CharacterPainter::paint_arms(p, pose);
        if (t > 0.45) {
            P::label(p, QPointF(316, 86), QStringLiteral("叮"), 40, QColor("#F05047"), 10);
            P::sparkle(p, QPointF(262, 110), 20, P::GOLD, pulse(t, 0.45, 1.0));
        }
    });
}

Animation paper_pile() {
    return pick(QStringLiteral("471"), QStringLiteral("认真工作 / 忙着工作"), 12, 15,
                [](QPainter &p, double t, int) {
                    // The stack is painted from the bottom up, 14 px per sheet, so each sheet
                    // overlaps the one beneath. Shifting x by 4 and alternating the angle between
                    // 87 and 94 makes it look untidy, and nothing here depends on the phase, so it
                    // stays still.
                    for (int i = 0; i < 5; ++i)
                        P::paper(p, QPointF(322 + (i % 2) * 4, 300 - i * 14), 64, 90 + (i % 2 ? 4 : -3));
                    Pose pose = stand(Skin::White);
                    pose.base = {170, 318};
                    pose.look = QPointF(0, 0.7);
                    pose.eyes = Eyes::Open;
                    pose.mouth = Mouth::Wavy;
                    pose.arm_left = -26 + 12 * hop(t, 4);
                    pose.arm_right = -26 + 12 * hop(t, 4, 0.5);
                    pose.feet = false;
                    pose.shadow = false;
                    CharacterPainter::paint_body(p, pose);
                    P::laptop(p, QPointF(170, 338), 170, hop(t, 2));
                    CharacterPainter::paint_arms(p, pose);
                    // Taken from the pose rather than fixed on the canvas, so the drops stay with
                    // the head if the character is moved.
                    const QPointF head = CharacterPainter::at(pose, 0, 190);
                    for (int i = 0; i < 3; ++i) {
                        const double d = cycle(t, 2, i / 3.0);
                        // Drops 0 and 2 fly left and drop 1 flies right.
                        const double side = i % 2 ? 1 : -1;
                        // The quadratic term bends the path into a toss: y goes to -15 at d = 0.5
                        // and is back at -10 at d = 1, while x spreads from 50 to 100. The fade
                        // reaches 0 as the drop wraps.
                        P::sweat_drop(p, head + QPointF(side * (50 + 50 * d), -50 * d + 40 * d * d), 20,
                                      side * 25, 1 - d);
                    }
                    P::paper(p, QPointF(300 + 20 * wave(t), 80 + 20 * cycle(t)), 44, 30 * wave(t));
                });
}

Animation rushing() {
    return pick(QStringLiteral("181"), QStringLiteral("忙着呢"), 12, 15, [](QPainter &p, double t, int) {
        // The streaks are painted before the character so they pass behind it. The pen is set
        // once, as nothing inside the loop changes it.
        p.setPen(round_pen(QColor(140, 120, 118, 140), 5));
        for (int i = 0; i < 3; ++i) {
            const double x = 300 - cycle(t, 2, i / 3.0) * 60;
            p.drawLine(QPointF(x, 200 + i * 40), QPointF(x + 50, 200 + i * 40));
        }
        Pose pose = stand(Skin::White);
        pose.base = {170, 336 - 12 * hop(t, 2)};
        pose.tilt = -10;
        pose.eyes = Eyes::Squeeze;
        pose.mouth = Mouth::Open;
        pose.mouth_open = 0.6;
        // Opposite signs around 100 make the arms pump against each other, and the offset on the
        // second foot does the same for the legs.
        pose.arm_left = 100 + 50 * wave(t, 2);
        pose.arm_right = 100 - 50 * wave(t, 2);
        pose.foot_left = 0.8 * hop(t, 2);
        pose.foot_right = 0.8 * hop(t, 2, 0.5);
        CharacterPainter::paint(p, pose);
        for (int i = 0; i < 3; ++i) {
            // The sheets start a third of a fall apart, so at phase 0 they are at about y = 40, 77
            // and 113 instead of dropping in a row.
            const double d = cycle(t, 1, i / 3.0);
            P::paper(p, QPointF(80 + i * 100 + 30 * wave(d), 40 + 110 * d), 44, 200 * d + i * 40);
        }
        P::sweat_drop(p, CharacterPainter::at(pose, 86, 190), 24, 20);
    });
}

// One scene for both skins and both times of day. The two uses share a title, so the id alone
// keeps their paths apart.
Animation window_gaze(Skin skin, const QString &id, bool night) {
    return pick(id, QStringLiteral("窗边发呆"), 20, 12, [skin, night](QPainter &p, double t, int) {
        P::window_frame(p, QRectF(70, 30, 240, 170), t, night);
        Pose pose = stand(skin);
        pose.base = {190, 340};
        pose.tilt = 3 * wave(t);
        pose.eyes = Eyes::Dazed;
        // The gaze drifts in step with the tilt on the same wave, which makes eyes and body look
        // like one slow movement. The window is painted first and stays behind the head.
        pose.look = QPointF(0.3 * wave(t), -0.8);
        pose.mouth = Mouth::SmallO;
        pose.arm_left = -112;
        pose.arm_right = 10;
        pose.arm_length = 0.95;
        CharacterPainter::paint(p, pose);
    });
}

Animation desk_slump() {
    return pick(QStringLiteral("869"), QStringLiteral("趴桌发呆"), 20, 12, [](QPainter &p, double t, int) {
        Pose pose = stand(Skin::Brown);
        pose.base = {190, 300};
        pose.squash = 0.14 + 0.02 * wave(t);
        pose.face_shift = QPointF(0.2 * wave(t), 0.4);
        pose.feet = false;
        pose.shadow = false;
        pose.eyes = Eyes::Half;
        pose.look = QPointF(0.7 * wave(t), 0.3);
        pose.mouth = Mouth::Flat;
        pose.arm_left = -86;
        pose.arm_right = -86;
        pose.arm_length = 1.1;
        CharacterPainter::paint_body(p, pose);
        // The desk covers the lower body, and the arms painted afterwards lie on top of it.
        // Without that order the paws would vanish behind the desk top.
        P::desk(p, QRectF(14, 272, 352, 24));
        CharacterPainter::paint_arms(p, pose);
        P::thought_bubble(p, QPointF(260, 150), QRectF(272, 40, 90, 64), 0.6 + 0.4 * hop(t));
        // The pen is turned off so the dots are not outlined with whatever pen is current.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#8C7A77"));
        // The dots are centred at (317, 72), the centre of the bubble's rectangle. They use fixed
        // coordinates, so they have to be moved by hand if the bubble is.
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(303 + i * 14, 72), 4, 4);
    });
}

Animation chin_on_paws() {
    return pick(QStringLiteral("915"), QStringLiteral("托腮发呆"), 20, 12, [](QPainter &p, double t, int) {
        Pose pose = stand(Skin::White);
        pose.tilt = 6 * wave(t);
        pose.eyes = Eyes::Dazed;
        pose.look = QPointF(0.6, -0.8);
        pose.mouth = Mouth::Cat;
        pose.blush = 1.5;
        pose.arm_left = -152;
        pose.arm_right = -152;
        pose.arm_length = 0.78;
        CharacterPainter::paint(p, pose);
        for (int i = 0; i < 4; ++i) {
            const double d = cycle(t, 1, i / 4.0);
            // Opacity stays set on a QPainter until it is changed, so each bubble saves and
            // restores the state. Otherwise the last bubble's fade would carry over to later
            // drawing on the same painter.
            p.save();
            p.setOpacity(1 - d);
            p.setPen(round_pen(QColor(124, 196, 242, 200), 3));
            p.setBrush(QColor(220, 240, 255, 90));
            // A bubble climbs 160 px, grows from 10 to 16 and fades to nothing as it goes. At d =
            // 0.5 it is at y = 120 with radius 13 and opacity 0.5.
            p.drawEllipse(QPointF(250 + i * 26 + 12 * wave(d), 200 - 160 * d), 10 + 6 * d, 10 + 6 * d);
            p.restore();
        }
    });
}

Animation heart_in_paws() {
    return pick(QStringLiteral("1922"), QStringLiteral("捧心想你"), 16, 12, [](QPainter &p, double t, int) {
        Pose pose = stand(Skin::Brown);
        pose.tilt = 3 * wave(t);
        pose.eyes = Eyes::Sparkly;
        pose.look = QPointF(0, -0.5);
        pose.mouth = Mouth::Smile;
        pose.blush = 1.8;
        pose.arm_left = -120;
        pose.arm_right = -120;
        pose.arm_length = 1.1;
        CharacterPainter::paint_body(p, pose);
        // Two beats per loop take the size from 80 to 92 and back.
        const double beat = 1.0 + 0.15 * hop(t, 2);
        const QPointF heart = CharacterPainter::at(pose, 0, 118);
        // The heart is painted between body and arms so the paws appear to hold it. It is lifted
        // 40 px, and the sparkle orbit below repeats that -40 to stay centred on it.
        P::heart(p, heart + QPointF(0, -40), 80 * beat, P::HEART);
        CharacterPainter::paint_arms(p, pose);
        for (int i = 0; i < 4; ++i) {
            // The ring turns just half a circle per loop. Four equal sparkles a quarter turn apart
            // look the same after half a turn, so the loop still closes; a ring of three would
            // jump.
            const double a = i * TAU / 4 + t * TAU / 2;
            P::sparkle(p, heart + QPointF(std::cos(a) * 80, std::sin(a) * 50 - 40), 16, P::GOLD,
                       0.5 + 0.5 * hop(t, 2));
        }
    });
}

// The skin selects the face, the direction in which the sign rocks and the side the heart rises
// on, so the two versions mirror each other when shown together.
Animation sign(Skin skin, const QString &id) {
    return pick(id, QStringLiteral("举牌想你"), 16, 12, [skin](QPainter &p, double t, int) {
        const bool brown = skin == Skin::Brown;
        Pose pose = stand(skin);
        pose.base = {190, 338 - 6 * hop(t, 2)};
        pose.eyes = brown ? Eyes::Happy : Eyes::Sparkly;
        pose.mouth = brown ? Mouth::Laugh : Mouth::Smile;
        pose.mouth_open = 0.5;
        pose.blush = 1.7;
        pose.arm_left = 160;
        pose.arm_right = 160;
        pose.arm_length = 1.25;
        CharacterPainter::paint_body(p, pose);
        const double tilt = (brown ? 6 : -6) * wave(t);
        // The sign keeps a fixed rectangle while the character bobs by 6 px, so it rocks but does
        // not bounce. Arms go on last to put the paws over it.
        P::text_sign(p, QRectF(110, 34, 160, 80), QStringLiteral("想你"), tilt);
        CharacterPainter::paint_arms(p, pose);
        P::heart(p, QPointF(brown ? 306 : 74, 200 - 20 * cycle(t)), 26, P::HEART, 12, 1 - cycle(t));
    });
}

Animation waiting() {
    return pick(QStringLiteral("1852"), QStringLiteral("乖乖等你"), 20, 12, [](QPainter &p, double t, int) {
        Pose pose = stand(Skin::White);
        pose.squash = 0.03 + 0.015 * wave(t);
        pose.eyes = Eyes::Open;
        // The blink is zero outside a tenth of the loop and strongest at phase 0.6, so the eyes
        // stay open the rest of the time.
        pose.blink = pulse(t, 0.55, 0.65);
        // The offset of 0.1 puts the gaze slightly ahead of the breathing wave; at phase 0 it is
        // already at 0.8 * 0.59 = 0.47.
        pose.look = QPointF(0.8 * wave(t, 1, 0.1), 0);
        pose.mouth = Mouth::Smile;
        pose.blush = 1.5;
        pose.arm_left = -64;
        pose.arm_right = -64;
        pose.foot_left = 0.3 * hop(t, 2);
        pose.foot_right = 0.3 * hop(t, 2, 0.5);
        CharacterPainter::paint(p, pose);
        P::heart(p, CharacterPainter::at(pose, 0, 40), 30, P::HEART);
        P::label(p, QPointF(300, 90), QStringLiteral("等你"), 38, QColor("#F05047"), 8);
        P::sparkle(p, QPointF(82, 110), 20, P::GOLD, pulse(t, 0.2, 0.8));
    });
}

} // namespace

// The same id is also used by a reaction in some cases, which is harmless because the folders
// differ. Within this list the ids have to stay distinct.
QList<Animation> pick_animations() {
    return {lazy_fish(),
            sneaky_break(),
            desk_typing(Skin::Brown, QStringLiteral("2918"), QStringLiteral("电脑办公 / 键盘打字")),
            clock_in(),
            paper_pile(),
            desk_typing(Skin::White, QStringLiteral("2828"), QStringLiteral("电脑办公 / 键盘打字")),
            rushing(),
            window_gaze(Skin::Brown, QStringLiteral("2314"), false),
            desk_slump(),
            chin_on_paws(),
            window_gaze(Skin::White, QStringLiteral("2313"), true),
            heart_in_paws(),
            sign(Skin::Brown, QStringLiteral("2201")),
            sign(Skin::White, QStringLiteral("143")),
            waiting()};
}

} // namespace lintor::artgen
