/*
 * Checks how copies of the program learn where the other pets stand, through a shared folder. Each
 * registry publishes its rectangle under its own key, and others() returns the rectangles of the
 * other running copies. A record is a .json file named after the key and counts only while the
 * .lock file of the same name is held. Several registries in one process stand in for several
 * copies here, each test with a temporary folder of its own.
 */
#include "app/pet_place_registry.h"

#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lintor;

class TestPetPlaceRegistry : public QObject {
    Q_OBJECT
private slots:
    void copies_see_each_other_while_they_run() {
        QTemporaryDir folder;
        PetPlaceRegistry first(folder.path(), QStringLiteral("Lintor-MVP-default"));
        first.publish(QRect(1636, 716, 260, 300));
        {
            // The inner scope stands for the second copy's run: when it closes, the destructor
            // must take that copy's record out of the first one's view.
            PetPlaceRegistry second(folder.path(), QStringLiteral("Lintor-MVP-b"));
            // One rectangle, not two: a registry leaves its own record out.
            QCOMPARE(second.others(), QList<QRect>{QRect(1636, 716, 260, 300)});
            second.publish(QRect(1364, 716, 260, 300));
            second.publish(QRect(1300, 700, 340, 390)); // replaces its own record
            QCOMPARE(first.others(), QList<QRect>{QRect(1300, 700, 340, 390)});
        }
        QCOMPARE(first.others(), QList<QRect>{});
    }

    // A crashed copy leaves its record but no live holder of its lock.
    void a_record_without_a_running_copy_is_removed() {
        QTemporaryDir folder;
        const QString record = folder.filePath(QStringLiteral("Lintor-MVP-gone.json"));
        QFile file(record);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"x\": 10, \"y\": 20, \"width\": 260, \"height\": 300}");
        file.close();
        PetPlaceRegistry registry(folder.path(), QStringLiteral("Lintor-MVP-default"));
        QCOMPARE(registry.others(), QList<QRect>{});
        // The record is not just skipped but deleted, so leftovers of crashed copies do not pile
        // up.
        QVERIFY(!QFile::exists(record));
    }

    void records_that_make_no_sense_are_left_out_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{\"x\": ");
        QTest::newRow("a list") << QByteArray("[10, 20, 260, 300]");
        QTest::newRow("missing height") << QByteArray("{\"x\": 10, \"y\": 20, \"width\": 260}");
        QTest::newRow("fraction") << QByteArray("{\"x\": 10.5, \"y\": 20, \"width\": 260, \"height\": 300}");
        QTest::newRow("text") << QByteArray("{\"x\": \"10\", \"y\": 20, \"width\": 260, \"height\": 300}");
        QTest::newRow("null") << QByteArray("{\"x\": null, \"y\": 20, \"width\": 260, \"height\": 300}");
        // Whole numbers, but a rectangle of width 0 covers nothing.
        QTest::newRow("no width") << QByteArray("{\"x\": 10, \"y\": 20, \"width\": 0, \"height\": 300}");
        // 99999999999 is beyond the 2147483647 that a QRect coordinate can hold.
        QTest::newRow("far away") << QByteArray(
            "{\"x\": 99999999999, \"y\": 20, \"width\": 260, \"height\": 300}");
        // The four numbers are the good ones from the other rows; the padding alone takes the
        // content past 4096 bytes.
        QTest::newRow("huge file")
            << QByteArray("{\"x\": 10, \"y\": 20, \"width\": 260, \"height\": 300, \"pad\": \"") +
                   QByteArray(4096, 'a') + QByteArray("\"}");
    }
    void records_that_make_no_sense_are_left_out() {
        QFETCH(QByteArray, content);
        QTemporaryDir folder;
        // A live holder of the other record's lock, as a running copy would be.
        QLockFile holder(folder.filePath(QStringLiteral("Lintor-MVP-odd.lock")));
        // Zero keeps the lock from going stale by age. It has to be held, or the record would be
        // dropped for having no running copy and its content would not be put to the test.
        holder.setStaleLockTime(0);
        QVERIFY(holder.tryLock(0));
        QFile file(folder.filePath(QStringLiteral("Lintor-MVP-odd.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        PetPlaceRegistry registry(folder.path(), QStringLiteral("Lintor-MVP-default"));
        QCOMPARE(registry.others(), QList<QRect>{});
    }

    // Only one copy runs per instance; a second object with the same key (never the program's
    // case) reads but neither writes nor removes the owner's record.
    void a_key_held_elsewhere_is_not_overwritten() {
        QTemporaryDir folder;
        PetPlaceRegistry owner(folder.path(), QStringLiteral("Lintor-MVP-a"));
        owner.publish(QRect(0, 0, 260, 300));
        {
            // The scope ends before the reader looks, so both the second object's publish and its
            // destructor have had their chance to harm the owner's record.
            PetPlaceRegistry same(folder.path(), QStringLiteral("Lintor-MVP-a"));
            same.publish(QRect(500, 500, 260, 300));
        }
        // A third key is needed to see the record, as others() leaves out the caller's own.
        // Finding 0,0 rather than 500,500 shows that the owner's record survived.
        PetPlaceRegistry reader(folder.path(), QStringLiteral("Lintor-MVP-b"));
        QCOMPARE(reader.others(), QList<QRect>{QRect(0, 0, 260, 300)});
    }
};

QTEST_GUILESS_MAIN(TestPetPlaceRegistry)
#include "tst_pet_place_registry.moc"
