#pragma once

#include <QString>

namespace lintor::artgen {

// Draws the server's reaction library into `folder`: every sticker as a small animated WebP under
// "webp/dedup_v1_webp/", named by the SHA-256 of its bytes (identical drawings are stored once),
// and "library.json" describing reactions, state animations and release feeds. The catalogue is
// written last, so its presence means the folder is complete. Reproducible: fixed geometry and
// seeds, nothing from the clock. Returns false (with a message on stderr) when anything failed.
class LibraryWriter {
public:
    bool write(const QString &folder, int threads = 2) const;
};

} // namespace lintor::artgen
