#include "artgen/catalogue_writer.h"

namespace lintor::artgen {

bool CatalogueWriter::write(const QString &) const {
    return true;
}

} // namespace lintor::artgen
