/*
 * Loads the animation catalogue and its files into memory, then answers lookups without touching
 * the disk again. load() builds the lists in dependency order: entries with their checked bytes
 * first, then releases, to which reactions are matched, then states, which may name only state
 * items that were kept. A bad entry is skipped by itself, while an unusable catalogue gives an
 * empty library. The indexes hold list positions, so the entry lists must not be reordered once
 * filled.
 */
#include "server/reaction_library.h"

#include "common/json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace lintor::server {
namespace {

// Serves both to build the one path an entry may name and to cut that path down to the key used in
// m_files.
const QString ASSET_FOLDER = QStringLiteral("webp/dedup_v1_webp/");
constexpr qint64 MAX_CATALOGUE_BYTES = 16 * 1024 * 1024;

bool is_digest(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern.match(text).hasMatch();
}

// Text that is too long comes back empty, not shortened. Required members then fail their own
// checks, and optional ones stay blank.
QString text_member(const Json &object, const char *key, int max_chars = 200) {
    const Json &value = json_member(object, key);
    if (!value.is_string())
        return {};
    const QString text = qstr(value.get<std::string>());
    return text.size() > max_chars ? QString() : text;
}

// Skipped words do not count towards the cap. Trimming comes before the duplicate test, so " cat "
// and "cat" give one word.
QStringList words_member(const Json &object, const char *key) {
    QStringList out;
    const Json &value = json_member(object, key);
    if (!value.is_array())
        return out;
    for (const Json &word : value) {
        if (out.size() >= ReactionLibrary::MAX_WORDS)
            break;
        if (!word.is_string())
            continue;
        const QString text = qstr(word.get<std::string>()).trimmed();
        if (!text.isEmpty() && text.size() <= ReactionLibrary::MAX_WORD_CHARS && !out.contains(text))
            out.append(text);
    }
    return out;
}

// Clamping happens on the double because converting an out-of-range double to int is undefined.
// With limits 500 and 20000, 100 gives 500, 1e12 gives 20000 and 2500.9 gives 2500.
int int_member(const Json &object, const char *key, int fallback, int low, int high) {
    const Json &value = json_member(object, key);
    if (!value.is_number())
        return fallback;
    const double number = value.get<double>();
    if (!std::isfinite(number))
        return fallback;
    return int(std::clamp(number, double(low), double(high)));
}

// Missing or non-finite weights count as the neutral 1.0; others are clamped, so -1 gives 0 and
// 250 gives 100.
double weight_member(const Json &object, const char *key) {
    const Json &value = json_member(object, key);
    if (!value.is_number())
        return 1.0;
    const double number = value.get<double>();
    return std::isfinite(number) ? std::clamp(number, 0.0, 100.0) : 1.0;
}

} // namespace

bool ReactionLibrary::is_valid_id(const QString &id) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

// The warning is written only when there is something to report, never cleared, so the caller
// should pass an empty string.
ReactionLibrary ReactionLibrary::load(const QString &folder, QString *warning) {
    ReactionLibrary library;
    auto warn = [&](const QString &text) {
        if (warning)
            *warning = text;
    };
    QFile catalogue(QDir(folder).filePath(QStringLiteral("library.json")));
    if (folder.isEmpty() || !catalogue.open(QIODevice::ReadOnly)) {
        warn(QStringLiteral("no reaction library in ") + folder);
        return library;
    }
    if (catalogue.size() > MAX_CATALOGUE_BYTES) {
        warn(QStringLiteral("the reaction library catalogue is too large"));
        return library;
    }
    const QByteArray text = catalogue.readAll();
    const std::optional<Json> parsed = parse_json(std::string_view(text.constData(), size_t(text.size())));
    if (!parsed || !parsed->is_object()) {
        warn(QStringLiteral("the reaction library catalogue is not a JSON object"));
        return library;
    }
    const Json &root = *parsed;

    // Reads one entry, its file included; false when anything about it is off.
    auto read_entry = [&](const Json &item, ReactionEntry &entry, bool reaction) {
        // On false the entry may be half filled, so the caller must drop it.
        if (!item.is_object())
            return false;
        entry.id = text_member(item, "id", 64);
        entry.skin = text_member(item, "skin", 8);
        entry.sha256 = text_member(item, "sha256", 64);
        entry.file = text_member(item, "file", 200);
        // The path is compared with one built from the digest, so a catalogue cannot point at
        // "../x.webp" or any other place of its choosing.
        if (!is_valid_id(entry.id) || !is_digest(entry.sha256) ||
            entry.file != ASSET_FOLDER + entry.sha256 + QStringLiteral(".webp"))
            return false;
        if (entry.skin != QLatin1String("brown") && entry.skin != QLatin1String("white") &&
            !(reaction && entry.skin == QLatin1String("pair")))
            return false;
        // From here on nothing rejects the entry: unusable members fall back to blanks or
        // defaults.
        entry.title = text_member(item, "title", 32);
        entry.characters = words_member(item, "characters");
        entry.tags = words_member(item, "tags");
        entry.synonyms = words_member(item, "synonyms");
        entry.duration_ms = int_member(item, "duration_ms", 2500, 500, 20000);
        entry.hot_score = int_member(item, "hot_score", 0, 0, 1000000);
        entry.match_weight = weight_member(item, "match_weight");
        entry.release_id = reaction ? text_member(item, "release_id", 64) : QString();
        entry.sub_category = reaction ? QString() : text_member(item, "sub_category", 16);
        // The name contains the digest, so a file already loaded under it has passed the same
        // check. Entries with equal artwork share one copy of the bytes.
        const QString name = entry.file.mid(ASSET_FOLDER.size());
        if (library.m_files.contains(name))
            return true;
        QFile file(QDir(folder).filePath(entry.file));
        const QFileInfo info(file);
        if (info.isSymLink() || !info.isFile() || info.size() > MAX_FILE_BYTES ||
            !file.open(QIODevice::ReadOnly))
            return false;
        // Asking for one byte more than the limit catches a file that grew after its size was
        // read.
        const QByteArray bytes = file.read(MAX_FILE_BYTES + 1);
        // A WebP file starts with "RIFF", four bytes of size and "WEBP", hence the minimum of 12
        // bytes. The digest comes last, so the cheap tests spare hashing.
        if (bytes.size() > MAX_FILE_BYTES || bytes.size() < 12 || !bytes.startsWith("RIFF") ||
            bytes.mid(8, 4) != "WEBP" ||
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) !=
                entry.sha256)
            return false;
        library.m_files.insert(name, bytes);
        return true;
    };

    // Counts items of both lists, rejected ones included: 15000 reactions leave room for 5000
    // state items.
    int seen = 0;
    for (const auto &[key, target, index, reaction] :
         {std::tuple{"reactions", &library.m_reactions, &library.m_reaction_index, true},
          std::tuple{"state_items", &library.m_state_items, &library.m_state_index, false}}) {
        const Json &list = json_member(root, key);
        if (!list.is_array())
            continue;
        for (const Json &item : list) {
            if (++seen > MAX_ENTRIES)
                break;
            ReactionEntry entry;
            // The first usable entry with an id wins. Reactions and state items have separate
            // indexes, so the same id may occur once in each.
            if (!read_entry(item, entry, reaction) || index->contains(entry.id))
                continue;
            // The size before appending is the position the entry is about to take.
            index->insert(entry.id, target->size());
            target->append(entry);
        }
    }

    const Json &releases = json_member(root, "releases");
    if (releases.is_array()) {
        QSet<QString> ids;
        for (const Json &item : releases) {
            ReleaseEntry release{text_member(item, "id", 64), text_member(item, "title", 32),
                                 text_member(item, "date", 10)};
            if (!is_valid_id(release.id) || ids.contains(release.id) || library.m_releases.size() >= 1000)
                continue;
            ids.insert(release.id);
            library.m_releases.append(release);
        }
        // Dates in year-month-day form sort correctly as text: "2024-02-01" comes before
        // "2024-11-01". Equal dates keep their catalogue order, and a release without a date sorts
        // first.
        std::stable_sort(library.m_releases.begin(), library.m_releases.end(),
                         [](const ReleaseEntry &a, const ReleaseEntry &b) { return a.date < b.date; });
    }
    // A reaction naming a release that does not exist belongs to none.
    for (ReactionEntry &entry : library.m_reactions) {
        if (!entry.release_id.isEmpty() && !library.release(entry.release_id))
            entry.release_id.clear();
    }

    const Json &states = json_member(root, "states");
    if (states.is_array()) {
        QSet<QString> names;
        for (const Json &item : states) {
            StateEntry state{text_member(item, "state", 64), {}};
            if (!is_valid_id(state.state) || names.contains(state.state))
                continue;
            for (const QString &id : words_member(item, "ids")) {
                if (library.m_state_index.contains(id))
                    state.ids.append(id);
            }
            // The name is recorded only after this test, so a later item for the same state can
            // still supply usable ids.
            if (state.ids.isEmpty())
                continue;
            names.insert(state.state);
            library.m_states.append(state);
        }
    }
    // Individual skipped entries give no warning; only a library with neither reactions nor state
    // items does.
    if (library.empty())
        warn(QStringLiteral("the reaction library in %1 holds no usable entry").arg(folder));
    return library;
}

// The pointer leads into the library's own list and is valid only while that library exists
// unchanged. An unknown id gives null.
const ReactionEntry *ReactionLibrary::reaction(const QString &id) const {
    const auto it = m_reaction_index.constFind(id);
    return it == m_reaction_index.cend() ? nullptr : &m_reactions[*it];
}

const ReactionEntry *ReactionLibrary::state_item(const QString &id) const {
    const auto it = m_state_index.constFind(id);
    return it == m_state_index.cend() ? nullptr : &m_state_items[*it];
}

const ReleaseEntry *ReactionLibrary::release(const QString &id) const {
    for (const ReleaseEntry &release : m_releases) {
        if (release.id == id)
            return &release;
    }
    return nullptr;
}

// Relies on the sort in load(), which puts the latest date last.
const ReleaseEntry *ReactionLibrary::newest_release() const {
    return m_releases.isEmpty() ? nullptr : &m_releases.last();
}

// The name is only a hash key and never becomes a path, so an odd one simply finds nothing.
QByteArray ReactionLibrary::file(const QString &name) const {
    return m_files.value(name);
}

// Cuts the path exactly as load() did when storing the bytes, so the keys agree.
QByteArray ReactionLibrary::bytes_of(const ReactionEntry &entry) const {
    return m_files.value(entry.file.mid(ASSET_FOLDER.size()));
}

} // namespace lintor::server
