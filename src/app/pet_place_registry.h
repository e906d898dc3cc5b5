#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <memory>

class QLockFile;

namespace lintor {

// Where the pets of the other copies of the program, run by the same user, stand: a copy started
// beside another (its own instance id) must not open exactly on top of it, whether or not the two
// share a data folder. Each copy keeps one small record per instance in a folder of the user's
// runtime directory, next to a lock file it holds for its whole life; a record whose lock nobody
// holds was left by a copy that ended or crashed, and is removed instead of being believed.
//
// Usage: PetPlaceRegistry places(PetPlaceRegistry::default_folder(), instance_lock_name(id));
//        const QList<QRect> taken = places.others(); ... places.publish(frame);
class PetPlaceRegistry {
public:
    // `key` names this copy's record (the single-instance lock name). When another live copy
    // already holds the key, this one only reads.
    PetPlaceRegistry(QString folder, QString key);
    // Removes this copy's record.
    ~PetPlaceRegistry();
    PetPlaceRegistry(const PetPlaceRegistry &) = delete;
    PetPlaceRegistry &operator=(const PetPlaceRegistry &) = delete;

    // The user's runtime directory (a private temporary folder where there is none).
    static QString default_folder();

    // The pet frames recorded by the other live copies. Unreadable or implausible records are
    // left out.
    QList<QRect> others() const;
    // Records this copy's pet frame, replacing the previous record whole.
    void publish(const QRect &frame);

private:
    QString path_of(const QString &key, const char *suffix) const;

    QString m_folder;
    QString m_key;
    std::unique_ptr<QLockFile> m_lock; // null when this copy does not own its key
};

} // namespace lintor
