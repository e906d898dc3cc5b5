#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>

namespace lintor::artgen {

enum class Skin { Brown, White };

enum class Eyes {
    Open,    // round eyes with a highlight
    Happy,   // ^ ^
    Closed,  // soft downward arcs, asleep or content
    Half,    // heavy lids, bored
    Dazed,   // large pale eyes with tiny pupils
    Squeeze, // > <
    Teary,   // open, wet, with a tear line
    Angry,   // slanted brows over open eyes
    Spiral,  // dizzy
    Wink,    // left open, right ^
    Sparkly, // big eyes with two highlights
    Flat,    // — —
};

enum class Mouth { Smile, Open, Laugh, Flat, Wavy, Pout, Cat, Frown, Chew, Kiss, SmallO };

// Everything that changes between frames of a character. Angles are in degrees; arms are
// measured from hanging straight down, positive away from the body (90 = sideways, 180 =
// straight up, negative = across the belly).
struct Pose {
    Skin skin = Skin::Brown;
    QPointF base{190, 332}; // bottom centre of the body on the canvas
    double scale = 1.0;
    double squash = 0.0; // > 0: wider and lower, < 0: taller and narrower
    double tilt = 0.0;   // rotation about the base
    QPointF look;        // pupil offset, -1 .. 1 each way
    QPointF face_shift;  // moves the whole face, -1 .. 1: a head turned sideways
    Eyes eyes = Eyes::Open;
    double blink = 0.0; // 0 open .. 1 shut, for the open kinds of eyes
    Mouth mouth = Mouth::Smile;
    double mouth_open = 0.5; // 0 .. 1 for Open, Laugh, Chew
    double blush = 1.0;
    double flush = 0.0; // red face, 0 .. 1
    double arm_left = 14;
    double arm_right = 14;
    double arm_length = 1.0;
    double arm_curve_left = 0.0; // sideways bow of an arm in body units, > 0 sags toward the ground
    double arm_curve_right = 0.0;
    bool arms = true;
    bool feet = true;
    double foot_left = 0.0; // lift of a foot in body units
    double foot_right = 0.0;
    double ear_wiggle = 0.0; // degrees
    bool shadow = true;
    bool accessory = true; // the brown tuft and the white scarf
};

// Draws the two characters. Local body units: the body is BODY_W wide and BODY_H tall, its
// base at the origin. Props are drawn between `paint_body` and `paint_arms` so that paws
// hold them; `paint` does both.
class CharacterPainter {
public:
    static constexpr double BODY_W = 200.0;
    static constexpr double BODY_H = 204.0;

    static void paint(QPainter &painter, const Pose &pose);
    static void paint_body(QPainter &painter, const Pose &pose);
    static void paint_arms(QPainter &painter, const Pose &pose);

    // Canvas position of a paw tip (left = the character's right side on screen is false).
    static QPointF paw(const Pose &pose, bool left);
    // Canvas position of a point given in body units (x right, y up from the base).
    static QPointF at(const Pose &pose, double x, double y);
    // Canvas position of the face centre.
    static QPointF face(const Pose &pose);

    static QColor outline(Skin skin);
    static QColor fill(Skin skin);
};

} // namespace lintor::artgen
