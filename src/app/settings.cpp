#include "app/settings.h"

#include "app/account.h"

#include "common/vocabulary.h"
#include "store/local_store.h"

#include <QLoggingCategory>

#include <chrono>

namespace lintor {
namespace {

Q_LOGGING_CATEGORY(lcSettings, "lintor.settings")

// A choice is written from the GUI thread as the user makes it (the pet's place on every drag);
// while another process holds the database it is dropped rather than holding the GUI thread for
// the store's 5 s, and the next change writes it again.

} // namespace

// Every key and its default, in one place.
namespace {
const QString PET_SIZE_PRESET = QStringLiteral("pet_size_preset");
const QString PET_POSITION = QStringLiteral("pet_position");
const QString PET_POSITION_LOCKED = QStringLiteral("pet_position_locked");
const QString LANGUAGE_DRIVEN_ENABLED = QStringLiteral("language_driven_enabled");
const QString GUEST_STATUS = QStringLiteral("guest_status");
const QString RELEASE_SEEN_PREFIX = QStringLiteral("reaction-release-seen:");
const QString RELEASE_NOTIFIED_PREFIX = QStringLiteral("reaction-release-notified:");
const QString GUEST_STATE_ANIMATIONS = QStringLiteral("guest_state_gifs");
const QString SCREENSHOT_SAVE_DIRECTORY = QStringLiteral("screenshot_save_directory");
const QString CHAT_WINDOW_GEOMETRY = QStringLiteral("chat_window_geometry");
const QString PICTURE_DIALOG_FOLDER = QStringLiteral("picture_dialog_folder");
const QString FILE_DIALOG_FOLDER = QStringLiteral("file_dialog_folder");
const QString DEFAULT_SIZE_PRESET = QStringLiteral("standard");
} // namespace

Json Settings::read(const Key &key) const {
    try {
        return m_store.with_lock_wait(LocalStore::GUI_WAIT,
                                      [&] { return m_store.get_setting(key.name, key.fallback); });
    } catch (const StoreError &error) {
        qCWarning(lcSettings) << "Setting" << key.name << "unreadable, using its default:" << error.message();
        return key.fallback;
    }
}

void Settings::write(const Key &key, const Json &value) {
    try {
        m_store.with_lock_wait(LocalStore::GUI_WAIT, [&] { m_store.set_setting(key.name, value); });
    } catch (const StoreError &error) {
        qCWarning(lcSettings) << "Setting" << key.name << "not saved:" << error.message();
    }
}

QString Settings::pet_size_preset() const {
    const Json preset = read({PET_SIZE_PRESET, ustr(DEFAULT_SIZE_PRESET)});
    // A stored value that is not text also reads as the default, so get() is never asked for a
    // string it does not hold.
    return preset.is_string() ? qstr(preset.get<std::string>()) : DEFAULT_SIZE_PRESET;
}

void Settings::set_pet_size_preset(const QString &preset) {
    // write() uses only the key's name, so the setters leave the fallback empty.
    write({PET_SIZE_PRESET, {}}, ustr(preset));
}

std::optional<QPoint> Settings::pet_position() const {
    const Json value = read({PET_POSITION, nullptr});
    // The array and size tests come first because the element tests index into it. [10, 20]
    // becomes the point (10, 20); [10], [10.5, 20] and the null fallback all mean no saved
    // position.
    if (!value.is_array() || value.size() != 2 || !value[0].is_number_integer() ||
        !value[1].is_number_integer())
        return std::nullopt;
    return QPoint(value[0].get<int>(), value[1].get<int>());
}

void Settings::set_pet_position(QPoint position) {
    write({PET_POSITION, {}}, Json::array({position.x(), position.y()}));
}

QString Settings::dialog_folder(DialogFolder kind) const {
    const Json value =
        read({kind == DialogFolder::pictures ? PICTURE_DIALOG_FOLDER : FILE_DIALOG_FOLDER, ""});
    return value.is_string() ? qstr(value.get<std::string>()) : QString();
}

void Settings::set_dialog_folder(DialogFolder kind, const QString &folder) {
    write({kind == DialogFolder::pictures ? PICTURE_DIALOG_FOLDER : FILE_DIALOG_FOLDER, {}}, ustr(folder));
}

std::optional<QRect> Settings::chat_window_geometry() const {
    const Json value = read({CHAT_WINDOW_GEOMETRY, nullptr});
    if (!value.is_array() || value.size() != 4)
        return std::nullopt;
    for (const Json &part : value) {
        if (!part.is_number_integer() || part.get<qint64>() < -100000 || part.get<qint64>() > 100000)
            return std::nullopt;
    }
    return QRect(value[0].get<int>(), value[1].get<int>(), value[2].get<int>(), value[3].get<int>());
}

void Settings::set_chat_window_geometry(const QRect &geometry) {
    write({CHAT_WINDOW_GEOMETRY, {}},
          Json::array({geometry.x(), geometry.y(), geometry.width(), geometry.height()}));
}

bool Settings::pet_position_locked() const {
    // Comparing with a JSON true instead of converting means a value of another type, such as 1 or
    // "true", reads as false and raises no type error.
    return read({PET_POSITION_LOCKED, false}) == Json(true);
}

void Settings::set_pet_position_locked(bool locked) {
    write({PET_POSITION_LOCKED, {}}, locked);
}

bool Settings::language_driven_enabled() const {
    return read({LANGUAGE_DRIVEN_ENABLED, false}) == Json(true);
}

void Settings::set_language_driven_enabled(bool enabled) {
    write({LANGUAGE_DRIVEN_ENABLED, {}}, enabled);
}

QString Settings::screenshot_save_directory() const {
    return json_text(read({SCREENSHOT_SAVE_DIRECTORY, ""}));
}

void Settings::set_screenshot_save_directory(const QString &folder) {
    write({SCREENSHOT_SAVE_DIRECTORY, {}}, ustr(folder));
}

QString Settings::guest_status() const {
    // A stored code that normalize_status() does not accept reads as no status.
    return normalize_status(json_text(read({GUEST_STATUS, nullptr}))).value_or(QString());
}

void Settings::set_guest_status(const std::optional<QString> &code) {
    // No status is stored as null, the same value the getter falls back to.
    write({GUEST_STATUS, {}}, code ? Json(ustr(*code)) : Json());
}

StateAnimationOverrides Settings::guest_state_animations() const {
    return state_animation_overrides(read({GUEST_STATE_ANIMATIONS, Json::object()}));
}

void Settings::set_guest_state_animations(const StateAnimationOverrides &overrides) {
    Json stored = Json::object();
    for (const auto &[state, id] : overrides.asKeyValueRange())
        stored[ustr(state)] = ustr(id);
    write({GUEST_STATE_ANIMATIONS, Json::object()}, stored);
}

QString Settings::reaction_release_seen(const QString &account_id) const {
    return json_text(read({RELEASE_SEEN_PREFIX + account_id, ""}));
}

void Settings::set_reaction_release_seen(const QString &account_id, const QString &release_id) {
    write({RELEASE_SEEN_PREFIX + account_id, {}}, ustr(release_id));
}

QString Settings::reaction_release_notified(const QString &account_id) const {
    return json_text(read({RELEASE_NOTIFIED_PREFIX + account_id, ""}));
}

void Settings::set_reaction_release_notified(const QString &account_id, const QString &release_id) {
    write({RELEASE_NOTIFIED_PREFIX + account_id, {}}, ustr(release_id));
}

} // namespace lintor
