/*
 * Reads the packaged index into lookup tables and answers text and state queries from them. load
 * checks the file and passes the parsed object to from_json, which fills the tables; after that
 * the queries only read. Text queries compare against lower-case words, so their input must have
 * gone through normalize_reaction_query first. Ids from tags, synonyms and states are not checked
 * against the catalogue, so the caller has to look them up and filter them.
 */
#include "reactions/reaction_library_index.h"

#include "common/value_error.h"
#include "reactions/tag_occurrence.h"

#include <QFile>
#include <QSet>

#include <algorithm>

namespace lintor {

namespace {

// The caller keeps `seen` across calls, so repeats are dropped between lists as well: [1, 2]
// followed by [2, 3] leaves [1, 2, 3], each id at its first place.
void append_unique(QStringList &ids, QSet<QString> &seen, const QStringList &more) {
    for (const QString &id : more) {
        if (!seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
}

} // namespace

QString normalize_reaction_query(const QString &query) {
    QString normalized;
    normalized.reserve(query.size());
    // "Good Morning" becomes "goodmorning".
    for (const QChar c : query.toLower()) {
        if (!c.isSpace())
            normalized += c;
    }
    return normalized;
}

ReactionLibraryIndex ReactionLibraryIndex::load(const QString &path) {
    const QString failure = QStringLiteral("表情库索引缺失或已损坏：%1").arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ValueError(failure);
    QByteArray bytes = file.readAll();
    // The UTF-8 byte order mark is three bytes long and no part of the JSON text, so it is cut off
    // before parsing.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    auto parsed = parse_json(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!parsed || !parsed->is_object())
        throw ValueError(failure);
    return from_json(*parsed);
}

ReactionLibraryIndex ReactionLibraryIndex::from_json(const Json &root) {
    ReactionLibraryIndex index;
    const Json &tags = json_member(root, "exact_tag_index");
    if (tags.is_object()) {
        for (const auto &[tag, ids] : tags.items()) {
            const QString text = qstr(tag);
            const QStringList list = json_id_list(ids);
            // An empty tag "occurs" in every text and would answer everything with its ids.
            if (!text.isEmpty())
                index.m_tags.append({text.toLower(), list});
            // The key keeps its spelling because synonym_ids looks words up as written. An empty
            // tag can land here, but synonym groups hold no empty words and so never ask for it.
            index.m_ids_by_tag.insert(text, list);
        }
    }
    const Json &synonyms = json_member(root, "synonym_index");
    if (synonyms.is_object()) {
        for (const auto &[key, words] : synonyms.items()) {
            Q_UNUSED(key);
            QStringList group;
            if (words.is_array()) {
                for (const Json &word : words) {
                    if (word.is_string() && !word.get<std::string>().empty())
                        group << qstr(word.get<std::string>());
                }
            }
            if (!group.isEmpty())
                index.m_synonym_groups << group;
        }
    }
    const Json &states = json_member(root, "state_index");
    if (states.is_object()) {
        for (const auto &[key, ids] : states.items())
            index.m_states.insert(qstr(key), json_id_list(ids));
    }
    // Kept as raw JSON because it may be one list for all skins or an object with a list for each
    // skin; fallback_ids decides which on every call.
    index.m_fallback_config = json_member(json_member(root, "default_config"), "fallback_emo_ids");
    index.m_catalogue = ReactionCatalogue::from_json(json_member(root, "emo_full_map"));
    return index;
}

QStringList ReactionLibraryIndex::exact_ids(const QString &normalized_query) const {
    QStringList ids;
    QSet<QString> seen;
    for (const Tag &tag : m_tags) {
        if (tag_occurs_in(normalized_query, tag.lowered))
            append_unique(ids, seen, tag.ids);
    }
    return ids;
}

QStringList ReactionLibraryIndex::synonym_ids(const QString &normalized_query) const {
    QStringList ids;
    QSet<QString> seen;
    for (const QStringList &group : m_synonym_groups) {
        // One word is enough to bring in the ids of the whole group: if a group holds A and B and
        // only B occurs in the query, the ids of A are returned too. A word that is no tag adds
        // nothing.
        const bool applies = std::any_of(group.begin(), group.end(), [&](const QString &word) {
            return tag_occurs_in(normalized_query, word.toLower());
        });
        if (!applies)
            continue;
        for (const QString &word : group)
            append_unique(ids, seen, m_ids_by_tag.value(word));
    }
    return ids;
}

QStringList ReactionLibraryIndex::state_ids(const QString &skin, const QString &state) const {
    const QStringList keyed = m_states.value(skin + QChar('_') + state);
    // An empty list counts like a missing entry, so "brown_busy": [] still falls back to "busy".
    return keyed.isEmpty() ? m_states.value(state) : keyed;
}

QStringList ReactionLibraryIndex::fallback_ids(const QString &skin) const {
    const Json &configured =
        m_fallback_config.is_object() ? json_member(m_fallback_config, ustr(skin)) : m_fallback_config;
    QStringList ids = json_id_list(configured);
    if (!ids.isEmpty())
        return ids;
    ids = m_states.value(skin + QStringLiteral("_idle"));
    if (!ids.isEmpty())
        return ids;
    for (const QString &id : m_catalogue.ids()) {
        const ReactionCatalogueItem *item = m_catalogue.find(id);
        // The skin must match exactly here and in the rule below; "pair" items are not taken,
        // unlike in ReactionCatalogueItem::fits.
        if (item->enabled && item->skin == skin && item->sub_category == QLatin1String("idle"))
            ids << id;
    }
    if (!ids.isEmpty())
        return ids;
    for (const QString &id : m_catalogue.ids()) {
        const ReactionCatalogueItem *item = m_catalogue.find(id);
        // Past 20 ids the loop runs on but adds nothing. The order of the catalogue decides which
        // 20 are kept.
        if (item->enabled && item->skin == skin && ids.size() < 20)
            ids << id;
    }
    return ids;
}

} // namespace lintor
