#pragma once

#include <QString>

#include <optional>

namespace lintor {

// The two characters a pet can wear: brown ("布布") and white ("一二"). Accounts, interaction
// messages and asset folders name them "brown" and "white"; these two functions are the only
// place that converts.
enum class Skin { brown, white };

inline QString skin_text(Skin skin) {
    switch (skin) {
    case Skin::brown:
        break;
    case Skin::white:
        return QStringLiteral("white");
    }
    return QStringLiteral("brown");
}

// The skin a text names exactly; absent for anything else (case matters, as on the wire).
inline std::optional<Skin> skin_from_text(const QString &text) {
    if (text == QLatin1String("brown"))
        return Skin::brown;
    if (text == QLatin1String("white"))
        return Skin::white;
    return std::nullopt;
}

} // namespace lintor
