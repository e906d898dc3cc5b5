#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>

namespace lintor::server {

// The configurable pet states and the built-in animations a client can choose for them. The
// client ships the same table; the server needs it to offer the choices and to check a saved id.
class StateGifCatalog {
public:
    // "idle", "typing", then "status_" + each built-in status code.
    static const QStringList &state_keys();
    static QString state_label(const QString &key);
    // The built-in default animation id of a state for a skin.
    static QString builtin_id(const QString &key, const QString &skin);
    // The selectable built-in choices for a skin: one per state, then the recommendations.
    static Json choices(const QString &skin);
    // True when `id` is one of choices(skin)'s ids.
    static bool is_choice(const QString &id, const QString &skin);
};

} // namespace lintor::server
