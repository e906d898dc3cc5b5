/*
 * Drives CredentialStore on temporary data folders and checks where a session token ends up: in
 * credentials.json inside the folder, or in a keyring entry whose key is derived from the folder.
 * A FakeKeyring, whose reads and changes can answer, refuse, come late or stay silent, stands
 * behind a PatientKeyring that limits the waiting. Its shared state outlives the stores, so a test
 * can destroy one store, change how the keyring behaves and open another on the same folder.
 * Answers come back through the Qt event loop, so load() and settle() spin it, and a keyring save
 * has to settle before its final place can be checked. The last two tests use the platform's own
 * backend instead of the fake.
 */
#include "store/credential_store.h"

#include "desktop_requirement.h"
#include "fake_keyring.h"
#include "store/file_secret_backend.h"
#include "store/keychain_secret_backend.h"
#include "store/local_store.h"
#include "store/patient_keyring.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace lintor;
using test::FakeKeyring;
using Mode = FakeKeyring::Mode;
using namespace std::chrono_literals;

namespace {

// The late answers below are chosen around this limit: 30 ms falls inside it and counts as an
// answer, 600 ms falls well outside it.
constexpr auto PATIENCE = 100ms;

// Returns -1 when stat fails, so a missing file fails a comparison with 0600 instead of passing by
// accident. The mask drops the file type bits and keeps the nine permission bits.
int file_mode(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// Asks the bus daemon whether the secrets name has an owner at this moment. A missing dbus-send,
// an unreachable bus, a non-zero exit or ten seconds without an end all count as "not running".
bool secret_service_running() {
    QProcess probe;
    probe.start(QStringLiteral("dbus-send"),
                {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return false;
    return probe.readAllStandardOutput().contains("boolean true");
}

// Each call wraps the same state in a new PatientKeyring. Stored entries therefore carry over from
// one store to the next, while the new wrapper starts without having waited for anything.
std::shared_ptr<PatientKeyring> patient(const std::shared_ptr<FakeKeyring::State> &state) {
    return std::make_shared<PatientKeyring>(std::make_unique<FakeKeyring>(state), PATIENCE);
}

// What load_token answered within `timeout_ms`; absent when it did not answer.
std::optional<std::optional<QString>> load(CredentialStore &credentials, int timeout_ms = 5000) {
    // The outer optional says whether the callback ran, the inner one whether there was a token.
    // Keeping both apart lets a test tell "no token remembered" from "no answer yet".
    std::optional<std::optional<QString>> answer;
    credentials.load_token([&](const std::optional<QString> &token) { answer = token; });
    (void)QTest::qWaitFor([&] { return answer.has_value(); }, timeout_ms);
    return answer;
}

// An engaged outer optional around an empty inner one: the load did answer, and the answer was
// that no token is remembered.
const std::optional<std::optional<QString>> NOTHING = std::optional<QString>();
std::optional<std::optional<QString>> remembered(const QString &token) {
    return std::optional<QString>(token);
}

// Spins the event loop until the store has no keyring request pending, and returns false after
// five seconds, so callers wrap it in QVERIFY.
bool settle(CredentialStore &credentials) {
    return QTest::qWaitFor([&] { return !credentials.busy(); }, 5000);
}

} // namespace

// Qt Test calls the private slots in the order they are declared; a slot with a matching _data
// slot runs once per table row. Tests share only the temporary root and the folder counter.
class TestCredentialStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    int m_folders = 0;

    // Counts up before use, giving data-1, data-2 and so on, so no test finds a token left by an
    // earlier one. The folder exists on disk when its path is returned.
    QString fresh_folder() {
        const QString path = m_root.filePath(QStringLiteral("data-%1").arg(++m_folders));
        QDir().mkpath(path);
        return path;
    }
    // Has to name the very file the file backend writes, or the checks that the file is absent
    // would pass without proving anything.
    static QString secret_file(const QString &folder) { return folder + QStringLiteral("/credentials.json"); }

private slots:
    // Goes through the life of a file token: absent, saved, read by a second store, overwritten,
    // cleared. The first store is destroyed before the second opens, so the value can only have
    // come from disk.
    void file_backend_is_owner_only_and_round_trips() {
        const QString folder = fresh_folder();
        {
            CredentialStore credentials(folder, nullptr, CredentialStore::Backend::File);
            QCOMPARE(load(credentials), NOTHING);
            credentials.save_token("tok-一二-1");
            QVERIFY(!credentials.busy()); // a file answers at once
        }
        QCOMPARE(file_mode(secret_file(folder)), 0600);
        CredentialStore reopened(folder, nullptr, CredentialStore::Backend::File);
        QCOMPARE(load(reopened), remembered("tok-一二-1"));

        // A file someone widened is narrowed again by the next write.
        QFile::setPermissions(secret_file(folder), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        // The file is at 0604 here, so a write that merely kept the existing mode would fail the
        // next check.
        reopened.save_token("tok-2");
        QCOMPARE(file_mode(secret_file(folder)), 0600);
        QCOMPARE(load(reopened), remembered("tok-2"));

        // Clearing removes the file itself rather than leaving an empty one behind.
        reopened.clear_token();
        QCOMPARE(load(reopened), NOTHING);
        QVERIFY(!QFile::exists(secret_file(folder)));
    }

    // Even a file backend, which has its answer at once, must not run the callback inside
    // load_token. Callers can finish their own set-up after the call before the answer arrives.
    void load_answers_after_returning() {
        CredentialStore credentials(fresh_folder(), nullptr, CredentialStore::Backend::File);
        credentials.save_token("tok");
        bool answered = false;
        credentials.load_token([&](const std::optional<QString> &) { answered = true; });
        // No event loop has run since the call, so a true value here would mean a synchronous
        // callback. The QTRY_VERIFY below spins the loop and lets the answer through.
        QVERIFY(!answered);
        QTRY_VERIFY(answered);
    }

    // Broken JSON has to count as "nothing remembered" rather than as an error, and must not stop
    // the next save from writing a good file over it.
    void unreadable_file_is_no_token_and_is_replaced() {
        const QString folder = fresh_folder();
        QFile file(secret_file(folder));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{broken");
        file.close();
        CredentialStore credentials(folder, nullptr, CredentialStore::Backend::File);
        QCOMPARE(load(credentials), NOTHING);
        credentials.save_token("tok");
        QCOMPARE(load(credentials), remembered("tok"));
    }

    // Reads and changes are set separately because a keyring can hand out entries and still refuse
    // new ones. The last column says where the token must be found once the save has settled.
    void keyring_answers_decide_where_the_token_lives_data() {
        QTest::addColumn<Mode>("reads");
        QTest::addColumn<Mode>("changes");
        QTest::addColumn<bool>("in_keyring");
        QTest::newRow("working keyring") << Mode::Answers << Mode::Answers << true;
        QTest::newRow("keyring refuses changes") << Mode::Answers << Mode::Refuses << false;
        QTest::newRow("keyring refuses everything") << Mode::Refuses << Mode::Refuses << false;
        QTest::newRow("keyring never answers") << Mode::Silent << Mode::Silent << false;
    }
    // Saves with one store, loads and clears with a second one on the same folder and keyring
    // state. The token must be in exactly one of the two places at each check.
    void keyring_answers_decide_where_the_token_lives() {
        QFETCH(Mode, reads);
        QFETCH(Mode, changes);
        QFETCH(bool, in_keyring);
        const QString folder = fresh_folder();
        auto state = FakeKeyring::state(reads, changes);
        {
            CredentialStore credentials(folder, nullptr, patient(state));
            credentials.save_token("session-1");
            QVERIFY(settle(credentials));
        }
        QCOMPARE(state->entries.size(), in_keyring ? 1u : 0u);
        QCOMPARE(QFile::exists(secret_file(folder)), !in_keyring);
        CredentialStore credentials(folder, nullptr, patient(state));
        // In the silent row this answers although the keyring does not: the token found in the
        // file is enough.
        QCOMPARE(load(credentials), remembered("session-1"));
        // A load that found the token in the file may have started a move into the keyring, so
        // this waits before the clear is tested.
        QVERIFY(settle(credentials));

        credentials.clear_token();
        QVERIFY(!QFile::exists(secret_file(folder))); // gone at once, whatever the keyring does
        QVERIFY(settle(credentials));
        QVERIFY(state->entries.empty());
        // With the file gone, a silent keyring is the only one left to ask, and a load would wait
        // for it without end. That case has its own test further down.
        if (reads != Mode::Silent)
            QCOMPARE(load(credentials), NOTHING);
    }

    // A locked keyring whose prompt nobody answers costs one patience per session, not one per
    // save, and the token is safe in the file meanwhile.
    void silent_keyring_is_waited_for_once() {
        const QString folder = fresh_folder();
        auto state = FakeKeyring::state(Mode::Silent, Mode::Silent);
        CredentialStore credentials(folder, nullptr, patient(state));
        credentials.save_token("first");
        // The first save is still waiting for the keyring. It ends when the patience of 100 ms
        // runs out, and the token is then in the file.
        QVERIFY(credentials.busy());
        QVERIFY(settle(credentials));
        QVERIFY(QFile::exists(secret_file(folder)));
        QCOMPARE(state->writes_asked, 1);

        // The keyring has already used up its patience, so this save goes to the file within the
        // call: the store is not busy and the count of keyring writes stays at one.
        credentials.save_token("second");
        QVERIFY(!credentials.busy());
        QCOMPARE(state->writes_asked, 1);
        CredentialStore reopened(folder, nullptr, CredentialStore::Backend::File);
        QCOMPARE(load(reopened), remembered("second"));
    }

    // The remembered session is restored when the keyring answers, however long that takes.
    void late_keyring_answer_still_restores() {
        const QString folder = fresh_folder();
        auto state = FakeKeyring::state();
        // Planted directly under the key the store derives from the folder, so the keyring holds a
        // token and the file does not.
        state->entries[CredentialStore::entry_key(folder)] = "in-keyring";
        state->reads = Mode::Late;
        state->late_ms = 600;
        CredentialStore credentials(folder, nullptr, patient(state));
        std::optional<std::optional<QString>> answer;
        credentials.load_token([&](const std::optional<QString> &token) { answer = token; });
        // At 300 ms the patience of 100 ms is long over and the answer at 600 ms is still to come.
        // An answer now would be a false "no token", which would sign the user out.
        QTest::qWait(300);
        QVERIFY(!answer); // past the patience, still waiting
        QTRY_COMPARE(answer, remembered("in-keyring"));
    }

    void keyring_that_never_answers_leaves_the_load_waiting() {
        auto state = FakeKeyring::state(Mode::Silent, Mode::Silent);
        CredentialStore credentials(fresh_folder(), nullptr, patient(state));
        // Tests the outer optional: NOTHING would count as an answer and fail here. The 400 ms are
        // four times the patience, so running out of it must not end the load.
        QVERIFY(!load(credentials, 400));
    }

    // Requests overtake each other while the keyring is slow: the last one is what stays.
    void newest_request_wins_data() {
        QTest::addColumn<bool>("end_with_clear");
        QTest::newRow("save, save") << false;
        QTest::newRow("save, save, clear") << true;
    }
    void newest_request_wins() {
        QFETCH(bool, end_with_clear);
        const QString folder = fresh_folder();
        auto state = FakeKeyring::state(Mode::Answers, Mode::Late);
        // 30 ms lies below the patience, so these changes are slow but still succeed.
        state->late_ms = 30;
        CredentialStore credentials(folder, nullptr, patient(state));
        // The requests follow each other without the event loop running in between, so the later
        // ones arrive while the first is unconfirmed.
        credentials.save_token("a");
        credentials.save_token("b");
        if (end_with_clear)
            credentials.clear_token();
        QVERIFY(settle(credentials));
        QVERIFY(!QFile::exists(secret_file(folder)));
        if (end_with_clear) {
            QVERIFY(state->entries.empty());
            QCOMPARE(load(credentials), NOTHING);
        } else {
            QCOMPARE(state->entries.at(CredentialStore::entry_key(folder)), QStringLiteral("b"));
        }
        QVERIFY(state->writes_asked <= 2);
    }

    // Quitting while the keyring has not confirmed a save keeps the session in the file.
    void unconfirmed_save_survives_the_end() {
        const QString folder = fresh_folder();
        auto state = FakeKeyring::state(Mode::Silent, Mode::Silent);
        {
            CredentialStore credentials(folder, nullptr, patient(state));
            credentials.save_token("just-signed-in");
            // The store is destroyed while still busy and without waiting, as when the program
            // quits right after signing in.
            QVERIFY(credentials.busy());
        }
        CredentialStore reopened(folder, nullptr, CredentialStore::Backend::File);
        QCOMPARE(load(reopened), remembered("just-signed-in"));
    }

    void token_left_in_file_moves_into_a_keyring_that_answers_again() {
        const QString folder = fresh_folder();
        auto state = FakeKeyring::state(Mode::Answers, Mode::Refuses);
        {
            CredentialStore refused(folder, nullptr, patient(state));
            refused.save_token("kept");
            QVERIFY(settle(refused));
        }
        QVERIFY(QFile::exists(secret_file(folder)));

        // The running state is shared, so changing it here is what the next store's keyring sees.
        // Loading then finds "kept" in the file and moves it over.
        state->changes = Mode::Answers;
        CredentialStore recovered(folder, nullptr, patient(state));
        QCOMPARE(load(recovered), remembered("kept"));
        QVERIFY(settle(recovered));
        QCOMPARE(state->entries.size(), 1u);
        QVERIFY(!QFile::exists(secret_file(folder)));
        // The file has gone by now, so this second answer has to come from the keyring.
        QCOMPARE(load(recovered), remembered("kept"));
    }

    // The file copy is the newer one: the keyring refused it while still holding an older token.
    void file_token_wins_over_an_older_keyring_entry() {
        const QString folder = fresh_folder();
        auto state = FakeKeyring::state();
        state->entries[CredentialStore::entry_key(folder)] = "older";
        state->changes = Mode::Refuses;
        {
            CredentialStore credentials(folder, nullptr, patient(state));
            credentials.save_token("newer");
            QVERIFY(settle(credentials));
        }
        state->changes = Mode::Answers;
        CredentialStore credentials(folder, nullptr, patient(state));
        // If the keyring entry were preferred, the user would get the outdated "older" back. Once
        // settled, the entry itself has been overwritten with the newer token.
        QCOMPARE(load(credentials), remembered("newer"));
        QVERIFY(settle(credentials));
        QCOMPARE(state->entries.at(CredentialStore::entry_key(folder)), QStringLiteral("newer"));
    }

    void legacy_setting_is_moved_and_nulled() {
        const QString folder = fresh_folder();
        LocalStore store(folder + QStringLiteral("/client.db"));
        store.set_setting("token", Json("legacy-token"));
        auto state = FakeKeyring::state();
        {
            CredentialStore credentials(folder, &store, patient(state));
            QCOMPARE(load(credentials), remembered("legacy-token"));
            QVERIFY(settle(credentials));
        }
        // The default "absent" tells a stored null from a missing row: the setting must still
        // exist and hold null. The store opened next can then only get the token from the keyring.
        QVERIFY(store.get_setting("token", Json("absent")).is_null());
        QCOMPARE(state->entries.size(), 1u);
        CredentialStore again(folder, &store, patient(state));
        QCOMPARE(load(again), remembered("legacy-token"));
    }

    void legacy_setting_is_read_only_when_nothing_is_remembered() {
        const QString folder = fresh_folder();
        LocalStore store(folder + QStringLiteral("/client.db"));
        store.set_setting("token", Json("old"));
        CredentialStore credentials(folder, &store, CredentialStore::Backend::File);
        credentials.save_token("new");
        QCOMPARE(load(credentials), remembered("new"));
        // A remembered token answers the load on its own, so the old setting is neither read nor
        // moved.
        QCOMPARE(json_text(store.get_setting("token")), QStringLiteral("old"));

        // Forgetting the session also forgets a leftover that would otherwise come back.
        credentials.clear_token();
        QVERIFY(store.get_setting("token", Json("absent")).is_null());
        QCOMPARE(load(credentials), NOTHING);
    }

    void legacy_token_stays_when_it_cannot_be_moved() {
        const QString folder = fresh_folder();
        LocalStore store(folder + QStringLiteral("/client.db"));
        store.set_setting("token", Json("legacy"));
        QVERIFY(QDir().mkpath(secret_file(folder))); // a folder in the file's place: nothing can be written
        // The keyring refuses as well, so neither place can take the token. The setting must keep
        // it, since nulling it would lose the only copy.
        CredentialStore credentials(folder, &store,
                                    patient(FakeKeyring::state(Mode::Refuses, Mode::Refuses)));
        QCOMPARE(load(credentials), remembered("legacy"));
        QVERIFY(settle(credentials));
        QCOMPARE(json_text(store.get_setting("token")), QStringLiteral("legacy"));
    }

    void data_folders_keep_their_own_entries() {
        const QString first = fresh_folder();
        const QString second = fresh_folder();
        QVERIFY(CredentialStore::entry_key(first) != CredentialStore::entry_key(second));
        // Different spellings of one folder must give one key, or a session would be lost when the
        // path is written another way. The next check reaches data-N through its sibling and "..".
        QCOMPARE(CredentialStore::entry_key(first + "/"), CredentialStore::entry_key(first));
        QCOMPARE(CredentialStore::entry_key(second + "/../" + QFileInfo(first).fileName()),
                 CredentialStore::entry_key(first));
        // A fixed prefix and sixteen lowercase hex digits; \A and \z allow nothing around them,
        // not even a final newline.
        QVERIFY(QRegularExpression("\\Asession-token:[0-9a-f]{16}\\z")
                    .match(CredentialStore::entry_key(first))
                    .hasMatch());

        auto state = FakeKeyring::state();
        auto keyring = patient(state);
        // Both stores share one keyring object, so their tokens are kept apart by the entry key
        // alone.
        CredentialStore one(first, nullptr, keyring), two(second, nullptr, keyring);
        one.save_token("one");
        two.save_token("two");
        QVERIFY(settle(one) && settle(two));
        QCOMPARE(load(one), remembered("one"));
        QCOMPARE(load(two), remembered("two"));
    }

    // Whatever this desktop offers (a keyring, a locked or missing one, no session bus at all),
    // the platform backend keeps the session.
    void platform_backend_keeps_the_session() {
        const QString folder = fresh_folder();
        {
            // Without a backend argument the store picks the platform's own. Waits are 30 seconds
            // here because a real keyring may be slow or locked.
            CredentialStore credentials(folder, nullptr);
            credentials.save_token("anywhere");
            QVERIFY(QTest::qWaitFor([&] { return !credentials.busy(); }, 30000));
        }
        CredentialStore credentials(folder, nullptr);
        QCOMPARE(load(credentials, 30000), remembered("anywhere"));
        credentials.clear_token();
        QVERIFY(QTest::qWaitFor([&] { return !credentials.busy(); }, 30000));
        QCOMPARE(load(credentials, 30000), NOTHING);
    }

    void real_keyring_round_trip() {
        if (!secret_service_running())
            LINTOR_REQUIRE_DESKTOP(
                QStringLiteral("a Secret Service on the session bus (scripts/test starts one)"));
        const QString folder = fresh_folder();
        CredentialStore credentials(folder, nullptr);
        credentials.save_token("real-keyring-token");
        QVERIFY(settle(credentials));
        // The load below would also succeed from the file, so the missing file is what proves that
        // the keyring took the token.
        QVERIFY2(!QFile::exists(secret_file(folder)), "the token went to the file, not the keyring");
        CredentialStore reopened(folder, nullptr);
        QCOMPARE(load(reopened), remembered("real-keyring-token"));

        // Asks the keyring backend directly, past the store, to show that the entry lies under the
        // expected service and key.
        KeychainSecretBackend keyring(CredentialStore::SERVICE);
        std::optional<SecretBackend::ReadResult> direct;
        keyring.read(CredentialStore::entry_key(folder), this,
                     [&](const SecretBackend::ReadResult &result) { direct = result; });
        QTRY_VERIFY(direct);
        QVERIFY(direct->ok);
        QCOMPARE(direct->value, std::optional<QString>("real-keyring-token"));

        credentials.clear_token();
        QVERIFY(settle(credentials));
        // This store had already loaded the token, and another one cleared it. It must ask the
        // keyring anew rather than repeat its earlier answer.
        QCOMPARE(load(reopened), NOTHING);
        // Without the reset, the wait below would be satisfied at once by the first result.
        direct.reset();
        keyring.read(CredentialStore::entry_key(folder), this,
                     [&](const SecretBackend::ReadResult &result) { direct = result; });
        QTRY_VERIFY(direct);
        // A missing entry is a successful read without a value, which is different from a read
        // that failed.
        QVERIFY(direct->ok);
        QVERIFY(!direct->value);
    }
};

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credential_store.moc"
