#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <optional>

namespace lintor {

// Edge, in logical pixels, at which tool buttons across the client show the vector icons.
inline constexpr int ICON_SIZE = 20;

// The only colours an icon may take (`COLORS`). Icons painted in the disabled mode use
// DISABLED_ICON_COLOR whatever their tone.
enum class IconTone { ink, muted, accent, white, success, danger };

inline const QColor DISABLED_ICON_COLOR{0xA3, 0x9A, 0x99};

QColor tone_color(IconTone tone);
QString tone_name(IconTone tone);
std::optional<IconTone> tone_from_name(const QString &name);

// Icon names of the Fluent-style widget kit the client's windows are written against. The first
// group is mapped onto our own outline icons (`FLUENT_NAMES`); the second group are icons the
// kit draws itself, which only kit_icon() knows (kezu_icon() refuses them, as it refuses any
// enumerator that is not in the table).
enum class FluentIcon {
    EMOJI_TAB_SYMBOLS,
    HEART,
    SEND,
    SEND_FILL,
    UP,
    CHAT,
    COPY,
    SAVE,
    SAVE_AS,
    CAMERA,
    CLIPPING_TOOL,
    PHOTO,
    FOLDER,
    PENCIL_INK,
    TILES,
    RETURN,
    SYNC,
    ROTATE,
    ZOOM_IN,
    ZOOM_OUT,
    HIDE,
    SETTING,
    FIT_PAGE,
    UPDATE,
    PEOPLE,
    PAGE_LEFT,
    PAGE_RIGHT,
    EDIT,
    RIGHT_ARROW,
    // Drawn by the kit itself; not part of FLUENT_NAMES.
    SEARCH,
    QUICK_NOTE,
    VIEW,
    CHEVRON_DOWN_MED,
};

// The enumerator's name as the kit spells it, e.g. "ZOOM_IN".
QString fluent_icon_name(FluentIcon icon);

// The asset that replaces a kit icon (`FLUENT_NAMES`), or absent for the kit's own icons.
std::optional<QString> fluent_asset(FluentIcon icon);

// Vector icon recoloured to `tone`. `asset_name` is an outline icon name ("wifi", "x", ...) or
// the virtual "heart-filled" (the heart with stroke and fill). Throws ValueError("Unknown UI
// icon or tone: {icon}, {tone}") for a kit icon outside FLUENT_NAMES or an unknown tone name.
// A missing SVG file gives an icon that paints nothing rather than a failure, and one warning on
// stderr (the build itself refuses to configure without the icon set).
QIcon kezu_icon(FluentIcon icon, IconTone tone = IconTone::ink);
QIcon kezu_icon(const QString &asset_name, IconTone tone = IconTone::ink);
QIcon kezu_icon(const QString &asset_name, const QString &tone);

// The reaction (smiley) icon; every action that opens a reaction picker uses it.
QIcon kezu_reaction_icon();

// The kit's own look of any kit icon: its FLUENT_NAMES asset when it has one, otherwise our
// stand-in outline (SEARCH, QUICK_NOTE, VIEW, CHEVRON_DOWN_MED), in tone ink. FOLDER here is the
// kit's folder, not the paperclip that kezu_icon(FluentIcon::FOLDER) gives.
QIcon kit_icon(FluentIcon icon);

// The SVG text of `name` with the root element's stroke (and, for "heart-filled", fill) set to
// `colour`, memoised in a least-recently-used cache of SVG_CACHE_CAPACITY entries. Empty when
// the file is missing or is not XML; the first such file warns once on stderr. GUI thread only.
inline constexpr int SVG_CACHE_CAPACITY = 128;
QByteArray svg_bytes(const QString &name, const QColor &colour);

// Where icon files are looked for, first match wins: the packaged asset folder
// "icons/ui", then the build tree's copy. Tests may replace the list; replacing it empties
// the memo and lets a missing icon warn again.
QStringList icon_directories();
void set_icon_directories(const QStringList &directories);

} // namespace lintor
