#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>

// Animated WebP made on the fly: one solid colour per frame, looping forever.
QByteArray animated_webp(const QSize &size, const QList<QColor> &colours, int frame_ms);
