#include "app/settings.h"

#include "store/local_store.h"

#include <QLoggingCategory>

#include <chrono>

namespace lintor {
namespace {

Q_LOGGING_CATEGORY(lcSettings, "lintor.settings")

// A choice is written from the GUI thread as the user makes it (the pet's place on every drag);
// while another process holds the database it is dropped rather than holding the GUI thread for
// the store's 5 s, and the next change writes it again.
constexpr std::chrono::milliseconds WRITE_WAIT{50};

} // namespace

Json read_setting(LocalStore &store, const Setting &setting) {
    try {
        return store.get_setting(setting.key, setting.fallback);
    } catch (const StoreError &error) {
        qCWarning(lcSettings) << "Setting" << setting.key
                              << "unreadable, using its default:" << error.message();
        return setting.fallback;
    }
}

void write_setting(LocalStore &store, const Setting &setting, const Json &value) {
    try {
        store.with_lock_wait(WRITE_WAIT, [&] { store.set_setting(setting.key, value); });
    } catch (const StoreError &error) {
        qCWarning(lcSettings) << "Setting" << setting.key << "not saved:" << error.message();
    }
}

} // namespace lintor
