#pragma once

#include <QByteArray>
#include <QString>

namespace lintor {

// Bytes from the operating system's secure random source (through OpenSSL). Throws
// std::runtime_error when the source fails, which only happens on a broken system.
QByteArray secure_random_bytes(int count);

// `count` lower-case hexadecimal characters of secure randomness, for unguessable file names.
QString secure_random_hex(int count);

// Lower-case hexadecimal SHA-256 of `data`.
QString sha256_hex(const QByteArray &data);

} // namespace lintor
