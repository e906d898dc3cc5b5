/*
 * Tests the encrypted asset cache on real files in temporary folders: the file format, the change
 * from plain to encrypted files, the clean-up of an older folder and the two kinds of key file.
 * Assets go through store_asset() and read_asset(), which work with the folder's key from
 * cache_key(); the key file classes are also called directly to reach their own rules. A key is
 * remembered for its folder, so the cases use fresh temporary folders. Besides reading content
 * back, they inspect raw bytes, modes and folder listings.
 */
#include "common/value_error.h"
#include "reactions/dev_cache_key_file.h"
#include "reactions/owner_only_key_file.h"
#include "reactions/reaction_cache.h"
#include "reactions/secure_random.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <thread>
#include <vector>

using namespace lintor;

namespace {

// Stays a void function because the Qt Test macros leave it with a plain return. A failure is
// recorded, but the calling case goes on after this call.
void write_file(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that is missing or cannot be opened reads as empty, and so does a folder, which one of
// the owner-only cases relies on.
QByteArray file_bytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The message of a ValueError thrown by `action`, or empty when it did not throw one.
template <typename Action> QString value_failure(Action action) {
    // Other exception types pass through and fail the case. Success gives an empty text too, so
    // callers compare with a full message.
    try {
        action();
    } catch (const ValueError &error) {
        return error.message();
    }
    return {};
}

// The innermost message of a nested failure chain.
QString innermost(const std::exception &error) {
    // Rethrows the cause if the exception carries one, and each call goes one layer deeper.
    // Without a cause nothing is thrown, and the text of the current exception is the answer.
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception &inner) {
        return innermost(inner);
    }
    return QString::fromUtf8(error.what());
}

// A plain legacy file name for `content`, as earlier versions named their downloads.
QString legacy_name(const QString &id, const QByteArray &content, const QString &extension) {
    // The name carries the first 16 hex digits of the content's SHA-256, which migration compares
    // with the file: "state-busy" becomes "state-busy-", 16 digits and ".gif".
    return id + QChar('-') + sha256_hex(content).left(16) + extension;
}

int mode_of(const QString &path) {
    // The mask drops the file type bits, so a regular file with mode 0100600 gives 0600. A missing
    // file gives -1, which no mode equals. A symbolic link reports the mode of its target.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

class TestReactionCache : public QObject {
    Q_OBJECT
private slots:
    void store_and_read_round_trip_with_fresh_nonces() {
        QTemporaryDir root;
        const QByteArray content = "GIF89a sticker bytes";
        // The sixteen zeros are not the digest of this content: storing does not check the name
        // against the bytes, as migration does.
        const QString first = store_asset(root.filePath("a-0000000000000000.gif"), content);
        const QString second = store_asset(root.filePath("b-0000000000000000.gif"), content);
        QCOMPARE(first, root.filePath("a-0000000000000000.gif.kezuenc"));

        const QByteArray a = file_bytes(first), b = file_bytes(second);
        // 9 bytes of signature with the version, 12 of nonce, the ciphertext, as long as the
        // content, and 16 of tag: 20 bytes of content make a file of 57.
        QCOMPARE(a.size(), 9 + 12 + content.size() + 16);
        QVERIFY(a.startsWith(QByteArrayLiteral("KEZUMEME\x01")));
        // Both files hold the same content under the same key, so the nonce has to differ;
        // repeating one under the same key would weaken the encryption.
        QVERIFY(a.mid(9, 12) != b.mid(9, 12));
        QVERIFY(!a.contains(content));
        QCOMPARE(read_asset(first), content);
        QCOMPARE(read_asset(second), content);

        // Rewriting the same asset draws a new nonce too.
        store_asset(root.filePath("a-0000000000000000.gif"), content);
        QVERIFY(file_bytes(first).mid(9, 12) != a.mid(9, 12));
        QCOMPARE(read_asset(first), content);
    }

    void store_replaces_plain_file_and_leaves_no_temporary() {
        QTemporaryDir root;
        const QString plain = root.filePath("x-0000000000000000.webp");
        write_file(plain, "RIFF....WEBP");
        store_asset(plain, "RIFF....WEBP");
        QVERIFY(!QFileInfo::exists(plain));
        // Hidden files are listed because the key file starts with a dot. The comparison is exact,
        // so a temporary file left behind by the write would fail it.
        const QStringList left = QDir(root.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList({".dev-cache-key", "x-0000000000000000.webp.kezuenc"}));
    }

    void moved_or_tampered_file_fails_authentication_data() {
        QTest::addColumn<bool>("tamper");
        QTest::newRow("moved to another name") << false;
        QTest::newRow("one ciphertext byte flipped") << true;
    }
    void moved_or_tampered_file_fails_authentication() {
        QFETCH(bool, tamper);
        QTemporaryDir root;
        const QString stored = store_asset(root.filePath("a-0123456789abcdef.gif"), "GIF89a content");
        QString target = stored;
        QByteArray bytes = file_bytes(stored);
        if (tamper) {
            // The ciphertext starts at 9 + 12 = 21, so byte 22 is its second byte. Signature,
            // nonce and length stay valid, and only the tag can reveal the change.
            bytes[22] = char(bytes[22] ^ 0x01);
        } else {
            // The bytes are intact and the folder, and so the key, is the same. The read must
            // still fail, because the file name is authenticated along with the content.
            target = root.filePath("b-0123456789abcdef.gif.kezuenc");
            QFile::remove(stored);
        }
        write_file(target, bytes);
        QCOMPARE(value_failure([&] { read_asset(target); }), QStringLiteral("表情缓存完整性校验失败"));
        QVERIFY(QFileInfo::exists(target)); // left for the next download to replace
    }

    void file_size_and_signature_limits_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        const QByteArray magic = QByteArrayLiteral("KEZUMEME\x01");
        // 9 + 27 = 36 bytes is one short of the smallest file, 9 + 12 + 0 + 16 = 37, so it is
        // refused for its format before the tag counts.
        QTest::newRow("36 bytes with signature")
            << magic + QByteArray(27, '\0') << "Invalid encrypted meme cache";
        QTest::newRow("wrong version")
            << QByteArrayLiteral("KEZUMEME\x02") + QByteArray(40, '\0') << "Invalid encrypted meme cache";
        // Ten times 6 bytes make 60, long enough for an encrypted file, so it is the missing
        // signature that gets this one refused.
        QTest::newRow("plain gif named encrypted")
            << QByteArray("GIF89a").repeated(10) << "Invalid encrypted meme cache";
        // 9 + 28 = 37 bytes pass the checks of size and signature, so this row gets as far as the
        // tag and fails with the other message.
        QTest::newRow("37 bytes with a bad tag") << magic + QByteArray(28, '\0') << "表情缓存完整性校验失败";
    }
    void file_size_and_signature_limits() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        QTemporaryDir root;
        const QString path = root.filePath("a-0123456789abcdef.gif.kezuenc");
        write_file(path, bytes);
        QCOMPARE(value_failure([&] { read_asset(path); }), failure);
    }

    void smallest_valid_file_is_empty_content() {
        QTemporaryDir root;
        const QString stored = store_asset(root.filePath("e-0123456789abcdef.gif"), QByteArray());
        // Empty content still gets a signature, a nonce and a tag. The size check must let exactly
        // this length through, or an empty asset could be stored but not read.
        QCOMPARE(QFileInfo(stored).size(), 37);
        QCOMPARE(read_asset(stored), QByteArray());
    }

    void plain_files_pass_through_without_key() {
        QTemporaryDir root;
        // A key file that would be refused proves the read never asked for the key.
        QVERIFY(QFile::link(root.filePath("elsewhere"), root.filePath(".dev-cache-key")));
        // The suffix is compared with its case: "c.KEZUENC" counts as a plain file and comes back
        // unchanged.
        for (const QString name : {"a.gif", "b.webp", "c.KEZUENC"}) {
            write_file(root.filePath(name), "plain " + name.toUtf8());
            QCOMPARE(read_asset(root.filePath(name)), "plain " + name.toUtf8());
        }
        // A missing file throws, so callers can tell it from an asset that is empty.
        QVERIFY_THROWS_EXCEPTION(CacheIoError, read_asset(root.filePath("missing.gif")));
    }

    void symlinked_key_file_is_refused_and_not_remembered() {
        QTemporaryDir root;
        QTemporaryDir other;
        write_file(other.filePath("key"), QByteArray(32, 'k'));
        // The link leads to a well-formed key of 32 bytes, so the link itself is the one reason to
        // refuse it.
        QVERIFY(QFile::link(other.filePath("key"), root.filePath(".dev-cache-key")));
        try {
            store_asset(root.filePath("a-0123456789abcdef.gif"), "x");
            QFAIL("a symbolic link was accepted as key file");
        } catch (const ValueError &error) {
            // The outer message is the general one shown for key trouble; the actual cause travels
            // as a nested exception.
            QCOMPARE(error.message(), QStringLiteral("无法访问本机表情缓存密钥"));
            QCOMPARE(innermost(error), QStringLiteral("Unsafe development cache key"));
        }
        // The file behind the link must be neither truncated nor overwritten by the attempt.
        QCOMPARE(file_bytes(other.filePath("key")), QByteArray(32, 'k'));

        // The failure was not cached: once the link is gone a key is made.
        QVERIFY(QFile::remove(root.filePath(".dev-cache-key")));
        QCOMPARE(cache_key(root.path()).size(), 32);
    }

    // A key file of the wrong length (a crash while it was written, in earlier versions) is
    // replaced by a new key: the cache it protected is lost, the cache itself keeps working.
    void development_key_file_rules_data() {
        QTest::addColumn<int>("existing_bytes"); // -1: no key file yet
        QTest::addColumn<bool>("kept");
        QTest::newRow("created") << -1 << false;
        QTest::newRow("existing 32 bytes") << 32 << true;
        QTest::newRow("31 bytes") << 31 << false;
        QTest::newRow("33 bytes") << 33 << false;
        QTest::newRow("empty") << 0 << false;
    }
    void development_key_file_rules() {
        QFETCH(int, existing_bytes);
        QFETCH(bool, kept);
        QTemporaryDir parent;
        // None of these folders exists in the "created" row, so cache_key() has to make the whole
        // path before it can write the key.
        const QString root = parent.filePath("not/yet/there");
        const QString key_file = QDir(root).filePath(".dev-cache-key");
        if (existing_bytes >= 0) {
            QVERIFY(QDir().mkpath(root));
            write_file(key_file, QByteArray(existing_bytes, 'k'));
            // Set explicitly, since the mode of a new file depends on the umask. The check for
            // 0600 below then proves that a kept key file is tightened as well.
            QVERIFY(::chmod(QFile::encodeName(key_file).constData(), 0644) == 0);
        }
        const QByteArray key = cache_key(root);
        QCOMPARE(key.size(), 32);
        QCOMPARE(file_bytes(key_file), key);
        // Existing files are filled with 'k', so a result of 32 times 'k' means the old key was
        // adopted; the files of 31 and 33 bytes must give a different key.
        QCOMPARE(key == QByteArray(32, 'k'), kept);
        QCOMPARE(mode_of(key_file), 0600);
        QCOMPARE(QDir(root).entryList({".dev-cache-key.*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    void development_key_file_racers_adopt_one_key() {
        QTemporaryDir parent;
        const QString root = parent.filePath("cache");
        QVERIFY(QDir().mkpath(root));
        // Sized before the threads start and not resized afterwards, so each thread can write its
        // own element without a lock.
        std::vector<QByteArray> keys(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < keys.size(); ++i)
            threads.emplace_back([&, i] {
                // An exception leaving a thread function would end the whole program. A thread
                // that fails leaves its key empty, which then differs from a key file written by
                // another.
                try {
                    keys[i] = DevCacheKeyFile().load_or_create(root, root);
                } catch (const std::exception &) {
                }
            });
        for (auto &thread : threads)
            thread.join();
        // Comparing with the file is stricter than comparing the keys with each other: a thread
        // must not return a key that another one then replaced on disk.
        for (const QByteArray &key : keys)
            QCOMPARE(key, file_bytes(QDir(root).filePath(".dev-cache-key")));
    }

    void one_key_per_folder_whatever_its_spelling() {
        QTemporaryDir parent;
        QVERIFY(QDir().mkpath(parent.filePath("real")));
        QVERIFY(QFile::link(parent.filePath("real"), parent.filePath("alias")));
        QTemporaryDir other;
        const QByteArray key = cache_key(parent.filePath("real"));
        QCOMPARE(cache_key(parent.filePath("alias")), key);
        // The link and the path with ".." lead to the same folder, so keys must be kept by
        // resolved path; kept by spelling, one folder could end up with several keys.
        QCOMPARE(cache_key(parent.filePath("real/../real/")), key);
        QVERIFY(cache_key(other.path()) != key);

        // A file written through one spelling reads through the other.
        const QString stored = store_asset(parent.filePath("alias/a-0123456789abcdef.gif"), "shared");
        // Works because neither the key nor the name bound into the file depends on how the folder
        // was spelled.
        QCOMPARE(read_asset(parent.filePath("real/") + QFileInfo(stored).fileName()), QByteArray("shared"));
    }

    void racing_first_uses_create_one_key() {
        QTemporaryDir root;
        std::vector<QByteArray> keys(8);
        std::vector<std::thread> threads;
        // This race goes through cache_key(), which remembers keys, and not through the key file
        // class. Nothing catches exceptions here, so a thread that throws ends the test program.
        for (size_t i = 0; i < keys.size(); ++i)
            threads.emplace_back([&, i] { keys[i] = cache_key(root.path()); });
        for (auto &thread : threads)
            thread.join();
        for (const QByteArray &key : keys)
            QCOMPARE(key, keys.front());
    }

    void migration_encrypts_only_files_that_keep_their_promise() {
        QTemporaryDir root;
        const QByteArray good = "GIF89a legacy good";
        const QString good_name = legacy_name("state-busy", good, ".gif");
        // The name has the legacy shape, but its digits are not the digest of "RIFF other". Such a
        // file may be damaged, so it stays as it is.
        const QString wrong_hash = "mismatch-0123456789abcdef.webp";
        const QString not_legacy = "notes.txt";
        // The digest has to be in lower case, so this name does not count as legacy.
        const QString upper_hex = "shout-0123456789ABCDEF.gif";
        write_file(root.filePath(good_name), good);
        write_file(root.filePath(wrong_hash), "RIFF other");
        write_file(root.filePath(not_legacy), "text");
        write_file(root.filePath(upper_hex), "GIF89a");
        const QByteArray linked = "GIF89a linked";
        QTemporaryDir outside;
        write_file(outside.filePath("target.gif"), linked);
        // The digest does match the content of the target, so the file is passed over for being a
        // link and not for its name.
        const QString link_name = legacy_name("link", linked, ".gif");
        QVERIFY(QFile::link(outside.filePath("target.gif"), root.filePath(link_name)));

        // One of the five entries qualifies; the link and the three others must not be counted.
        QCOMPARE(migrate_cache(root.path()), 1);
        QVERIFY(!QFileInfo::exists(root.filePath(good_name)));
        QCOMPARE(read_asset(root.filePath(good_name + ".kezuenc")), good);
        for (const QString &untouched : {wrong_hash, not_legacy, upper_hex})
            QVERIFY2(QFileInfo::exists(root.filePath(untouched)), qPrintable(untouched));
        QVERIFY(QFileInfo(root.filePath(link_name)).isSymLink());
        QCOMPARE(file_bytes(outside.filePath("target.gif")), linked);

        // A second run finds nothing left to do; a missing root is no failure.
        QCOMPARE(migrate_cache(root.path()), 0);
        QCOMPARE(migrate_cache(root.filePath("absent")), 0);
    }

    void legacy_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("legacy");
        QTest::newRow("reaction gif") << "1088-0123456789abcdef.gif" << true;
        // The id may contain hyphens itself, so the digest is what follows the last one: here the
        // id is "state-brown_idle".
        QTest::newRow("state webp") << "state-brown_idle-0123456789abcdef.webp" << true;
        QTest::newRow("encrypted") << "1088-0123456789abcdef.gif.kezuenc" << false;
        // 15 digits, one fewer than the 16 required.
        QTest::newRow("short digest") << "1088-0123456789abcde.gif" << false;
        QTest::newRow("png") << "1088-0123456789abcdef.png" << false;
        QTest::newRow("dot in id") << "a.b-0123456789abcdef.gif" << false;
    }
    void legacy_names() {
        QFETCH(QString, name);
        QFETCH(bool, legacy);
        QCOMPARE(is_legacy_cache_name(name), legacy);
    }

    void previous_macos_folder_is_cleaned_of_its_encrypted_files() {
        QTemporaryDir parent;
        // The older folder is found as a sibling of the root, and only when the root bears the
        // current name, so both are made side by side in one parent.
        const QString root = parent.filePath(MACOS_CACHE_DIRECTORY);
        const QString old = parent.filePath("meme-cache");
        QVERIFY(QDir().mkpath(root) && QDir().mkpath(old));
        const QString signed_name = "a-0123456789abcdef.gif.kezuenc";
        const QString unsigned_name = "b-0123456789abcdef.gif.kezuenc";
        const QString plain_name = "c-0123456789abcdef.gif";
        // The signature decides, not the suffix: this file starts with it and is deleted, while
        // the next one has the same suffix and 40 other bytes and must survive.
        write_file(QDir(old).filePath(signed_name), QByteArrayLiteral("KEZUMEME\x01") + QByteArray(30, 'x'));
        write_file(QDir(old).filePath(unsigned_name), QByteArray(40, 'x'));
        write_file(QDir(old).filePath(plain_name), "GIF89a");

        QCOMPARE(clean_legacy_macos_cache(root), 1);
        QVERIFY(!QFileInfo::exists(QDir(old).filePath(signed_name)));
        QVERIFY(QFileInfo::exists(QDir(old).filePath(unsigned_name)));
        QVERIFY(QFileInfo::exists(QDir(old).filePath(plain_name)));
        // Only a root of the current macOS name has a previous folder.
        QCOMPARE(clean_legacy_macos_cache(old), 0);
    }

    void owner_only_key_file_creates_a_protected_key() {
        QTemporaryDir parent;
        const QString root = parent.filePath("cache");
        const QByteArray key = OwnerOnlyKeyFile().load_or_create(root, root);
        QCOMPARE(key.size(), 32);
        // The folder did not exist before the call, so the class created it, and with access for
        // the owner alone.
        QCOMPARE(mode_of(root), 0700);
        const QString key_file = QDir(root).filePath(".local-cache-key");
        QCOMPARE(mode_of(key_file), 0600);
        QCOMPARE(file_bytes(key_file), key);
        QCOMPARE(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList{".local-cache-key"});

        // A loosened mode is tightened again on the next first use.
        QVERIFY(::chmod(QFile::encodeName(key_file).constData(), 0644) == 0);
        // The same key must come back: a loose mode is corrected in place, since a new key would
        // make the existing files unreadable.
        QCOMPARE(OwnerOnlyKeyFile().load_or_create(root, root), key);
        QCOMPARE(mode_of(key_file), 0600);
    }

    // Unlike the development key file, which is replaced when its length is wrong, this one is
    // left alone and the call fails. Each row names a setup and the exact message it must cause.
    void owner_only_key_file_refuses_and_never_rotates_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("failure");
        QTest::newRow("31 bytes") << "31"
                                  << "Invalid macOS cache key; refusing to rotate";
        QTest::newRow("33 bytes") << "33"
                                  << "Invalid macOS cache key; refusing to rotate";
        QTest::newRow("key is a link") << "link"
                                       << "Unsafe macOS cache key";
        QTest::newRow("key is a folder") << "folder"
                                         << "Unsafe macOS cache key";
        QTest::newRow("root is a link") << "root-link"
                                        << "Unsafe macOS cache directory";
    }
    void owner_only_key_file_refuses_and_never_rotates() {
        QFETCH(QString, setup);
        QFETCH(QString, failure);
        QTemporaryDir parent;
        QString root = parent.filePath("cache");
        QVERIFY(QDir().mkpath(root));
        const QString key_file = QDir(root).filePath(".local-cache-key");
        // The setup text is also the number of bytes to write, one below and one above the valid
        // 32.
        if (setup == "31" || setup == "33") {
            write_file(key_file, QByteArray(setup.toInt(), 'k'));
        } else if (setup == "link") {
            write_file(parent.filePath("elsewhere"), QByteArray(32, 'k'));
            QVERIFY(QFile::link(parent.filePath("elsewhere"), key_file));
        } else if (setup == "folder") {
            QVERIFY(QDir().mkpath(key_file));
        } else {
            // The root becomes a link to the real folder, while key_file still names the path
            // inside that folder. No key exists there, so the checks below prove that none was
            // made through the link.
            QVERIFY(QFile::link(root, parent.filePath("linked")));
            root = parent.filePath("linked");
        }
        // Empty in the rows without a readable key file; the comparison after the call then shows
        // that no key was written there.
        const QByteArray before = file_bytes(key_file);
        try {
            OwnerOnlyKeyFile().load_or_create(root, root);
            QFAIL("an unusable key file was accepted");
        } catch (const std::exception &error) {
            QCOMPARE(QString::fromUtf8(error.what()), failure);
        }
        QCOMPARE(file_bytes(key_file), before);
        // Looks in the real folder even when root is the link, so a temporary file written through
        // the link would be found too.
        const QStringList temporaries =
            QDir(parent.filePath("cache")).entryList({".local-cache-key.*.tmp"}, QDir::Files | QDir::Hidden);
        QVERIFY(temporaries.isEmpty());
    }

    void owner_only_key_file_racers_adopt_one_key() {
        QTemporaryDir parent;
        // Not created beforehand, unlike in the race for the development key, so the threads also
        // compete to make the folder and must cope when another one was first.
        const QString root = parent.filePath("cache");
        std::vector<QByteArray> keys(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < keys.size(); ++i)
            threads.emplace_back([&, i] {
                try {
                    keys[i] = OwnerOnlyKeyFile().load_or_create(root, root);
                } catch (const std::exception &) {
                }
            });
        for (auto &thread : threads)
            thread.join();
        for (const QByteArray &key : keys)
            QCOMPARE(key, file_bytes(QDir(root).filePath(".local-cache-key")));
    }
};

QTEST_GUILESS_MAIN(TestReactionCache)
#include "tst_reaction_cache.moc"
