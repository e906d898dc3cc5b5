#include "artgen/scenes.h"
namespace lintor::artgen {
QList<Animation> pair_animations() {
    return {};
}
} // namespace lintor::artgen
