#include "store/file_secret_backend.h"

#include "common/atomic_file.h"
#include "common/json.h"

#include <QDir>
#include <QFile>

namespace lintor {

namespace {

// The stored object; absent when the file exists but cannot be read or holds no object.
std::optional<Json> read_entries(const QString &path) {
    QFile file(path);
    if (!file.exists())
        return Json::object();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<Json> entries = parse_json(std::string_view(file.readAll().toStdString()));
    if (!entries || !entries->is_object())
        return std::nullopt;
    return entries;
}

bool write_entries(const QString &path, const Json &entries) {
    // The session must survive a power cut, or the user is signed out by it.
    AtomicWriteOptions options;
    options.durability = AtomicWriteOptions::Durability::name;
    return write_file_atomically(path, QByteArray::fromStdString(dump_json(entries)), options).ok();
}

} // namespace

FileSecretBackend::FileSecretBackend(const QString &folder)
    : m_path(QDir(folder).filePath(QStringLiteral("credentials.json"))) {}

SecretBackend::ReadResult FileSecretBackend::read(const QString &key) {
    const std::optional<Json> entries = read_entries(m_path);
    if (!entries)
        return {};
    const Json &value = json_member(*entries, ustr(key));
    if (!value.is_string())
        return {true, std::nullopt};
    return {true, qstr(value.get<std::string>())};
}

bool FileSecretBackend::write(const QString &key, const QString &value) {
    // An unreadable file holds nothing we could keep; starting afresh keeps the session.
    Json entries = read_entries(m_path).value_or(Json::object());
    entries[ustr(key)] = ustr(value);
    return write_entries(m_path, entries);
}

bool FileSecretBackend::remove(const QString &key) {
    std::optional<Json> entries = read_entries(m_path);
    if (!entries)
        return QFile::remove(m_path);
    if (!entries->contains(ustr(key)))
        return true;
    entries->erase(ustr(key));
    if (entries->empty())
        return QFile::remove(m_path);
    return write_entries(m_path, *entries);
}

} // namespace lintor
