/*
 * Turns loosely typed JSON into catalogue items and id lists, so that later lookups need not check
 * types again. from_json drops unusable entries, coerces the members of the rest through the small
 * helpers and fills a hash for lookup together with a list that keeps the order. The hash and the
 * list must name the same ids, because callers walk the list and look each id up in the hash.
 */
#include "reactions/reaction_catalogue.h"

#include <algorithm>
#include <cmath>

namespace lintor {

namespace {

// Python-like truthiness: an "enable" of 0, null, "" or false switches an item off.
bool truthy(const Json &value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_null())
        return false;
    if (value.is_string())
        return !value.get<std::string>().empty();
    // Only arrays and objects are left here; an empty one counts as false.
    return !value.empty();
}

double number_or(const Json &value, double fallback) {
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double parsed = qstr(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(parsed))
            return parsed;
    }
    return fallback;
}

QString text_or_empty(const Json &value) {
    return value.is_string() ? qstr(value.get<std::string>()) : QString();
}

} // namespace

bool ReactionCatalogueItem::fits(const QString &asked) const {
    return skin == asked || skin == QLatin1String("pair");
}

double ReactionCatalogueItem::choice_weight() const {
    // A negative popularity would make the weight zero or negative and break the draw; it counts
    // as no popularity.
    const double hot = std::max(0.0, std::trunc(hot_score));
    // The floor of 1 gives every item a chance in the draw. Match weight 2.9 with hot score 10.5
    // gives 2 + 0.3 x 10 = 5.
    return std::max(1.0, std::trunc(match_weight)) + 0.3 * hot;
}

ReactionCatalogue ReactionCatalogue::from_json(const Json &items) {
    ReactionCatalogue catalogue;
    if (!items.is_object())
        return catalogue;
    for (const auto &[key, value] : items.items()) {
        if (!value.is_object())
            continue;
        const Json &file_path = json_member(value, "file_path");
        if (!file_path.is_string() || file_path.get<std::string>().empty())
            continue;
        ReactionCatalogueItem item;
        item.id = qstr(key);
        item.file_path = qstr(file_path.get<std::string>());
        item.skin = text_or_empty(json_member(value, "skin"));
        if (value.contains("enable"))
            item.enabled = truthy(value["enable"]);
        item.match_weight = number_or(json_member(value, "match_weight"), 1);
        item.hot_score = number_or(json_member(value, "hot_score"), 0);
        // Clamped before the cast, because converting a double outside the range of int is
        // undefined: -5 becomes 0 and 1e12 becomes 2147483647.
        item.duration_ms =
            int(std::clamp(number_or(json_member(value, "duration_ms"), 2500), 0.0, 2147483647.0));
        item.sub_category = text_or_empty(json_member(value, "sub_category"));
        if (!catalogue.m_items.contains(item.id))
            catalogue.m_order << item.id;
        catalogue.m_items.insert(item.id, item);
    }
    return catalogue;
}

const ReactionCatalogueItem *ReactionCatalogue::find(const QString &id) const {
    auto found = m_items.constFind(id);
    // The pointer leads into the hash, so it is valid only while this catalogue lives and is not
    // assigned to.
    return found == m_items.constEnd() ? nullptr : &*found;
}

QStringList json_id_list(const Json &value) {
    QStringList ids;
    auto add = [&ids](const Json &entry) {
        // Fractions, booleans, null and nested values are dropped without an error.
        if (entry.is_string() || entry.is_number_integer()) {
            const QString id = json_text(entry);
            if (!id.isEmpty())
                ids << id;
        }
    };
    if (value.is_array()) {
        for (const Json &entry : value)
            add(entry);
    } else {
        add(value);
    }
    return ids;
}

} // namespace lintor
