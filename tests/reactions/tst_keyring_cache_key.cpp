/*
 * Checks where the key of a cache folder ends up: in the keyring when that works, otherwise in a
 * key file inside the folder. Each case builds a Fixture around a fake keyring, may seed its entry
 * or the key file, calls start() and mostly waits in settle() for the ready signal. It then
 * compares what cache_key() returns with what was stored. The fake's state is shared with the
 * test, which can seed and read entries without going through the keyring interface.
 */
#include "reactions/keyring_cache_key.h"

#include "common/value_error.h"
#include "fake_keyring.h"
#include "reactions/reaction_cache.h"
#include "store/patient_keyring.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lintor;
using test::FakeKeyring;
using Mode = FakeKeyring::Mode;
using namespace std::chrono_literals;

namespace {

QByteArray file_bytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// One cache root with its keyring; every case gets a fresh root, since keys stay for the process.
struct Fixture {
    // The order of the members matters: root needs dir, cache_key is built from keyring and root,
    // and the spy connects to cache_key. Destruction runs backwards, so cache_key is gone before
    // the keyring and the folder.
    QTemporaryDir dir;
    QString root = dir.filePath("meme-cache");
    std::shared_ptr<FakeKeyring::State> state;
    PatientKeyring keyring;
    KeyringCacheKey cache_key;
    QSignalSpy ready{&cache_key, &KeyringCacheKey::ready};

    explicit Fixture(std::shared_ptr<FakeKeyring::State> fake)
        : state(fake), keyring(std::make_unique<FakeKeyring>(fake), 100ms), cache_key(keyring, root) {
        QDir().mkpath(root);
    }
    QString key_file() const { return QDir(root).filePath(".dev-cache-key"); }
    QString entry() const { return cache_key_entry(root); }
    // True when the cache settled with its key in the keyring.
    bool settle() {
        // The wait counts signals that arrive after it begins, so call this right after start().
        // Five seconds without a signal also give false, which is why cases expecting false go on
        // to check the key file.
        if (!ready.wait(5000))
            return false;
        return ready.first().first().toBool();
    }
};

} // namespace

class TestKeyringCacheKey : public QObject {
    Q_OBJECT
private slots:
    void new_key_lives_in_the_keyring_not_beside_the_files() {
        Fixture fixture(FakeKeyring::state());
        fixture.cache_key.start();
        QVERIFY(fixture.settle());
        // The entry holds the key as base64 text. at() throws when there is no entry, so a key
        // that never reached the keyring fails the case here.
        const QByteArray key = QByteArray::fromBase64(fixture.state->entries.at(fixture.entry()).toLatin1());
        QCOMPARE(key.size(), 32);
        QCOMPARE(cache_key(fixture.root), key);
        const QString stored = store_asset(QDir(fixture.root).filePath("a-0123456789abcdef.gif"), "GIF89a");
        QCOMPARE(read_asset(stored), QByteArray("GIF89a"));
        QVERIFY(!QFile::exists(fixture.key_file()));
    }

    void key_file_moves_into_the_keyring_and_the_cache_stays_readable() {
        Fixture fixture(FakeKeyring::state());
        const QByteArray old_key(32, 'k');
        // 32 bytes is a valid key length, so this file must be taken over unchanged; a fresh key
        // would make files encrypted under the old one unreadable.
        write_file(fixture.key_file(), old_key);
        fixture.cache_key.start();
        QVERIFY(fixture.settle());
        QCOMPARE(QByteArray::fromBase64(fixture.state->entries.at(fixture.entry()).toLatin1()), old_key);
        QVERIFY(!QFile::exists(fixture.key_file()));
        QCOMPARE(cache_key(fixture.root), old_key);
    }

    void key_in_keyring_wins_and_a_leftover_file_goes() {
        Fixture fixture(FakeKeyring::state());
        // The two sources hold different keys, 'q' in the keyring and 'f' in the file, so the
        // result shows which one was used.
        const QByteArray kept(32, 'q');
        fixture.state->entries[fixture.entry()] = QString::fromLatin1(kept.toBase64());
        write_file(fixture.key_file(), QByteArray(32, 'f'));
        fixture.cache_key.start();
        QVERIFY(fixture.settle());
        QCOMPARE(cache_key(fixture.root), kept);
        QVERIFY(!QFile::exists(fixture.key_file()));
        QCOMPARE(fixture.state->writes_asked, 0);
    }

    void keyring_entry_that_is_no_key_is_replaced_data() {
        QTest::addColumn<QString>("entry");
        // Qt's default base64 decoding skips foreign characters: it would read this text as the 7
        // letters "notakey" and give 5 bytes, so the length still tells that it is no key.
        QTest::newRow("not base64") << "not a key!";
        QTest::newRow("31 bytes") << QString::fromLatin1(QByteArray(31, 'x').toBase64());
        QTest::newRow("empty") << "";
    }
    void keyring_entry_that_is_no_key_is_replaced() {
        QFETCH(QString, entry);
        Fixture fixture(FakeKeyring::state());
        fixture.state->entries[fixture.entry()] = entry;
        fixture.cache_key.start();
        QVERIFY(fixture.settle());
        const QByteArray key = QByteArray::fromBase64(fixture.state->entries.at(fixture.entry()).toLatin1());
        QCOMPARE(key.size(), 32);
        QCOMPARE(cache_key(fixture.root), key);
    }

    // Where no keyring answers, the development key file keeps the cache working, and one that a
    // crash left short is replaced rather than disabling the cache for good.
    void without_keyring_the_file_keeps_the_cache_data() {
        QTest::addColumn<Mode>("reads");
        QTest::addColumn<Mode>("changes");
        QTest::addColumn<int>("existing_bytes"); // -1: no key file yet
        QTest::newRow("keyring refuses") << Mode::Refuses << Mode::Refuses << -1;
        // Reads are answered here, but a new key cannot be saved, so the refused write alone must
        // be enough to fall back to the file.
        QTest::newRow("keyring refuses writes") << Mode::Answers << Mode::Refuses << -1;
        QTest::newRow("keyring never answers") << Mode::Silent << Mode::Silent << -1;
        QTest::newRow("short key file, keyring refuses") << Mode::Refuses << Mode::Refuses << 7;
        QTest::newRow("empty key file, keyring silent") << Mode::Silent << Mode::Silent << 0;
    }
    void without_keyring_the_file_keeps_the_cache() {
        QFETCH(Mode, reads);
        QFETCH(Mode, changes);
        QFETCH(int, existing_bytes);
        Fixture fixture(FakeKeyring::state(reads, changes));
        // Zero is a case of its own, an existing but empty file, hence the comparison with >= 0;
        // -1 leaves the folder without a key file.
        if (existing_bytes >= 0)
            write_file(fixture.key_file(), QByteArray(existing_bytes, 'k'));
        fixture.cache_key.start();
        QVERIFY(!fixture.settle());
        const QByteArray key = cache_key(fixture.root);
        QCOMPARE(key.size(), 32);
        QCOMPARE(file_bytes(fixture.key_file()), key);
        const QString stored = store_asset(QDir(fixture.root).filePath("a-0123456789abcdef.gif"), "GIF89a");
        QCOMPARE(read_asset(stored), QByteArray("GIF89a"));
    }

    // Until the keyring answers the cache is simply not there: nothing waits for it.
    void cache_is_unavailable_until_the_keyring_answers() {
        auto state = FakeKeyring::state(Mode::Late, Mode::Answers);
        // 300 ms is three times the fixture's patience of 100 ms: the read is still open when
        // cache_key() is first called, and is given up before its answer comes.
        state->late_ms = 300;
        Fixture fixture(state);
        fixture.cache_key.start();
        try {
            cache_key(fixture.root);
            QFAIL("a key was there before the keyring answered");
        } catch (const ValueError &error) {
            QCOMPARE(error.message(), QStringLiteral("无法访问本机表情缓存密钥"));
        }
        QVERIFY(!QFile::exists(fixture.key_file())); // and no file key was made meanwhile
        QVERIFY(!fixture.settle()); // the patience ran out first: the file serves this session
        QCOMPARE(cache_key(fixture.root).size(), 32);
    }
};

QTEST_GUILESS_MAIN(TestKeyringCacheKey)
#include "tst_keyring_cache_key.moc"
