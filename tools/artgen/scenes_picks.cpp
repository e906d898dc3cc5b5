#include "artgen/scenes.h"
namespace lintor::artgen {
QList<Animation> pick_animations() {
    return {};
}
} // namespace lintor::artgen
