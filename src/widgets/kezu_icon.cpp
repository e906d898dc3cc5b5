/*
 * Turns an icon name and a tone into a QIcon backed by recoloured SVG text. Enumerators are first
 * mapped to asset names through FLUENT_NAMES; svg_bytes() then asks the memo and, on a miss, reads
 * the file, rewrites the root element's paint and stores the result. The memo, the directory list
 * and the warning flag are shared by all icons, and set_icon_directories() resets them together
 * because stored text depends on the directories. An enumerator without an asset or an unknown
 * tone name throws ValueError, while an unreadable file only yields empty bytes.
 */
#include "widgets/kezu_icon.h"

#include "common/client_config.h"
#include "common/value_error.h"
#include "widgets/vector_icon_engine.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QThread>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <list>
#include <utility>

namespace lintor {

namespace {

struct ToneEntry {
    IconTone tone;
    const char *name;
    // Holds no alpha; the QColor constructor used in tone_color() makes the colour opaque.
    QRgb colour;
};

// Ink has to stay first, because tone_color() falls back to entry 0.
constexpr ToneEntry TONES[] = {
    {IconTone::ink, "ink", 0x514543},         {IconTone::muted, "muted", 0x8C7A77},
    {IconTone::accent, "accent", 0xF05047},   {IconTone::white, "white", 0xFFFDFC},
    {IconTone::success, "success", 0x23996B}, {IconTone::danger, "danger", 0xD9433B},
};

struct FluentEntry {
    FluentIcon icon;
    const char *name;
    const char *asset;     // FLUENT_NAMES; nullptr for the kit's own icons
    const char *kit_asset; // our stand-in for the kit's own drawing
};

// A null asset makes kezu_icon() refuse the enumerator, while kit_asset must never be null because
// kit_icon() uses it unchecked. Enumerators may share an asset: SEND and UP both give "arrow-up",
// and so share one memo entry per colour.
constexpr FluentEntry FLUENT_NAMES[] = {
    {FluentIcon::EMOJI_TAB_SYMBOLS, "EMOJI_TAB_SYMBOLS", "smile", "smile"},
    {FluentIcon::HEART, "HEART", "heart", "heart"},
    {FluentIcon::SEND, "SEND", "arrow-up", "arrow-up"},
    {FluentIcon::SEND_FILL, "SEND_FILL", "arrow-up", "arrow-up"},
    {FluentIcon::UP, "UP", "arrow-up", "arrow-up"},
    {FluentIcon::CHAT, "CHAT", "message-circle", "message-circle"},
    {FluentIcon::COPY, "COPY", "copy", "copy"},
    {FluentIcon::SAVE, "SAVE", "download", "download"},
    {FluentIcon::SAVE_AS, "SAVE_AS", "download", "download"},
    {FluentIcon::CAMERA, "CAMERA", "scan-line", "scan-line"},
    {FluentIcon::CLIPPING_TOOL, "CLIPPING_TOOL", "scan-line", "scan-line"},
    {FluentIcon::PHOTO, "PHOTO", "image", "image"},
    {FluentIcon::FOLDER, "FOLDER", "paperclip", "folder"},
    {FluentIcon::PENCIL_INK, "PENCIL_INK", "pencil", "pencil"},
    {FluentIcon::TILES, "TILES", "grid-2x2", "grid-2x2"},
    {FluentIcon::RETURN, "RETURN", "undo-2", "undo-2"},
    {FluentIcon::SYNC, "SYNC", "refresh-cw", "refresh-cw"},
    {FluentIcon::ROTATE, "ROTATE", "rotate-cw", "rotate-cw"},
    {FluentIcon::ZOOM_IN, "ZOOM_IN", "zoom-in", "zoom-in"},
    {FluentIcon::ZOOM_OUT, "ZOOM_OUT", "zoom-out", "zoom-out"},
    {FluentIcon::HIDE, "HIDE", "eye-off", "eye-off"},
    {FluentIcon::SETTING, "SETTING", "settings-2", "settings-2"},
    {FluentIcon::FIT_PAGE, "FIT_PAGE", "maximize-2", "maximize-2"},
    {FluentIcon::UPDATE, "UPDATE", "refresh-cw", "refresh-cw"},
    {FluentIcon::PEOPLE, "PEOPLE", "user-round", "user-round"},
    {FluentIcon::PAGE_LEFT, "PAGE_LEFT", "chevron-left", "chevron-left"},
    {FluentIcon::PAGE_RIGHT, "PAGE_RIGHT", "chevron-right", "chevron-right"},
    {FluentIcon::EDIT, "EDIT", "pencil", "pencil"},
    {FluentIcon::RIGHT_ARROW, "RIGHT_ARROW", "move-up-right", "move-up-right"},
    {FluentIcon::SEARCH, "SEARCH", nullptr, "search"},
    {FluentIcon::QUICK_NOTE, "QUICK_NOTE", nullptr, "notebook-pen"},
    {FluentIcon::VIEW, "VIEW", nullptr, "eye"},
    {FluentIcon::CHEVRON_DOWN_MED, "CHEVRON_DOWN_MED", nullptr, "chevron-down"},
};

const QString HEART_FILLED = QStringLiteral("heart-filled");

// Least-recently-used memo of recoloured SVG text; the front is the most recent entry.
class SvgMemo {
public:
    using Key = std::pair<QString, QRgb>;

    // A hit becomes the most recent entry. The returned pointer is good only until that entry is
    // dropped or the memo is cleared, so callers copy the bytes at once.
    const QByteArray *find(const Key &key) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == key) {
                // splice() relinks the node in place, without copying the key or the SVG text.
                m_entries.splice(m_entries.begin(), m_entries, it);
                return &m_entries.front().second;
            }
        }
        return nullptr;
    }

    // Duplicates are not looked for, so a key may be inserted only after find() has missed it. At
    // a capacity of 128, the 129th entry pushes out the one unused for longest.
    void insert(Key key, QByteArray bytes) {
        m_entries.emplace_front(std::move(key), std::move(bytes));
        if (m_entries.size() > std::size_t(SVG_CACHE_CAPACITY))
            m_entries.pop_back();
    }

    void clear() { m_entries.clear(); }

private:
    // 128 short keys: a linear scan is cheaper than keeping a hash in step with the list.
    std::list<std::pair<Key, QByteArray>> m_entries;
};

// Constructed at the first call, so it does not depend on the order in which source files
// initialise their statics.
SvgMemo &svg_memo() {
    static SvgMemo memo;
    return memo;
}

// The macro must expand to a string literal. Without it only the packaged folder is searched.
QStringList default_icon_directories() {
    QStringList directories{asset_path(QStringLiteral("icons/ui"))};
#ifdef LINTOR_BUILD_ICON_DIR
    directories << QStringLiteral(LINTOR_BUILD_ICON_DIR);
#endif
    return directories;
}

QStringList &configured_directories() {
    static QStringList directories = default_icon_directories();
    return directories;
}

// One warning per set of directories: a build without the icon set would otherwise show a row
// of invisible buttons and say nothing, and a warning per icon would flood the output.
bool &missing_icon_reported() {
    static bool reported = false;
    return reported;
}

void report_missing_icon(const QString &asset) {
    // exchange() sets the flag and returns its old value, so the first call passes and later ones
    // return here.
    if (std::exchange(missing_icon_reported(), true))
        return;
    // Without noquote() the message would be wrapped in quotes and its inner quotes escaped.
    qWarning().noquote() << QStringLiteral(
                                "Icon \"%1\" could not be read from %2; icons are blank. The "
                                "outline icon set is fetched by scripts/fetch-icons before building.")
                                .arg(asset, configured_directories().join(QStringLiteral(", ")));
}

QByteArray read_icon_file(const QString &asset) {
    for (const QString &directory : configured_directories()) {
        QFile file(directory + QLatin1Char('/') + asset + QStringLiteral(".svg"));
        // A file that cannot be opened sends the search on to the next directory. One that opens
        // but is empty ends it, and svg_bytes() then treats the icon as missing.
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    return {};
}

// Copies the document token by token, overriding the paint attributes of the root element only:
// the outline set keeps its colour there and lets every shape inherit it.
QByteArray recolour(const QByteArray &source, const QString &colour, bool fill) {
    QXmlStreamReader reader(source);
    QByteArray result;
    QXmlStreamWriter writer(&result);
    bool root_seen = false;
    while (!reader.atEnd()) {
        reader.readNext();
        // Output written before a syntax error is thrown away, so a broken file gives a blank icon
        // and not half a drawing.
        if (reader.hasError())
            return {};
        if (reader.tokenType() == QXmlStreamReader::StartElement && !root_seen) {
            root_seen = true;
            // Declared before the element so that it and its shapes keep their unprefixed names.
            for (const auto &declaration : reader.namespaceDeclarations()) {
                if (declaration.prefix().isEmpty())
                    writer.writeDefaultNamespace(declaration.namespaceUri().toString());
                else
                    writer.writeNamespace(declaration.namespaceUri().toString(),
                                          declaration.prefix().toString());
            }
            writer.writeStartElement(reader.namespaceUri().toString(), reader.name().toString());
            QXmlStreamAttributes attributes;
            // The old paint attributes are left out before the new ones are added, since XML
            // forbids the same attribute twice on an element. For accent, a root with stroke black
            // and fill none ends with stroke #F05047 and fill none; with fill requested, both
            // become #F05047.
            for (const auto &attribute : reader.attributes()) {
                const auto name = attribute.qualifiedName();
                if (name == QLatin1String("stroke") || (fill && name == QLatin1String("fill")))
                    continue;
                attributes.append(attribute);
            }
            attributes.append(QStringLiteral("stroke"), colour);
            if (fill)
                attributes.append(QStringLiteral("fill"), colour);
            writer.writeAttributes(attributes);
            // The root's start tag is already written, so copying the current token as well would
            // open it twice.
            continue;
        }
        // Tokens after the root's start tag pass through unchanged, so a shape with a stroke or
        // fill of its own keeps it.
        writer.writeCurrentToken(reader);
    }
    return root_seen ? result : QByteArray();
}

} // namespace

QColor tone_color(IconTone tone) {
    for (const auto &entry : TONES) {
        if (entry.tone == tone)
            return QColor(entry.colour);
    }
    return QColor(TONES[0].colour);
}

QString tone_name(IconTone tone) {
    for (const auto &entry : TONES) {
        if (entry.tone == tone)
            return QString::fromLatin1(entry.name);
    }
    // A value outside the table is given as its number, which keeps error messages usable.
    return QString::number(int(tone));
}

// The match is exact and case-sensitive: "accent" is found, "Accent" is not.
std::optional<IconTone> tone_from_name(const QString &name) {
    for (const auto &entry : TONES) {
        if (name == QLatin1String(entry.name))
            return entry.tone;
    }
    return std::nullopt;
}

QString fluent_icon_name(FluentIcon icon) {
    for (const auto &entry : FLUENT_NAMES) {
        if (entry.icon == icon)
            return QString::fromLatin1(entry.name);
    }
    return QString::number(int(icon));
}

// An entry with a null asset gives the same empty result as an enumerator missing from the table.
std::optional<QString> fluent_asset(FluentIcon icon) {
    for (const auto &entry : FLUENT_NAMES) {
        if (entry.icon == icon && entry.asset)
            return QString::fromLatin1(entry.asset);
    }
    return std::nullopt;
}

QByteArray svg_bytes(const QString &name, const QColor &colour) {
    // The memo has no lock: icons are made and painted on the GUI thread only.
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
    // rgb() drops the alpha, so colours that differ only in transparency share an entry.
    SvgMemo::Key key{name, colour.rgb()};
    if (const QByteArray *hit = svg_memo().find(key))
        return *hit;
    // The filled heart is read from the plain heart's file. The memo key keeps the requested name,
    // so the two variants do not overwrite each other.
    const bool filled = name == HEART_FILLED;
    const QString asset = filled ? QStringLiteral("heart") : name;
    const QByteArray source = read_icon_file(asset);
    QByteArray bytes =
        source.isEmpty() ? QByteArray() : recolour(source, colour.name(QColor::HexRgb).toUpper(), filled);
    // A miss is remembered too, so a blank icon does not go back to the disk on every menu.
    if (bytes.isEmpty())
        report_missing_icon(asset);
    svg_memo().insert(std::move(key), bytes);
    return bytes;
}

QStringList icon_directories() {
    return configured_directories();
}

void set_icon_directories(const QStringList &directories) {
    configured_directories() = directories;
    // Remembered misses have to go too, or icons present in the new directories would stay blank.
    svg_memo().clear();
    missing_icon_reported() = false;
}

QIcon kezu_icon(const QString &asset_name, IconTone tone) {
    // Produced now so the first paint finds it in the memo.
    svg_bytes(asset_name, tone_color(tone));
    // The QIcon takes ownership of the engine, so nothing here deletes it.
    return QIcon(new VectorIconEngine(asset_name, tone));
}

// The check comes before any file access: SEARCH, for example, has no asset and throws here,
// though kit_icon() accepts it.
QIcon kezu_icon(FluentIcon icon, IconTone tone) {
    const auto asset = fluent_asset(icon);
    if (!asset)
        throw ValueError(
            QStringLiteral("Unknown UI icon or tone: %1, %2").arg(fluent_icon_name(icon), tone_name(tone)));
    return kezu_icon(*asset, tone);
}

// Unlike the enumerator overload, only the tone can be refused here; an unknown asset name counts
// as a missing file and gives a blank icon.
QIcon kezu_icon(const QString &asset_name, const QString &tone) {
    const auto known = tone_from_name(tone);
    if (!known)
        throw ValueError(QStringLiteral("Unknown UI icon or tone: %1, %2").arg(asset_name, tone));
    return kezu_icon(asset_name, *known);
}

QIcon kezu_reaction_icon() {
    return kezu_icon(QStringLiteral("smile"), IconTone::ink);
}

// Reads the kit_asset column, which is filled for every entry, so only an enumerator missing from
// the table reaches the throw.
QIcon kit_icon(FluentIcon icon) {
    for (const auto &entry : FLUENT_NAMES) {
        if (entry.icon == icon)
            return kezu_icon(QString::fromLatin1(entry.kit_asset), IconTone::ink);
    }
    throw ValueError(QStringLiteral("Unknown UI icon or tone: %1, ink").arg(fluent_icon_name(icon)));
}

} // namespace lintor
