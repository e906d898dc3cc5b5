#pragma once

#include <QPen>

#include "artgen/animation.h"
#include "artgen/character_painter.h"

#include <cmath>
#include <numbers>

namespace lintor::artgen::kit {

constexpr double TAU = 2 * std::numbers::pi;

// Periodic helpers on the loop phase (0 .. 1): whole cycles only, so every loop is seamless.
inline double wave(double phase, int cycles = 1, double offset = 0) {
    return std::sin((phase * cycles + offset) * TAU);
}
inline double hop(double phase, int cycles = 1, double offset = 0) {
    return std::abs(std::sin((phase * cycles + offset) * std::numbers::pi));
}
// 0 outside [from, to), rising to 1 in the middle of it and back.
inline double pulse(double phase, double from, double to) {
    if (phase < from || phase >= to)
        return 0.0;
    return std::sin((phase - from) / (to - from) * std::numbers::pi);
}
// Fraction of a cycle, for things that travel and wrap.
inline double cycle(double phase, int cycles = 1, double offset = 0) {
    const double v = std::fmod(phase * cycles + offset, 1.0);
    return v < 0 ? v + 1 : v;
}

inline Skin other(Skin skin) {
    return skin == Skin::Brown ? Skin::White : Skin::Brown;
}
inline QString skin_name(Skin skin) {
    return skin == Skin::Brown ? QStringLiteral("brown") : QStringLiteral("white");
}

// A character standing at the centre of the 380 px canvas.
inline Pose stand(Skin skin) {
    Pose pose;
    pose.skin = skin;
    return pose;
}

// Two characters side by side, brown on the left.
inline Pose pair_left(Skin skin = Skin::Brown) {
    Pose pose = stand(skin);
    pose.scale = 0.74;
    pose.base = {118, 336};
    return pose;
}
inline Pose pair_right(Skin skin = Skin::White) {
    Pose pose = stand(skin);
    pose.scale = 0.74;
    pose.base = {262, 336};
    return pose;
}

// A pen with round caps and joins, the line style of every drawn prop.
inline QPen round_pen(const QColor &colour, double width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

using Draw = std::function<void(QPainter &, double, int)>;

inline Animation make(const QString &path, const QString &group, const QString &title, int frames, int fps,
                      Draw draw) {
    Animation animation;
    animation.path = path;
    animation.group = group;
    animation.title = title;
    animation.frames = frames;
    animation.fps = fps;
    animation.draw = std::move(draw);
    return animation;
}

} // namespace lintor::artgen::kit
