#include "app/settings.h"

#include "store/local_store.h"

namespace lintor {

Json read_setting(LocalStore &store, const Setting &setting) {
    return store.get_setting(setting.key, setting.fallback);
}

void write_setting(LocalStore &store, const Setting &setting, const Json &value) {
    store.set_setting(setting.key, value);
}

} // namespace lintor
