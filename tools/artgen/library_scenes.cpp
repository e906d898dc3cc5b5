// The themes of the server's reaction library. Each theme is a small scene written once against
// a Variant, so palette and movement change the drawing rather than just its name.

#include "artgen/library_scenes.h"

#include "artgen/props.h"
#include "artgen/scene_kit.h"

namespace lintor::artgen {

using namespace kit;
namespace P = props;

namespace {

// The backdrop colour fills the disc behind the characters, while accent and soft colour the props
// drawn around them.
struct Palette {
    QColor backdrop;
    QColor accent;
    QColor soft;
};

// The table is built on the first call and lives until the program ends, so returning a reference
// is fine. Its order must match palette_name().
const Palette &palette(int index) {
    static const Palette palettes[PALETTES] = {
        {QColor("#FFE1E4"), QColor("#F05047"), QColor("#FF8FA3")},
        {QColor("#DDF0FB"), QColor("#3C8FD8"), QColor("#7CC4F2")},
        {QColor("#FFF1CF"), QColor("#E39A1B"), QColor("#FFC93C")},
        {QColor("#DDF5E6"), QColor("#2E9C62"), QColor("#7ED3A2")},
    };
    // Out-of-range indices take the nearest end: -1 gives the first palette and 9 the last.
    return palettes[std::clamp(index, 0, PALETTES - 1)];
}

// A soft round backdrop, the sticker's "card".
void backdrop(QPainter &p, const Variant &v, double t) {
    p.save();
    p.setPen(Qt::NoPen);
    QColor colour = palette(v.palette).backdrop;
    p.setBrush(colour);
    // The disc swells and shrinks with wave(t), by 6 units around a radius of 150 when the wave
    // reaches 1 or -1.
    const double r = 150 + 6 * wave(t);
    p.drawEllipse(QPointF(190, 200), r, r);
    p.restore();
}

// The base pose of the front character, moved by the variant's motion.
Pose moving(const Variant &v, double t) {
    // The starting stance depends on whether a partner will stand beside this character. Motion is
    // applied here first, so a scene that later assigns tilt, squash or base replaces it, while
    // one that uses += adds to it.
    Pose pose = v.pair ? pair_left(v.skin) : stand(v.skin);
    switch (v.motion) {
    case 0: // bounce
        // Painter y grows downwards, so subtracting lifts the character.
        pose.base.ry() -= 18 * hop(t, 2);
        // Uses the same hop as the lift, which ties shape to height: squash is 0.03 on the ground,
        // where hop is 0, and -0.02 at the top, where hop is 1.
        pose.squash = 0.05 * (1 - hop(t, 2)) - 0.02;
        break;
    case 1: // sway
        pose.tilt = 7 * wave(t);
        break;
    // Every motion value other than 0 and 1 ends up here.
    default: // lean in and breathe
        pose.squash = 0.04 * wave(t, 2);
        pose.face_shift = QPointF(0.25 * wave(t), 0);
        break;
    }
    return pose;
}

// Builds the second character from the finished front pose, taking over tilt, squash and height.
// Eyes, mouth and arms are not copied; the caller sets them by running the scene's setup on the
// result.
Pose partner_of(const Pose &front, const Variant &v, double t) {
    Pose other_pose = pair_right(other(v.skin));
    // The opposite sign makes the two lean as mirror images before setup is applied.
    other_pose.tilt = -front.tilt;
    other_pose.squash = front.squash;
    // Starts from the front character's height. When bouncing, an extra offset of up to 8, shifted
    // by a quarter, keeps the two from moving in lockstep.
    other_pose.base.ry() = front.base.y() + (v.motion == 0 ? 8 * hop(t, 2, 0.25) : 0);
    return other_pose;
}

// Draws the front character (and, for pair variants, its partner) with `setup` applied to both.
void characters(QPainter &p, const Variant &v, double t, const std::function<void(Pose &)> &setup,
                const std::function<void(QPainter &, const Pose &)> &held = {}) {
    // Motion comes first and setup second, so the scene has the last word on every field it
    // touches. For a pair, setup runs twice, once per pose, and must not depend on being called
    // only once.
    Pose front = moving(v, t);
    setup(front);
    if (!v.pair) {
        CharacterPainter::paint_body(p, front);
        if (held)
            held(p, front);
        // Arms are painted after the held object so that the paws lie over it.
        CharacterPainter::paint_arms(p, front);
        return;
    }
    // Copies tilt and squash after setup has changed them, and setup then runs on the copy too.
    // With no sway, a setup that adds 6 to tilt leaves the front at 6 and the partner at -6 + 6 =
    // 0.
    Pose back = partner_of(front, v, t);
    setup(back);
    // Assigned after setup, so in a pair the faces keep these shifts whatever the motion or the
    // scene chose.
    back.face_shift = QPointF(-0.3, 0);
    front.face_shift = QPointF(0.3, 0);
    // The partner's body goes first, which lets the front character overlap it. Both pairs of arms
    // come last, over both bodies.
    CharacterPainter::paint_body(p, back);
    CharacterPainter::paint_body(p, front);
    // Only the front pose is passed on, so a pair shares one object instead of holding two.
    if (held)
        held(p, front);
    CharacterPainter::paint_arms(p, back);
    CharacterPainter::paint_arms(p, front);
}

// Packs one table row into a LibraryTheme. The key is read as Latin-1 and has to stay plain ASCII,
// while the title is read as UTF-8. States and pair come last because many themes leave them at
// their defaults.
LibraryTheme theme(const char *key, const char *title, QStringList tags, QStringList synonyms,
                   std::function<void(QPainter &, double, const Variant &)> draw, QStringList states = {},
                   bool pair = false) {
    LibraryTheme entry;
    entry.key = QString::fromLatin1(key);
    entry.title = QString::fromUtf8(title);
    entry.tags = std::move(tags);
    entry.synonyms = std::move(synonyms);
    entry.states = std::move(states);
    entry.pair = pair;
    entry.draw = std::move(draw);
    return entry;
}

// Converts UTF-8 literals, so the Chinese words in the table arrive intact.
QStringList words(std::initializer_list<const char *> list) {
    QStringList out;
    for (const char *word : list)
        out.append(QString::fromUtf8(word));
    return out;
}

// Shows the layering the scenes share: the backdrop first, then props that belong behind the
// characters, then the characters, then props in front. The theme table uses this function for
// both a single and a pair theme.
void good_night(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    // The size follows the palette index, from 50 for palette 0 to 62 for palette 3, so variants
    // differ in shape as well as colour.
    P::moon(p, QPointF(300, 84), 50 + 4 * v.palette);
    for (int i = 0; i < 3; ++i)
        P::star(p, QPointF(70 + 60 * i, 70 + 20 * (i % 2)), 16 + 6 * hop(t, 1, i / 3.0),
                palette(v.palette).soft);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Closed;
        pose.mouth = v.motion == 2 ? Mouth::SmallO : Mouth::Cat;
        pose.arm_left = pose.arm_right = -30;
        // Adds to the tilt so that the sway motion survives; an assignment would freeze it.
        pose.tilt += 6;
    });
    P::zzz(p, QPointF(250, 150), t, 0.7);
}

void hug_me(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    // Drawn before the characters so that the large heart sits behind them.
    P::heart(p, QPointF(190, 190), 200 + 20 * hop(t, 2), palette(v.palette).soft, 0, 0.55);
    characters(p, v, t, [&](Pose &pose) {
        // Palettes 1 and 3 get the happy eyes, palettes 0 and 2 the sparkly ones.
        pose.eyes = v.palette % 2 ? Eyes::Happy : Eyes::Sparkly;
        pose.mouth = Mouth::Open;
        pose.mouth_open = 0.4 + 0.3 * hop(t, 2);
        pose.arm_left = pose.arm_right = 110 + 20 * hop(t, 2);
        pose.blush = 1.8;
    });
}

void laugh(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = v.motion == 1 ? Eyes::Squeeze : Eyes::Happy;
        pose.mouth = Mouth::Laugh;
        pose.mouth_open = 0.7 + 0.3 * hop(t, 4);
        pose.arm_left = -40 + 20 * hop(t, 4);
        // The offset of 0.5 makes the right arm move against the left one instead of with it.
        pose.arm_right = -40 + 20 * hop(t, 4, 0.5);
        pose.tilt += 5 * wave(t, 4);
    });
    P::label(p, QPointF(300, 90), QStringLiteral("哈"), 46 + 6 * hop(t, 2), palette(v.palette).accent, 12);
    P::label(p, QPointF(84, 120), QStringLiteral("哈"), 38 + 6 * hop(t, 2, 0.5), palette(v.palette).accent,
             -12);
    // Placed at a fixed point, so it does not follow the head when the character moves.
    P::tear(p, QPointF(120, 170), 16, hop(t, 2));
}

void angry(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Angry;
        pose.mouth = v.motion == 2 ? Mouth::Pout : Mouth::Frown;
        pose.flush = 0.6 + 0.4 * hop(t, 2);
        pose.arm_left = pose.arm_right = -70;
    });
    P::anger_mark(p, QPointF(290, 100), 40 + 8 * hop(t, 2));
    // As cycle(t) runs from 0 to 1 the puff climbs from y 110 to 80 and its last argument falls to
    // 0, so the jump back to the start comes when that value is lowest.
    P::puff(p, QPointF(90, 110 - 30 * cycle(t)), 30, 1 - cycle(t));
}

void miss_you(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Half;
        pose.look = QPointF(0.6, -0.6);
        pose.mouth = Mouth::Wavy;
        pose.arm_left = pose.arm_right = -110;
        pose.blush = 1.6;
    });
    // The bubble spans 230 to 350 across and 40 to 130 down. The heart is centred inside it at
    // (290, 84) and must be drawn afterwards, or the bubble would cover it.
    P::thought_bubble(p, QPointF(240, 150), QRectF(230, 40, 120, 90));
    P::heart(p, QPointF(290, 84), 44 + 8 * hop(t, 2), palette(v.palette).accent);
}

void good_morning(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    // The saved state keeps this pen and brush from leaking into the drawing that follows.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#FFC93C"));
    p.drawEllipse(QPointF(300, 80), 34, 34);
    p.restore();
    // Places eight sparkles 54 units from the sun's centre, 45 degrees apart: i = 0 lands at (354,
    // 80) and i = 2 at (300, 134). The offset i / 8 makes them light up one after another.
    for (int i = 0; i < 8; ++i)
        P::sparkle(p, QPointF(300, 80) + QPointF(std::cos(i * TAU / 8) * 54, std::sin(i * TAU / 8) * 54), 8,
                   P::GOLD, 0.5 + 0.5 * hop(t, 1, i / 8.0));
    characters(p, v, t, [&](Pose &pose) {
        // Eyes have no in-between state, so the smooth pulse is cut at 0.5 into a single blink.
        pose.eyes = pulse(t, 0.2, 0.4) > 0.5 ? Eyes::Closed : Eyes::Open;
        pose.mouth = Mouth::Open;
        pose.mouth_open = 0.8 * pulse(t, 0, 0.5);
        pose.arm_left = pose.arm_right = 160 + 15 * wave(t);
    });
}

void love_you(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Happy;
        pose.mouth = Mouth::Cat;
        pose.blush = 2.0;
        pose.arm_left = 150;
        pose.arm_right = 150;
    });
    for (int i = 0; i < 4; ++i) {
        // A quarter of the loop separates neighbouring hearts, so they rise as a steady stream.
        // Each goes from y 170 to 50 while its last argument drops from 1 to 0.
        const double c = cycle(t, 1, i / 4.0);
        // Odd hearts are larger, 34 against 24, and take the palette's accent, while even ones
        // keep the same colour in every variant.
        P::heart(p, QPointF(80 + 70 * i, 170 - 120 * c), 24 + 10 * (i % 2),
                 i % 2 ? palette(v.palette).accent : P::HEART, 10 * wave(t, 1, i / 4.0), 1 - c);
    }
}

void kiss(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Closed;
        pose.mouth = Mouth::Kiss;
        pose.blush = 1.8;
        pose.arm_left = 30;
        pose.arm_right = 120 + 20 * pulse(t, 0.3, 0.8);
    });
    // The heart drifts up and to the left, from (290, 120) to (250, 80), while its last argument
    // falls to 0.
    P::heart(p, QPointF(290 - 40 * cycle(t), 120 - 40 * cycle(t)), 30, palette(v.palette).accent, 20,
             1 - cycle(t));
    P::label(p, QPointF(80, 90), QStringLiteral("啾"), 40, palette(v.palette).accent, -10);
}

void wronged(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Teary;
        pose.mouth = Mouth::Wavy;
        pose.arm_left = pose.arm_right = -120;
        // Replaces the squash that bouncing or breathing would have set; the lift, tilt or face
        // shift of the motion remains.
        pose.squash = 0.05;
    });
    // A fixed reference for both tears, which start at y 220 and fall to 250. The second runs half
    // a cycle later, so they drop in turn.
    const QPointF face(190, 190);
    P::tear(p, face + QPointF(-40, 30 + 30 * cycle(t, 2)), 16, 1 - cycle(t, 2));
    P::tear(p, face + QPointF(40, 30 + 30 * cycle(t, 2, 0.5)), 16, 1 - cycle(t, 2, 0.5));
}

void hungry(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(
        p, v, t,
        [&](Pose &pose) {
            pose.eyes = Eyes::Sparkly;
            pose.mouth = Mouth::Chew;
            pose.mouth_open = hop(t, 3);
            pose.arm_left = pose.arm_right = -45;
        },
        [&](QPainter &pp, const Pose &pose) {
            // Palettes 1 and 3 hold a bun, whose last argument grows to 0.6 over the loop; the
            // others hold a bowl. Both are placed through at(), so they move with the pose.
            if (v.palette % 2)
                P::bun(pp, CharacterPainter::at(pose, 0, 60), 70, cycle(t) * 0.6);
            else
                P::bowl(pp, CharacterPainter::at(pose, 0, 50), 100, true);
        });
    // Painted last and at a fixed spot, so it rises over the characters for either kind of food.
    P::steam(p, QPointF(190, 240), t, 50);
}

void milk_tea_time(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(
        p, v, t,
        [&](Pose &pose) {
            pose.eyes = Eyes::Closed;
            pose.mouth = Mouth::SmallO;
            pose.arm_left = pose.arm_right = -40;
        },
        [&](QPainter &pp, const Pose &pose) {
            // The last argument sinks from 0.8 to 0.5 during the loop and returns to 0.8 when it
            // restarts.
            P::milk_tea(pp, CharacterPainter::at(pose, 0, 50), 84, t, 0.8 - 0.3 * cycle(t));
        });
    P::heart(p, QPointF(300, 100 - 20 * cycle(t)), 26, palette(v.palette).soft, 10, 1 - cycle(t));
}

void cheer(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Sparkly;
        pose.mouth = Mouth::Open;
        pose.mouth_open = 0.8;
        pose.arm_left = 170;
        pose.arm_right = 20 + 20 * hop(t, 2);
    });
    // The star turns with wave(t), so it rocks to both sides instead of spinning.
    P::star(p, QPointF(300, 90), 40 + 10 * hop(t, 2), palette(v.palette).accent, 20 * wave(t));
    P::speed_lines(p, QPointF(190, 190), 150, 24, 10, 360 * t / 10);
}

void at_work(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(
        p, v, t,
        [&](Pose &pose) {
            pose.eyes = Eyes::Open;
            pose.look = QPointF(0, 0.7);
            pose.mouth = Mouth::Flat;
            // Both arms repeat the same small movement, half a step apart, which reads as typing
            // over the laptop held in front.
            pose.arm_left = -30 + 10 * hop(t, 4);
            pose.arm_right = -30 + 10 * hop(t, 4, 0.5);
        },
        [&](QPainter &pp, const Pose &pose) {
            P::laptop(pp, CharacterPainter::at(pose, 0, 12), 130, 0.5 + 0.5 * hop(t, 2));
        });
    // Only the bouncing variant animates the drop; the other motions keep it at a constant 0.6.
    P::sweat_drop(p, QPointF(270, 130), 20, 0, v.motion == 0 ? hop(t) : 0.6);
}

void off_work(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(
        p, v, t,
        [&](Pose &pose) {
            pose.eyes = Eyes::Happy;
            pose.mouth = Mouth::Laugh;
            pose.arm_left = 150 + 20 * wave(t, 2);
            pose.arm_right = 10;
            pose.foot_left = 0.4 * hop(t, 2);
        },
        [&](QPainter &pp, const Pose &pose) {
            // Hangs 20 units below the paw. The pose arrives here after setup, so the case follows
            // the arm and the motion.
            P::briefcase(pp, CharacterPainter::paw(pose, false) + QPointF(0, 20), 50, 10 * wave(t, 2));
        });
    P::music_note(p, QPointF(300, 100 - 20 * cycle(t)), 34, palette(v.palette).accent, 10);
}

void thanks(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Closed;
        pose.mouth = Mouth::Smile;
        // Tilts forward by up to 14 on top of the motion, only between 0.2 and 0.8 of the loop, so
        // the bow begins and ends upright relative to the base movement.
        pose.tilt += 14 * pulse(t, 0.2, 0.8);
        pose.arm_left = pose.arm_right = -80;
    });
    P::bow(p, QPointF(300, 96), 40, palette(v.palette).accent, 10 * wave(t));
    P::sparkle(p, QPointF(80, 90), 22, P::GOLD, pulse(t, 0.3, 0.9));
}

void sorry(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Squeeze;
        pose.mouth = Mouth::Wavy;
        pose.tilt += 18 * pulse(t, 0.1, 0.9);
        pose.arm_left = pose.arm_right = -100;
    });
    P::sweat_drop(p, QPointF(280, 130), 24, 10, 1.0);
    // The sign rocks around -6 rather than 0, which keeps it slightly crooked on average.
    P::text_sign(p, QRectF(40, 60, 110, 60), QStringLiteral("对不起"), -6 + 4 * wave(t));
}

void shy(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Closed;
        pose.mouth = Mouth::Wavy;
        pose.blush = 2.4;
        // The flush never drops below 0.3 as long as hop is not negative, so the face stays
        // coloured between the peaks.
        pose.flush = 0.3 + 0.3 * hop(t, 2);
        pose.arm_left = pose.arm_right = 170;
        pose.arm_length = 0.9;
    });
    P::heart(p, QPointF(300, 100), 22, palette(v.palette).soft, 0, hop(t, 2));
}

void bored(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Half;
        pose.mouth = Mouth::Flat;
        pose.squash = 0.08;
        pose.arm_left = pose.arm_right = 10;
    });
    // Steps through 0, 1, 2, 3 in quarters of the loop: t = 0.6 gives 2. The remainder brings t =
    // 1 back to 0, the same picture as the start.
    P::dots_bubble(p, QRectF(250, 70, 90, 50), int(t * 4) % 4);
}

void worn_out(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Spiral;
        pose.mouth = Mouth::Open;
        pose.mouth_open = 0.3;
        // Keeps the character flattened at all times, varying by 0.03 around 0.14 when the wave
        // reaches 1 or -1.
        pose.squash = 0.14 + 0.03 * wave(t, 2);
        pose.arm_left = pose.arm_right = 80;
        pose.arm_curve_left = pose.arm_curve_right = 20;
    });
    P::sweat_drop(p, QPointF(110, 140), 22, -10, 1.0);
    P::sweat_drop(p, QPointF(280, 150), 18, 10, hop(t, 2));
}

void okay(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Wink;
        pose.mouth = Mouth::Smile;
        pose.arm_left = 10;
        pose.arm_right = 140;
    });
    P::text_sign(p, QRectF(230, 50, 110, 64), QStringLiteral("OK"), 8 * wave(t));
}

void are_you_there(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(
        p, v, t,
        [&](Pose &pose) {
            pose.eyes = Eyes::Open;
            pose.look = QPointF(0.8 * wave(t), 0);
            pose.mouth = Mouth::SmallO;
            pose.arm_left = pose.arm_right = -50;
        },
        [&](QPainter &pp, const Pose &pose) {
            // Anchored to the pose, with a swing of its own added on top.
            P::phone(pp, CharacterPainter::at(pose, 0, 70), 60, 6 * wave(t, 2));
        });
    P::label(p, QPointF(300, 90), QStringLiteral("?"), 56, palette(v.palette).accent, 10 * wave(t));
}

void happy(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    // The last argument differs per palette, 7 for the first and 10 for the fourth. Drawing the
    // confetti before the characters keeps faces uncovered.
    P::confetti(p, QRectF(40, 20, 300, 280), t, 14, 7u + unsigned(v.palette));
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Happy;
        pose.mouth = Mouth::Laugh;
        pose.arm_left = 140 + 30 * hop(t, 2);
        pose.arm_right = 140 + 30 * hop(t, 2, 0.5);
    });
}

void surprised(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Dazed;
        pose.mouth = Mouth::Open;
        pose.mouth_open = 0.9;
        pose.arm_left = pose.arm_right = 120;
    });
    P::label(p, QPointF(300, 90), QStringLiteral("!"), 64 + 10 * hop(t, 2), palette(v.palette).accent, 10);
    P::speed_lines(p, QPointF(190, 200), 160, 20, 8, 0);
}

void bye(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Happy;
        pose.mouth = Mouth::Open;
        pose.arm_left = 10;
        pose.arm_right = 150 + 25 * wave(t, 2);
    });
    P::music_note(p, QPointF(80, 100), 30, palette(v.palette).accent, -10 * wave(t));
}

void waiting(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    // Part of the scenery, so it is drawn before the characters. The final flag is true for
    // palettes 1 and 3, giving two versions of the window.
    P::window_frame(p, QRectF(230, 50, 110, 110), t, v.palette % 2 == 1);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Open;
        pose.look = QPointF(0.8, -0.4);
        pose.mouth = Mouth::Pout;
        pose.arm_left = pose.arm_right = -90;
    });
}

void birthday(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    // Starts at 19 so that no palette shares a value with the happy scene, which uses 7 to 10.
    P::confetti(p, QRectF(40, 20, 300, 280), t, 18, 19u + unsigned(v.palette));
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Sparkly;
        pose.mouth = Mouth::Laugh;
        pose.arm_left = pose.arm_right = 150;
    });
    P::star(p, QPointF(190, 60), 40, palette(v.palette).accent, 30 * t);
}

// Works without characters(), because the rope needs the paw positions of the finished pose. It
// paints one character only, which fits its table entry: the theme is not marked as a pair.
void workout(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    Pose pose = moving(v, t);
    // Adds to the bounce of motion 0, so there the jump reaches 18 + 24 = 42 when hop is 1.
    pose.base.ry() -= 24 * hop(t, 2);
    pose.eyes = Eyes::Squeeze;
    pose.mouth = Mouth::Open;
    pose.arm_left = pose.arm_right = 70;
    CharacterPainter::paint(p, pose);
    // The paws are looked up after every change to the pose; asking earlier would leave the rope
    // ends behind the hands.
    P::jump_rope(p, CharacterPainter::paw(pose, true), CharacterPainter::paw(pose, false), t);
}

void head_pat(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Closed;
        pose.mouth = Mouth::Cat;
        pose.blush = 1.6;
        pose.ear_wiggle = 10 * wave(t, 2);
        pose.arm_left = pose.arm_right = -20;
    });
    // Uses the same wave as the ears, so the sparkle passes from side to side in step with their
    // wiggle.
    P::sparkle(p, QPointF(190 + 30 * wave(t, 2), 70), 26, palette(v.palette).soft, 1.0);
}

void praise(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Sparkly;
        pose.mouth = Mouth::Laugh;
        pose.arm_left = 20;
        pose.arm_right = 165 + 10 * wave(t, 2);
    });
    // The three stars hop a third of a loop apart. The middle one takes the accent colour and the
    // outer two stay gold in every palette.
    for (int i = 0; i < 3; ++i)
        P::star(p, QPointF(90 + 100 * i, 70 + 14 * (i % 2) - 10 * hop(t, 2, i / 3.0)),
                24 + 6 * hop(t, 2, i / 3.0), i == 1 ? palette(v.palette).accent : P::GOLD,
                12 * wave(t, 1, i / 3.0));
    P::label(p, QPointF(300, 170), QStringLiteral("棒"), 40, palette(v.palette).accent, 12);
}

void snuggle(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Closed;
        pose.mouth = Mouth::Cat;
        pose.blush = 1.8;
        // The side of the canvas decides the lean: left of x = 190 the tilt grows by 10, otherwise
        // it shrinks by 10. This lets one setup serve both characters of the pair.
        pose.tilt += pose.base.x() < 190 ? 10 : -10;
        pose.arm_left = pose.arm_right = 95;
        pose.arm_length = 1.6;
        pose.arm_curve_left = pose.arm_curve_right = 12;
    });
    P::heart(p, QPointF(190, 90 - 8 * wave(t)), 40, palette(v.palette).accent);
}

void daydream(QPainter &p, double t, const Variant &v) {
    backdrop(p, v, t);
    characters(p, v, t, [&](Pose &pose) {
        pose.eyes = Eyes::Dazed;
        pose.look = QPointF(-0.5, -0.7);
        pose.mouth = Mouth::SmallO;
        pose.arm_left = pose.arm_right = -20;
    });
    // The bubble rectangle has its centre at (95, 80), exactly where the star is drawn next.
    P::thought_bubble(p, QPointF(140, 150), QRectF(40, 40, 110, 80), 0.6 + 0.4 * hop(t));
    P::star(p, QPointF(95, 80), 22, palette(v.palette).soft, 30 * t);
}

// The single place where a scene becomes a theme: a draw function not listed here is never
// offered. The list is built on the first call. Words may repeat between themes, as 抱抱 does for
// hug and pair_hug, but each key is used once. Pair themes can reuse the draw function of a single
// theme, because characters() adds the partner when the variant asks for it.
const QList<LibraryTheme> &all_themes() {
    static const QList<LibraryTheme> themes = {
        theme("goodnight", "晚安", words({"晚安", "睡觉", "困了"}),
              words({"晚安安", "好梦", "睡啦", "安安", "goodnight"}), good_night, words({"sleep"})),
        theme("hug", "抱抱", words({"抱抱", "贴贴"}), words({"要抱抱", "求抱抱", "抱一下", "拥抱", "hug"}),
              hug_me),
        theme("laugh", "哈哈", words({"哈哈", "笑死"}), words({"哈哈哈", "好好笑", "太好笑了", "233", "lol"}),
              laugh),
        theme("angry", "生气", words({"生气", "哼", "气死"}), words({"不开心", "愤怒", "讨厌", "气鼓鼓"}),
              angry),
        theme("missyou", "想你", words({"想你", "想念"}), words({"好想你", "思念", "想你了", "miss"}),
              miss_you, words({"status_missing"})),
        theme("morning", "早安", words({"早安", "早上好", "起床"}), words({"早呀", "醒啦", "早早早"}),
              good_morning),
        theme("loveyou", "爱你", words({"爱你", "喜欢你", "比心"}),
              words({"么么哒", "表白", "love", "最爱你"}), love_you),
        theme("kiss", "亲亲", words({"亲亲", "么么"}), words({"亲一个", "啵啵", "啾咪"}), kiss),
        theme("wronged", "委屈", words({"委屈", "难过", "哭"}), words({"呜呜", "伤心", "emo", "哭哭"}),
              wronged),
        theme("hungry", "干饭", words({"干饭", "饿了", "吃饭"}), words({"好饿", "开饭", "吃什么", "饭饭"}),
              hungry, words({"eat"})),
        theme("milktea", "奶茶", words({"奶茶", "喝奶茶"}), words({"喝点什么", "饮料", "续命"}),
              milk_tea_time),
        theme("cheer", "加油", words({"加油", "冲"}), words({"冲鸭", "你可以的", "努力", "打气"}), cheer),
        theme("work", "上班", words({"上班", "工作", "打工"}), words({"搬砖", "开会", "加班"}), at_work,
              words({"typing", "status_working", "status_busy"})),
        theme("offwork", "下班", words({"下班", "回家"}), words({"收工", "溜了", "放学"}), off_work),
        theme("thanks", "谢谢", words({"谢谢", "感谢"}), words({"蟹蟹", "多谢", "谢啦", "thx"}), thanks),
        theme("sorry", "对不起", words({"对不起", "抱歉", "我错了"}), words({"原谅我", "sorry", "错了"}),
              sorry),
        theme("shy", "害羞", words({"害羞", "脸红", "可爱"}), words({"不好意思", "羞羞", "萌"}), shy),
        theme("bored", "无聊", words({"无聊", "摸鱼"}), words({"好无聊", "没意思", "闲"}), bored,
              words({"status_bored", "status_slacking"})),
        theme("tired", "累趴了", words({"累", "好累", "累趴"}), words({"疲惫", "没电了", "累死了"}),
              worn_out),
        theme("okay", "好的", words({"好的", "收到", "嗯嗯"}), words({"ok", "好滴", "没问题", "可以"}), okay),
        theme("there", "在吗", words({"在吗", "在干嘛"}), words({"人呢", "理我", "回我"}), are_you_there),
        theme("happy", "开心", words({"开心", "高兴"}), words({"快乐", "开森", "耶", "可爱"}), happy,
              words({"happy", "idle"})),
        theme("surprised", "惊讶", words({"惊讶", "震惊"}), words({"哇", "天哪", "真的吗"}), surprised),
        theme("bye", "拜拜", words({"拜拜", "再见"}), words({"回头见", "bye", "走啦"}), bye),
        theme("waiting", "等你", words({"等你", "快回来"}), words({"想见你", "什么时候回来"}), waiting),
        theme("birthday", "生日快乐", words({"生日快乐", "生日"}), words({"蛋糕", "祝你"}), birthday),
        theme("workout", "运动", words({"运动", "锻炼"}), words({"健身", "跳绳", "跑步"}), workout),
        theme("headpat", "摸摸头", words({"摸摸头", "乖", "可爱"}), words({"摸摸", "乖乖", "不哭"}),
              head_pat),
        theme("praise", "夸夸", words({"夸夸", "真棒", "厉害"}), words({"好棒", "优秀", "牛", "太强了"}),
              praise),
        theme("daydream", "发呆", words({"发呆"}), words({"走神", "放空"}), daydream,
              words({"status_daydreaming"})),
        // Themes drawn with both characters: their reactions belong to the pair.
        theme("pair_hug", "抱抱一起", words({"抱抱", "贴贴"}), words({"抱紧", "拥抱", "一起"}), snuggle, {},
              true),
        theme("pair_night", "一起晚安", words({"晚安", "一起睡"}), words({"好梦", "睡啦"}), good_night, {},
              true),
        theme("pair_love", "爱你们", words({"爱你", "情侣"}), words({"比心", "在一起"}), love_you, {}, true),
        theme("pair_kiss", "亲亲一起", words({"亲亲"}), words({"么么", "啵啵"}), kiss, {}, true),
    };
    return themes;
}

} // namespace

// The reference points to a list that exists until the program ends, so callers can keep it
// without copying.
const QList<LibraryTheme> &library_themes() {
    return all_themes();
}

// Clamps in the same way as palette(), so any index gets the name of the colours actually drawn.
QString palette_name(int palette) {
    // Pink, blue, yellow and green, in the order of the palettes table; reordering one means
    // reordering the other.
    static const char *names[PALETTES] = {"粉", "蓝", "黄", "绿"};
    return QString::fromUtf8(names[std::clamp(palette, 0, PALETTES - 1)]);
}

} // namespace lintor::artgen
