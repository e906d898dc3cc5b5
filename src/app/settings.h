#pragma once

#include "common/json.h"
#include "pet/pet_types.h"
#include "widgets/dialog_folders.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace lintor {

class LocalStore;

// The user's choices kept in the local store, each read through its own accessor with the value a
// missing, unreadable or ill-typed key reads as. A value the store cannot give back (the database
// failing) reads as that default; a write the database does not take at once is dropped with a
// warning. Nothing here throws.
class Settings {
public:
    explicit Settings(LocalStore &store) : m_store(store) {}

    QString pet_size_preset() const; // "standard" by default
    void set_pet_size_preset(const QString &preset);
    // Only a list of exactly two integers counts.
    std::optional<QPoint> pet_position() const;
    void set_pet_position(QPoint position);
    bool pet_position_locked() const;
    void set_pet_position_locked(bool locked);
    bool language_driven_enabled() const;
    void set_language_driven_enabled(bool enabled);
    // The reaction release an account looked at in the picker, and the one the pet announced;
    // empty when none.
    QString reaction_release_seen(const QString &account_id) const;
    void set_reaction_release_seen(const QString &account_id, const QString &release_id);
    QString reaction_release_notified(const QString &account_id) const;
    void set_reaction_release_notified(const QString &account_id, const QString &release_id);
    // The guest's own status: a known status code, or empty for none.
    QString guest_status() const;
    void set_guest_status(const std::optional<QString> &code);
    StateAnimationOverrides guest_state_animations() const;
    void set_guest_state_animations(const StateAnimationOverrides &overrides);
    // Where the chat window last stood: its frame's top-left and its size; only four integers
    // count.
    std::optional<QRect> chat_window_geometry() const;
    void set_chat_window_geometry(const QRect &geometry);
    // The folder a file dialog of that kind last used; empty by default.
    QString dialog_folder(DialogFolder kind) const;
    void set_dialog_folder(DialogFolder kind, const QString &folder);
    // The folder the last screenshot was saved to; empty by default.
    QString screenshot_save_directory() const;
    void set_screenshot_save_directory(const QString &folder);

private:
    struct Key {
        QString name;
        Json fallback;
    };
    Json read(const Key &key) const;
    void write(const Key &key, const Json &value);

    LocalStore &m_store;
};

} // namespace lintor
