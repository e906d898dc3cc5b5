#pragma once

#include <QPainter>
#include <QSize>
#include <QString>

#include <functional>

namespace lintor::artgen {

enum class Encoding { AnimatedWebp, Gif, StillWebp };

// One packaged animation: where it goes and how each frame is drawn. `draw` paints frame
// `index` of `frames` on a cleared, transparent canvas; `phase` is index / frames, so a scene
// written in terms of the phase loops seamlessly.
struct Animation {
    QString path;  // relative to the asset root
    QString group; // contact sheet it appears on
    QString title; // caption on the contact sheet
    int frames = 16;
    int fps = 12;
    QSize size{380, 380};
    Encoding encoding = Encoding::AnimatedWebp;
    std::function<void(QPainter &painter, double phase, int index)> draw;
};

} // namespace lintor::artgen
