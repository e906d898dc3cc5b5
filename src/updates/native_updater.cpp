#include "updates/native_updater.h"

namespace lintor {

NativeUpdater::NativeUpdater(QObject *parent) : QObject(parent) {}

NativeUpdater::~NativeUpdater() = default;

// Apple builds get MacOSUpdater's factory from macos_updater.mm, which the build adds exactly
// when this one is left out.
#ifndef Q_OS_DARWIN
std::unique_ptr<NativeUpdater> make_native_updater(QObject *) {
    return nullptr;
}
#endif

} // namespace lintor
