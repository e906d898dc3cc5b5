/*
 * Declares drawing functions for props, each of which paints through a QPainter that the caller
 * supplies by reference and must keep active for the call. Painting in the default mode covers
 * what is already there, so call order sets stacking: a desk goes before the laptop that stands on
 * it. Nothing declared here stores animation state; moving props take it as arguments such as
 * phase or wiggle, so the caller passes new values for each frame.
 */
#pragma once

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace lintor::artgen::props {

// Small objects the characters hold or that float around them, drawn in the same outlined,
// softly shaded style. Sizes are in canvas pixels; angles in degrees.

inline const QColor INK("#3B2927");
// These are inline so that every source including the header shares one object per colour. The
// strings are #RRGGBB: GOLD is red 255, green 201, blue 60.
inline const QColor HEART("#F05047");
inline const QColor PINK("#FF8FA3");
inline const QColor GOLD("#FFC93C");
inline const QColor SKY("#7CC4F2");

// Angle comes before alpha, so a fifth argument of 0.5 turns the heart half a degree and leaves
// alpha at 1.0.
void heart(QPainter &p, QPointF centre, double size, const QColor &colour = HEART, double angle = 0,
           double alpha = 1.0);
void sparkle(QPainter &p, QPointF centre, double size, const QColor &colour = GOLD, double alpha = 1.0);
// The last argument is an angle here but alpha in sparkle; swapping one call for the other still
// compiles.
void star(QPainter &p, QPointF centre, double size, const QColor &colour = GOLD, double angle = 0);
void sweat_drop(QPainter &p, QPointF centre, double size, double angle = 0, double alpha = 1.0);
void tear(QPainter &p, QPointF centre, double size, double alpha = 1.0);
// Phase precedes size, so a lone third number sets the phase.
void zzz(QPainter &p, QPointF origin, double phase, double size = 1.0);
void anger_mark(QPainter &p, QPointF centre, double size);
void puff(QPainter &p, QPointF centre, double size, double alpha, const QColor &colour = QColor("#FFFFFF"));
void music_note(QPainter &p, QPointF centre, double size, const QColor &colour, double angle = 0);
void speed_lines(QPainter &p, QPointF centre, double radius, double length, int count, double rotation);
void dots_bubble(QPainter &p, QRectF rect, int dots_shown);
void thought_bubble(QPainter &p, QPointF from, QRectF cloud, double alpha = 1.0);
void text_sign(QPainter &p, QRectF board, const QString &text, double angle = 0);
void label(QPainter &p, QPointF centre, const QString &text, double size, const QColor &colour,
           double angle = 0);

void fish(QPainter &p, QPointF centre, double size, double angle, double wiggle);
void laptop(QPainter &p, QPointF centre, double width, double glow);
void monitor(QPainter &p, QPointF centre, double width, double glow);
void keyboard(QPainter &p, QPointF centre, double width, int pressed_key);
void phone(QPainter &p, QPointF centre, double size, double angle);
void bun(QPainter &p, QPointF centre, double size, double bite);
void steam(QPainter &p, QPointF base, double phase, double height);
void bowl(QPainter &p, QPointF centre, double width, bool full);
void milk_tea(QPainter &p, QPointF centre, double size, double phase, double level);
// Level is a double, while bowl takes a bool: passing 0.2 to bowl converts to true, not to a fifth
// full.
void water_glass(QPainter &p, QPointF centre, double size, double angle, double level);
void pillow(QPainter &p, QRectF rect, bool with_face);
void blanket(QPainter &p, QRectF rect, const QColor &colour);
void nightcap(QPainter &p, QPointF tip_root, double size, double swing);
void moon(QPainter &p, QPointF centre, double size);
void skateboard(QPainter &p, QPointF centre, double width, double angle);
void crab(QPainter &p, QPointF centre, double size, double claw);
void paper(QPainter &p, QPointF centre, double size, double angle);
void briefcase(QPainter &p, QPointF centre, double size, double angle);
void window_frame(QPainter &p, QRectF rect, double phase, bool night);
void desk(QPainter &p, QRectF top);
void time_clock(QPainter &p, QRectF rect, double press, bool lit);
void photo(QPainter &p, QPointF centre, double size, double angle);
void flower(QPainter &p, QPointF centre, double size, const QColor &petal, double angle = 0);
void sunflower(QPainter &p, QPointF centre, double size, double angle = 0);
void bow(QPainter &p, QPointF centre, double size, const QColor &colour, double angle = 0);
// A negative seed wraps to a large unsigned value. Since noise stays below 1, int(noise(seed, i) *
// 5) gives 0 to 4, a valid index into five items.
void confetti(QPainter &p, QRectF area, double phase, int count, unsigned seed);
void jump_rope(QPainter &p, QPointF left_hand, QPointF right_hand, double phase);
void cup_coffee(QPainter &p, QPointF centre, double size);
void pig_snout(QPainter &p, QPointF centre, double size);
void tiger_stripes(QPainter &p, QPointF face, double size);
void mat(QPainter &p, QRectF rect, const QColor &colour);

// A deterministic pseudo-random value in [0, 1) for index `i` and `seed`.
double noise(unsigned seed, int i);

} // namespace lintor::artgen::props
