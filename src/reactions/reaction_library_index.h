#pragma once

#include "common/json.h"
#include "reactions/reaction_catalogue.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace lintor {

// The packaged reaction library ("meme_library/index.json"): exact tags, synonym groups, the
// catalogue, the state index and the fallback ids. Immutable once read; every member of the file
// may be missing and then counts as empty.
class ReactionLibraryIndex {
public:
    ReactionLibraryIndex() = default;
    // Throws ValueError when the file is missing, unreadable, not JSON or not an object: the
    // program cannot pick any animation without it.
    static ReactionLibraryIndex load(const QString &path);
    static ReactionLibraryIndex from_json(const Json &root);

    // Ids of every tag that occurs in the query, tags in file order, repeated ids dropped.
    // `normalized_query` is lower-case without white space (normalize_reaction_query).
    QStringList exact_ids(const QString &normalized_query) const;
    // Ids under every word of each synonym group one of whose words occurs in the query.
    QStringList synonym_ids(const QString &normalized_query) const;
    // The state index entry skin_state, else the bare state's.
    QStringList state_ids(const QString &skin, const QString &state) const;
    // The skin's fallback ids by the first rule that yields any: configured fallback ids, the
    // skin's idle state, the skin's idle items, the skin's first 20 items. May be empty.
    QStringList fallback_ids(const QString &skin) const;

    const ReactionCatalogue &catalogue() const { return m_catalogue; }

private:
    struct Tag {
        QString lowered;
        QStringList ids;
    };
    QList<Tag> m_tags;
    QHash<QString, QStringList> m_ids_by_tag; // tags exactly as written, for synonym words
    QList<QStringList> m_synonym_groups;
    QHash<QString, QStringList> m_states;
    Json m_fallback_config;
    ReactionCatalogue m_catalogue;
};

// Lower-cases the text and removes every white-space character, also between words.
QString normalize_reaction_query(const QString &query);

} // namespace lintor
