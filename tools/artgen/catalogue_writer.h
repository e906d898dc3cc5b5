#pragma once

#include <QString>

namespace lintor::artgen {

// Writes "meme_library/index.json" and "client_config.json" under the asset root.
class CatalogueWriter {
public:
    bool write(const QString &root) const;
};

} // namespace lintor::artgen
