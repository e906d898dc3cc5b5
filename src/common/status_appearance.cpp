/*
 * Converts JSON objects into Qt containers: the overrides become a map sorted by state key, the
 * labels a list in the order the object is walked.
 */
#include "common/status_appearance.h"

namespace lintor {

StateAnimationOverrides state_animation_overrides(const Json &map) {
    StateAnimationOverrides overrides;
    if (!map.is_object())
        return overrides;
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Reading a string out of a value of another type throws, so the check comes first.
        if (it.value().is_string())
            overrides.insert(qstr(it.key()), qstr(it.value().get<std::string>()));
    }
    return overrides;
}

StatusLabels status_labels(const Json &map) {
    StatusLabels labels;
    if (!map.is_object())
        return labels;
    for (auto it = map.begin(); it != map.end(); ++it)
        labels.append({qstr(it.key()), json_text(it.value())});
    return labels;
}

} // namespace lintor
