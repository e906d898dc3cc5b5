#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace lintor::server {

// One animation of the library: a reaction sticker or a state animation of the pet.
struct ReactionEntry {
    QString id;
    QString title;
    QString skin; // "brown", "white" or "pair"
    QStringList characters;
    QStringList tags;
    QStringList synonyms;
    QString file;   // "webp/dedup_v1_webp/<sha256>.webp", relative to the library folder
    QString sha256; // lower-case hex of the file's bytes
    int duration_ms = 2500;
    double match_weight = 1.0;
    int hot_score = 0;
    QString release_id;   // reactions only; empty when it came with no release
    QString sub_category; // state animations only
};

struct ReleaseEntry {
    QString id;
    QString title;
    QString date; // "YYYY-MM-DD"; releases are kept oldest first
};

struct StateEntry {
    QString state; // skin, "_" and state, for example "brown_idle"
    QStringList ids;
};

// The server's reaction library as generated into a folder by the artwork generator: its
// catalogue "library.json" and the animation files it names, all read once and kept in memory
// (a few megabytes). The folder is outside input like any other: entries with missing or
// malformed members, unknown skins, repeated ids, files that are absent, oversized or whose
// digest differs are left out, so that what is served is exactly what was checked.
class ReactionLibrary {
public:
    // Caps on what one folder may bring in; anything beyond is ignored.
    static constexpr int MAX_ENTRIES = 20000;
    static constexpr qint64 MAX_FILE_BYTES = 2 * 1024 * 1024;
    static constexpr int MAX_WORDS = 32; // tags or synonyms per entry
    static constexpr int MAX_WORD_CHARS = 32;

    ReactionLibrary() = default;
    // Never throws; an unreadable folder gives an empty library and `warning` says why.
    static ReactionLibrary load(const QString &folder, QString *warning = nullptr);

    bool empty() const { return m_reactions.isEmpty() && m_state_items.isEmpty(); }
    const QList<ReactionEntry> &reactions() const { return m_reactions; }
    const QList<ReactionEntry> &state_items() const { return m_state_items; }
    const QList<StateEntry> &states() const { return m_states; }
    const QList<ReleaseEntry> &releases() const { return m_releases; }

    const ReactionEntry *reaction(const QString &id) const;
    const ReactionEntry *state_item(const QString &id) const;
    const ReleaseEntry *release(const QString &id) const;
    const ReleaseEntry *newest_release() const;
    // Bytes of a file by its name inside "webp/dedup_v1_webp/" ("<sha256>.webp"); empty when none.
    QByteArray file(const QString &name) const;
    QByteArray bytes_of(const ReactionEntry &entry) const;

    static bool is_valid_id(const QString &id);

private:
    QList<ReactionEntry> m_reactions;
    QList<ReactionEntry> m_state_items;
    QList<StateEntry> m_states;
    QList<ReleaseEntry> m_releases;
    QHash<QString, qsizetype> m_reaction_index;
    QHash<QString, qsizetype> m_state_index;
    QHash<QString, QByteArray> m_files; // by file name
};

} // namespace lintor::server
