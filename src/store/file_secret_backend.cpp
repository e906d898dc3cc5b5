#include "store/file_secret_backend.h"

#include "common/json.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace lintor {

namespace {

constexpr QFileDevice::Permissions OWNER_ONLY = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Narrow the temporary file before the secret goes in; the rename keeps these permissions.
    if (!file.setPermissions(OWNER_ONLY))
        return false;
    const QByteArray bytes = QByteArray::fromStdString(dump_json(entries));
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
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
