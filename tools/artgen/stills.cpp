#include "artgen/scenes.h"
namespace lintor::artgen {
QList<std::pair<QString, QImage>> write_stills(const QString &) {
    return {};
}
} // namespace lintor::artgen
