/*
 * Shares pet positions between running copies through one JSON record and one lock file per key in
 * a common folder. The constructor tries once to take the lock of its own key, and a non-null
 * m_lock afterwards means this copy may write and delete that record. others() tries the locks of
 * the other keys: one it can take marks a leftover record, one that is held marks a live record
 * worth reading.
 */
#include "app/pet_place_registry.h"

#include "common/atomic_file.h"
#include "common/private_folder.h"

#include "common/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace lintor {
namespace {

// Limits for records read back. They keep each number well inside an int, and even the largest x
// plus width, 1010000, cannot overflow the rectangle's edges.
constexpr qint64 MAX_RECORD_BYTES = 1024;
constexpr qint64 MAX_COORDINATE = 1000000;
constexpr qint64 MAX_EXTENT = 10000;

std::optional<QRect> read_record(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_RECORD_BYTES)
        return std::nullopt;
    // The read is capped as well, in case the file grew after its size was checked.
    const QByteArray bytes = file.read(MAX_RECORD_BYTES);
    const std::optional<Json> record = parse_json(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!record || !record->is_object())
        return std::nullopt;
    const auto number = [&](const char *key, qint64 low, qint64 high) -> std::optional<int> {
        const Json &value = json_member(*record, key);
        // Only whole numbers pass: a value such as 1.5 or "10" rejects the whole record, as does
        // one out of range.
        if (!value.is_number_integer())
            return std::nullopt;
        const std::optional<qint64> n = json_integer(value);
        if (!n || *n < low || *n > high)
            return std::nullopt;
        return int(*n);
    };
    const auto x = number("x", -MAX_COORDINATE, MAX_COORDINATE);
    const auto y = number("y", -MAX_COORDINATE, MAX_COORDINATE);
    const auto width = number("width", 1, MAX_EXTENT);
    const auto height = number("height", 1, MAX_EXTENT);
    if (!x || !y || !width || !height)
        return std::nullopt;
    return QRect(*x, *y, *width, *height);
}

// Age never makes a lock stale here: a copy may run for weeks. Only a holder that is gone does.
std::unique_ptr<QLockFile> lock_file(const QString &path) {
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0);
    return lock;
}

} // namespace

PetPlaceRegistry::PetPlaceRegistry(QString folder, QString key)
    : m_folder(std::move(folder)), m_key(std::move(key)) {
    if (!QDir().mkpath(m_folder))
        return;
    m_lock = lock_file(path_of(m_key, ".lock"));
    // Does not wait: a held key leaves m_lock null, and publish() and the destructor then do
    // nothing.
    if (!m_lock->tryLock(0))
        m_lock.reset();
}

PetPlaceRegistry::~PetPlaceRegistry() {
    if (!m_lock)
        return;
    // Removed while the lock is still held. After unlocking, another copy could take the key and
    // publish, and this would delete its record.
    QFile::remove(path_of(m_key, ".json"));
    m_lock->unlock();
}

QString PetPlaceRegistry::default_folder() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QString root = QDir::tempPath(); // per user on these systems
#else
    // Another user must not plant places (or a lock) that move or stop this user's pets.
    QString root = private_runtime_folder();
    if (root.isEmpty())
        root = QDir::tempPath();
#endif
    return root + QStringLiteral("/Lintor-pets");
}

QString PetPlaceRegistry::path_of(const QString &key, const char *suffix) const {
    return m_folder + QChar('/') + key + QLatin1String(suffix);
}

QList<QRect> PetPlaceRegistry::others() const {
    QList<QRect> frames;
    const QStringList names = QDir(m_folder).entryList({QStringLiteral("*.json")}, QDir::Files);
    for (const QString &name : names) {
        const QString key = name.chopped(int(qstrlen(".json")));
        if (key == m_key)
            continue;
        const std::unique_ptr<QLockFile> probe = lock_file(path_of(key, ".lock"));
        // Getting the lock proves the record has no owner; holding it during the removal keeps a
        // starting copy from publishing in between.
        if (probe->tryLock(0)) {
            QFile::remove(path_of(key, ".json"));
            probe->unlock();
            continue;
        }
        // Other errors, such as missing permission, do not show that a holder lives, so the record
        // is neither returned nor removed.
        if (probe->error() != QLockFile::LockFailedError)
            continue;
        if (const std::optional<QRect> frame = read_record(path_of(key, ".json")))
            frames << *frame;
    }
    return frames;
}

void PetPlaceRegistry::publish(const QRect &frame) {
    if (!m_lock)
        return;
    const Json record{
        {"x", frame.x()}, {"y", frame.y()}, {"width", frame.width()}, {"height", frame.height()}};
    // A record of this run, written on the GUI thread: nothing to flush to disk for a power cut.
    AtomicWriteOptions options;
    options.durability = AtomicWriteOptions::Durability::none;
    write_file_atomically(path_of(m_key, ".json"), QByteArray::fromStdString(dump_json(record)), options);
}

} // namespace lintor
