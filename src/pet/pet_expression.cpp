/*
 * Converts a pet expression to its text name and back. Both directions share STATUS_PREFIX and the
 * NAMES table, so a fixed kind reads back as itself, while a status is handled apart because its
 * text carries a code.
 */
#include "pet/pet_expression.h"

#include "common/vocabulary.h"

namespace lintor {

namespace {

const QString STATUS_PREFIX = QStringLiteral("status_");

struct Name {
    PetExpression::Kind kind;
    const char *text;
};

// Every kind but status, which carries its code.
constexpr Name NAMES[] = {
    {PetExpression::Kind::idle, "idle"},
    {PetExpression::Kind::sleep, "sleep"},
    {PetExpression::Kind::typing, "typing"},
    {PetExpression::Kind::reaction, "meme"},
    {PetExpression::Kind::interaction, "interaction"},
    {PetExpression::Kind::picture_receive, "picture_receive"},
};

} // namespace

PetExpression PetExpression::status(const QString &code) {
    PetExpression expression(Kind::status);
    expression.m_status_code = code;
    return expression;
}

bool PetExpression::base_like() const {
    return m_kind == Kind::idle || m_kind == Kind::sleep || m_kind == Kind::status;
}

QString PetExpression::text() const {
    if (m_kind == Kind::status)
        return STATUS_PREFIX + m_status_code;
    for (const Name &name : NAMES) {
        if (name.kind == m_kind)
            return QString::fromLatin1(name.text);
    }
    // Reached only by a kind without a row in NAMES; it would read as "idle", so a new kind needs
    // its own row.
    return QString::fromLatin1(NAMES[0].text);
}

std::optional<PetExpression> PetExpression::from_text(const QString &text) {
    if (text.startsWith(STATUS_PREFIX)) {
        const QString rest = text.mid(STATUS_PREFIX.size());
        const std::optional<QString> code = normalize_status(rest);
        // A code that normalising would change is refused, not corrected, so text() of an accepted
        // status gives back exactly the input.
        if (!code || *code != rest)
            return std::nullopt;
        return status(*code);
    }
    for (const Name &name : NAMES) {
        if (text == QLatin1String(name.text))
            return PetExpression(name.kind);
    }
    return std::nullopt;
}

} // namespace lintor
