#include "store/credential_store.h"

#include "store/file_secret_backend.h"
#include "store/keychain_secret_backend.h"
#include "store/local_store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <map>
#include <memory>

using namespace lintor;

namespace {

// A keyring under the test's control: it can refuse to answer reads, writes or both.
class FakeKeyring : public SecretBackend {
public:
    using Entries = std::map<QString, QString>;

    explicit FakeKeyring(std::shared_ptr<Entries> entries, bool refuse_reads = false,
                         bool refuse_writes = false)
        : m_entries(std::move(entries)), m_refuse_reads(refuse_reads), m_refuse_writes(refuse_writes) {}

    ReadResult read(const QString &key) override {
        if (m_refuse_reads)
            return {};
        const auto it = m_entries->find(key);
        if (it == m_entries->end())
            return {true, std::nullopt};
        return {true, it->second};
    }
    bool write(const QString &key, const QString &value) override {
        if (m_refuse_writes)
            return false;
        (*m_entries)[key] = value;
        return true;
    }
    bool remove(const QString &key) override {
        if (m_refuse_writes)
            return false;
        m_entries->erase(key);
        return true;
    }

private:
    std::shared_ptr<Entries> m_entries;
    bool m_refuse_reads;
    bool m_refuse_writes;
};

int file_mode(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

bool secret_service_running() {
    QProcess probe;
    probe.start(QStringLiteral("dbus-send"),
                {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return false;
    return probe.readAllStandardOutput().contains("boolean true");
}

} // namespace

class TestCredentialStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    int m_folders = 0;

    QString fresh_folder() {
        const QString path = m_root.filePath(QStringLiteral("data-%1").arg(++m_folders));
        QDir().mkpath(path);
        return path;
    }
    static QString secret_file(const QString &folder) { return folder + QStringLiteral("/credentials.json"); }

private slots:
    void file_backend_is_owner_only_and_round_trips() {
        const QString folder = fresh_folder();
        {
            CredentialStore credentials(folder, nullptr, CredentialStore::Backend::File);
            QVERIFY(!credentials.load_token());
            credentials.save_token("tok-一二-1");
        }
        QCOMPARE(file_mode(secret_file(folder)), 0600);
        CredentialStore reopened(folder, nullptr, CredentialStore::Backend::File);
        QCOMPARE(reopened.load_token(), std::optional<QString>("tok-一二-1"));

        // A file someone widened is narrowed again by the next write.
        QFile::setPermissions(secret_file(folder), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        reopened.save_token("tok-2");
        QCOMPARE(file_mode(secret_file(folder)), 0600);
        QCOMPARE(reopened.load_token(), std::optional<QString>("tok-2"));

        reopened.clear_token();
        QVERIFY(!reopened.load_token());
        QVERIFY(!QFile::exists(secret_file(folder)));
    }

    void unreadable_file_is_no_token_and_is_replaced() {
        const QString folder = fresh_folder();
        QFile file(secret_file(folder));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{broken");
        file.close();
        CredentialStore credentials(folder, nullptr, CredentialStore::Backend::File);
        QVERIFY(!credentials.load_token());
        credentials.save_token("tok");
        QCOMPARE(credentials.load_token(), std::optional<QString>("tok"));
    }

    void keyring_answers_decide_where_the_token_lives_data() {
        QTest::addColumn<bool>("refuse_reads");
        QTest::addColumn<bool>("refuse_writes");
        QTest::addColumn<bool>("in_keyring");
        QTest::newRow("working keyring") << false << false << true;
        QTest::newRow("keyring refuses writes") << false << true << false;
        QTest::newRow("keyring refuses everything") << true << true << false;
    }
    void keyring_answers_decide_where_the_token_lives() {
        QFETCH(bool, refuse_reads);
        QFETCH(bool, refuse_writes);
        QFETCH(bool, in_keyring);
        const QString folder = fresh_folder();
        auto entries = std::make_shared<FakeKeyring::Entries>();
        const auto make = [&] {
            return CredentialStore(folder, nullptr,
                                   std::make_unique<FakeKeyring>(entries, refuse_reads, refuse_writes));
        };
        make().save_token("session-1");
        QCOMPARE(entries->size(), in_keyring ? 1u : 0u);
        QCOMPARE(QFile::exists(secret_file(folder)), !in_keyring);
        QCOMPARE(make().load_token(), std::optional<QString>("session-1"));

        CredentialStore credentials = make();
        credentials.clear_token();
        QVERIFY(!credentials.load_token());
        QVERIFY(entries->empty());
        QVERIFY(!QFile::exists(secret_file(folder)));
    }

    void token_left_in_file_moves_into_a_keyring_that_answers_again() {
        const QString folder = fresh_folder();
        auto entries = std::make_shared<FakeKeyring::Entries>();
        CredentialStore(folder, nullptr, std::make_unique<FakeKeyring>(entries, false, true))
            .save_token("kept");
        QVERIFY(QFile::exists(secret_file(folder)));

        CredentialStore recovered(folder, nullptr, std::make_unique<FakeKeyring>(entries));
        QCOMPARE(recovered.load_token(), std::optional<QString>("kept"));
        QCOMPARE(entries->size(), 1u);
        QVERIFY(!QFile::exists(secret_file(folder)));
        QCOMPARE(recovered.load_token(), std::optional<QString>("kept"));
    }

    void legacy_setting_is_moved_and_nulled() {
        const QString folder = fresh_folder();
        LocalStore store(folder + QStringLiteral("/client.db"));
        store.set_setting("token", Json("legacy-token"));
        auto entries = std::make_shared<FakeKeyring::Entries>();
        {
            CredentialStore credentials(folder, &store, std::make_unique<FakeKeyring>(entries));
            QCOMPARE(credentials.load_token(), std::optional<QString>("legacy-token"));
        }
        QVERIFY(store.get_setting("token", Json("absent")).is_null());
        QCOMPARE(entries->size(), 1u);
        CredentialStore again(folder, &store, std::make_unique<FakeKeyring>(entries));
        QCOMPARE(again.load_token(), std::optional<QString>("legacy-token"));
    }

    void legacy_setting_is_read_only_when_nothing_is_remembered() {
        const QString folder = fresh_folder();
        LocalStore store(folder + QStringLiteral("/client.db"));
        store.set_setting("token", Json("old"));
        CredentialStore credentials(folder, &store, CredentialStore::Backend::File);
        credentials.save_token("new");
        QCOMPARE(credentials.load_token(), std::optional<QString>("new"));
        QCOMPARE(json_text(store.get_setting("token")), QStringLiteral("old"));

        // Forgetting the session also forgets a leftover that would otherwise come back.
        credentials.clear_token();
        QVERIFY(store.get_setting("token", Json("absent")).is_null());
        QVERIFY(!credentials.load_token());
    }

    void legacy_token_stays_when_it_cannot_be_moved() {
        const QString folder = fresh_folder();
        LocalStore store(folder + QStringLiteral("/client.db"));
        store.set_setting("token", Json("legacy"));
        QVERIFY(QDir().mkpath(secret_file(folder))); // a folder in the file's place: nothing can be written
        CredentialStore credentials(
            folder, &store,
            std::make_unique<FakeKeyring>(std::make_shared<FakeKeyring::Entries>(), true, true));
        QCOMPARE(credentials.load_token(), std::optional<QString>("legacy"));
        QCOMPARE(json_text(store.get_setting("token")), QStringLiteral("legacy"));
    }

    void data_folders_keep_their_own_entries() {
        const QString first = fresh_folder();
        const QString second = fresh_folder();
        QVERIFY(CredentialStore::entry_key(first) != CredentialStore::entry_key(second));
        QCOMPARE(CredentialStore::entry_key(first + "/"), CredentialStore::entry_key(first));
        QCOMPARE(CredentialStore::entry_key(second + "/../" + QFileInfo(first).fileName()),
                 CredentialStore::entry_key(first));
        QVERIFY(QRegularExpression("\\Asession-token:[0-9a-f]{16}\\z")
                    .match(CredentialStore::entry_key(first))
                    .hasMatch());

        auto entries = std::make_shared<FakeKeyring::Entries>();
        CredentialStore(first, nullptr, std::make_unique<FakeKeyring>(entries)).save_token("one");
        CredentialStore(second, nullptr, std::make_unique<FakeKeyring>(entries)).save_token("two");
        QCOMPARE(CredentialStore(first, nullptr, std::make_unique<FakeKeyring>(entries)).load_token(),
                 std::optional<QString>("one"));
        QCOMPARE(CredentialStore(second, nullptr, std::make_unique<FakeKeyring>(entries)).load_token(),
                 std::optional<QString>("two"));
    }

    // Whatever this desktop offers (a keyring, a locked or missing one, no session bus at all),
    // the platform backend keeps the session.
    void platform_backend_keeps_the_session() {
        const QString folder = fresh_folder();
        CredentialStore(folder, nullptr).save_token("anywhere");
        QCOMPARE(CredentialStore(folder, nullptr).load_token(), std::optional<QString>("anywhere"));
        CredentialStore(folder, nullptr).clear_token();
        QVERIFY(!CredentialStore(folder, nullptr).load_token());
    }

    void real_keyring_round_trip() {
        if (!secret_service_running())
            QSKIP("no Secret Service on the session bus");
        const QString folder = fresh_folder();
        CredentialStore credentials(folder, nullptr);
        credentials.save_token("real-keyring-token");
        QVERIFY2(!QFile::exists(secret_file(folder)), "the token went to the file, not the keyring");
        QCOMPARE(CredentialStore(folder, nullptr).load_token(), std::optional<QString>("real-keyring-token"));

        KeychainSecretBackend keyring(CredentialStore::SERVICE);
        const SecretBackend::ReadResult direct = keyring.read(CredentialStore::entry_key(folder));
        QVERIFY(direct.ok);
        QCOMPARE(direct.value, std::optional<QString>("real-keyring-token"));

        credentials.clear_token();
        QVERIFY(!CredentialStore(folder, nullptr).load_token());
        const SecretBackend::ReadResult gone = keyring.read(CredentialStore::entry_key(folder));
        QVERIFY(gone.ok);
        QVERIFY(!gone.value);
    }
};

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credential_store.moc"
