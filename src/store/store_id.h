#pragma once

#include "common/json.h"
#include "common/protocol.h"

#include <QString>

#include <concepts>
#include <type_traits>

namespace lintor {

// An account or conversation id as the store binds it: callers hold ids as integers, as text or
// as the JSON value the server sent, and the database keeps all of them as decimal text.
class StoreId {
public:
    StoreId(const QString &text) : m_text(text) {}
    StoreId(const char *text) : m_text(QString::fromUtf8(text)) {}
    // Any integer type (int, qint64, the JSON reader's int64_t, which is `long` on some systems).
    template <std::integral Number>
    requires(!std::is_same_v<Number, bool>) StoreId(Number number) : m_text(QString::number(number)) {}
    StoreId(const Json &value) : m_text(conversation_key(value)) {}

    const QString &text() const { return m_text; }

private:
    QString m_text;
};

} // namespace lintor
