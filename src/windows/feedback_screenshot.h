#pragma once

#include <QString>

#include <optional>

namespace lintor {

// A picture file made into the feedback's screenshot: fitted to 1600 × 1600 (smaller pictures
// are enlarged, the aspect ratio kept), transparent parts on white, and encoded as JPEG at quality
// 80, else 60, else 40, whichever first stays within MAX_JPEG_BYTES. Blocking (file reading,
// decoding and encoding): call it off the GUI thread. Never throws.
struct FeedbackScreenshot {
    static constexpr qint64 MAX_FILE_BYTES = 10485760;
    static constexpr qsizetype MAX_JPEG_BYTES = 512000;
    static constexpr int FIT_SIDE = 1600;

    std::optional<QString> base64; // the JPEG as standard Base64 text
    QString failure;               // the status text when there is none
    int width = 0;                 // of the encoded picture
    int height = 0;
    int quality = 0;

    static FeedbackScreenshot prepare(const QString &path);
};

} // namespace lintor
