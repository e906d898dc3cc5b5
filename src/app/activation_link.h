#pragma once

#include <QString>

#include <optional>

namespace lintor {

// Whether `payload` is an activation link ("kezu://", case-sensitive).
bool is_activation_link(const QString &payload);

// First value of `key` in the link's query, percent-decoded and trimmed; empty when missing.
// Host and path of the link are never read.
QString activation_query_value(const QString &link, const QString &key);

// The instance id an activation link names: 1 to 32 characters of A–Z, a–z, 0–9, "-", "_".
std::optional<QString> activation_instance(const QString &payload);

} // namespace lintor
