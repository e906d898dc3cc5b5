#pragma once

#include "common/json.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace lintor {

// One animation of a catalogue, with the defaults of missing members applied.
struct ReactionCatalogueItem {
    QString id;
    QString file_path;
    QString skin; // "brown", "white", "pair" or empty
    bool enabled = true;
    double match_weight = 1;
    double hot_score = 0;
    int duration_ms = 2500;
    QString sub_category;

    // True when the item serves `skin`: its own skin, or "pair".
    bool fits(const QString &skin) const;
    // The weight of the random choice: max(1, whole match weight) + 0.3 x whole hot score.
    double choice_weight() const;

    bool operator==(const ReactionCatalogueItem &) const = default;
};

// Catalogue id -> item, keeping the file's order. Immutable once built, so one catalogue may be
// read from any number of threads.
class ReactionCatalogue {
public:
    ReactionCatalogue() = default;
    // Reads an object of id -> item. Entries that are not objects or have no text `file_path`
    // cannot be played and are left out.
    static ReactionCatalogue from_json(const Json &items);

    const ReactionCatalogueItem *find(const QString &id) const;
    const QStringList &ids() const { return m_order; }
    bool is_empty() const { return m_order.isEmpty(); }

    bool operator==(const ReactionCatalogue &) const = default;

private:
    QHash<QString, ReactionCatalogueItem> m_items;
    QStringList m_order;
};

// Ids from an index value: a list of ids, or one id given as text. Numbers count as their text.
QStringList json_id_list(const Json &value);

} // namespace lintor
