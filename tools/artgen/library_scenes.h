#pragma once

#include "artgen/character_painter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace lintor::artgen {

// One way of drawing a theme: who is shown, in which colours and with which movement. Every
// combination gives a different animation, which is how a few dozen themes become a library of
// several hundred stickers per character.
struct Variant {
    Skin skin = Skin::Brown;
    bool pair = false; // both characters, `skin` in front
    int palette = 0;   // 0 .. PALETTES - 1: backdrop and accent colours
    int motion = 0;    // 0 .. MOTIONS - 1: bounce, sway, lean in
};

inline constexpr int PALETTES = 4;
inline constexpr int MOTIONS = 3;

// A theme of the server's reaction library: what the couple types to find it and how to draw it.
// `tags` are the words a message or a search names it by; `synonyms` are further words that lead
// to it (colloquial spellings, longer phrases). `state`, when not empty, also makes it the pet's
// animation for that state ("idle", "happy", "status_busy", ...).
struct LibraryTheme {
    QString key;   // stable, ASCII; part of every reaction id
    QString title; // shown under the sticker
    QStringList tags;
    QStringList synonyms;
    bool pair = false; // drawn with both characters (its reactions are of the skin "pair")
    QStringList states;
    std::function<void(QPainter &, double phase, const Variant &)> draw;
};

// Every theme of the server library, in a fixed order (ids and release membership follow it).
const QList<LibraryTheme> &library_themes();

// Title suffix of a palette (for example "·粉"), so that variants are told apart in the picker.
QString palette_name(int palette);

} // namespace lintor::artgen
