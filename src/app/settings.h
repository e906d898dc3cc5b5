#pragma once

#include "common/json.h"

#include <QString>

namespace lintor {

class LocalStore;

// One user choice kept in the local store, with the value a missing key reads as.
struct Setting {
    QString key;
    Json fallback;
};

// Every setting the controller reads or writes.
namespace settings {
inline const Setting PET_SIZE_PRESET{QStringLiteral("pet_size_preset"), "standard"};
inline const Setting PET_POSITION{QStringLiteral("pet_position"), nullptr};
inline const Setting PET_POSITION_LOCKED{QStringLiteral("pet_position_locked"), false};
inline const Setting LANGUAGE_DRIVEN_ENABLED{QStringLiteral("language_driven_enabled"), false};
inline const Setting GUEST_STATUS{QStringLiteral("guest_status"), nullptr};
inline const Setting GUEST_STATE_GIFS{QStringLiteral("guest_state_gifs"), Json::object()};
} // namespace settings

// A value the store cannot give back (unreadable, or the database failing) reads as the fallback;
// a write the database does not take at once is dropped with a warning. Neither throws.
Json read_setting(LocalStore &store, const Setting &setting);
void write_setting(LocalStore &store, const Setting &setting, const Json &value);

} // namespace lintor
