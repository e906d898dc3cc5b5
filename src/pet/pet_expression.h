#pragma once

#include <QString>

#include <optional>

namespace lintor {

// What the pet's figure is doing. A status expression also names the status it shows, so that
// it keeps showing that status until it is replaced. text() and from_text() are the one place
// that converts to and from the expression names ("idle", "status_working", ...).
class PetExpression {
public:
    enum class Kind { idle, sleep, status, typing, reaction, interaction, picture_receive };

    PetExpression(Kind kind = Kind::idle) : m_kind(kind) {}
    static PetExpression status(const QString &code);

    Kind kind() const { return m_kind; }
    // Status expressions only; empty otherwise.
    const QString &status_code() const { return m_status_code; }
    // The expressions a status or presence change may replace: idle, sleep and the statuses.
    bool base_like() const;

    // "idle", "sleep", "status_" + the code, "typing", "meme", "interaction", "picture_receive".
    QString text() const;
    // The expression a name stands for; absent for unknown names and invalid status codes.
    static std::optional<PetExpression> from_text(const QString &text);

    bool operator==(const PetExpression &other) const = default;

private:
    Kind m_kind;
    QString m_status_code;
};

} // namespace lintor
