#include "artgen/scenes.h"
namespace lintor::artgen {
QList<Animation> reaction_animations() {
    return {};
}
} // namespace lintor::artgen
