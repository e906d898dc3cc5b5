/*
 * Runs a PatientKeyring over a fake backend whose mode makes it answer, refuse, stay silent or
 * answer late, and checks what the caller sees in each case. Probe owns the keyring and shares the
 * fake's state, so a test can still read its counters and entries once the fake has been moved
 * into the keyring. Answers come through callbacks, so the tests wait by spinning the event loop.
 * Each test builds its own Probe, because the keyring remembers silence.
 */
#include "store/patient_keyring.h"

#include "fake_keyring.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace lintor;
using test::FakeKeyring;
using Mode = FakeKeyring::Mode;
using namespace std::chrono_literals;

namespace {

// The delays of the late modes are set around this: 300 and 400 ms outlast it, 50 ms does not.
constexpr auto PATIENCE = 100ms;

struct Probe {
    std::shared_ptr<FakeKeyring::State> state;
    PatientKeyring keyring;
    explicit Probe(std::shared_ptr<FakeKeyring::State> fake)
        : state(fake), keyring(std::make_unique<FakeKeyring>(fake), PATIENCE) {}

    // The answer to one write, and how long it took.
    std::optional<bool> write(QObject *context, int *elapsed_ms = nullptr) {
        // Stays empty if nothing arrives within 5 seconds, so the caller's comparison fails
        // instead of hanging.
        std::optional<bool> answer;
        QElapsedTimer clock;
        clock.start();
        keyring.write("k", "v", context, [&](bool ok) { answer = ok; });
        (void)QTest::qWaitFor([&] { return answer.has_value(); }, 5000);
        if (elapsed_ms)
            *elapsed_ms = int(clock.elapsed());
        return answer;
    }
};

} // namespace

class TestPatientKeyring : public QObject {
    Q_OBJECT
private slots:
    void answers_pass_through_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("ok");
        QTest::newRow("answers") << Mode::Answers << true;
        QTest::newRow("refuses") << Mode::Refuses << false;
    }
    void answers_pass_through() {
        QFETCH(Mode, mode);
        QFETCH(bool, ok);
        Probe probe(FakeKeyring::state(mode, mode));
        QCOMPARE(probe.write(this), std::optional<bool>(ok));
        QVERIFY(!probe.keyring.silent());
    }

    void silence_is_a_refusal_and_is_remembered() {
        Probe probe(FakeKeyring::state(Mode::Silent, Mode::Silent));
        int first_ms = 0, second_ms = 0;
        QCOMPARE(probe.write(this, &first_ms), std::optional<bool>(false));
        // The 10 ms below the patience allow for a timer that fires a little early.
        QVERIFY(first_ms >= 90);
        QVERIFY(probe.keyring.silent());
        QCOMPARE(probe.write(this, &second_ms), std::optional<bool>(false));
        QCOMPARE(probe.state->writes_asked, 1); // not asked again
        std::optional<SecretBackend::ReadResult> read;
        probe.keyring.read("k", this, [&](const SecretBackend::ReadResult &result) { read = result; });
        QTRY_VERIFY(read);
        QVERIFY(!read->ok);
        // Silence learned from a write covers reads too: the refusal came without reaching the
        // fake.
        QCOMPARE(probe.state->reads_asked, 0);
    }

    void removal_still_reaches_a_silent_keyring() {
        Probe probe(FakeKeyring::state(Mode::Silent, Mode::Silent));
        // The answer is ignored; waiting for it is what turns the keyring silent.
        probe.write(this);
        QVERIFY(probe.keyring.silent());
        bool answered = false;
        probe.keyring.remove("k", this, [&](bool) { answered = true; });
        QTRY_VERIFY(answered);
        QCOMPARE(probe.state->removals_asked, 1);
    }

    void late_answer_ends_the_silence() {
        auto state = FakeKeyring::state(Mode::Late, Mode::Late);
        state->late_ms = 300;
        Probe probe(state);
        QCOMPARE(probe.write(this), std::optional<bool>(false)); // given up after the patience
        QVERIFY(probe.keyring.silent());
        QTRY_VERIFY(!probe.keyring.silent()); // the keyring answered after all
        // The write was reported as false at about 100 ms, yet the value is stored once the fake
        // answers at about 300 ms, so false does not prove that nothing was saved.
        QCOMPARE(state->entries.at("k"), QStringLiteral("v"));
    }

    void read_whenever_waits_past_the_patience() {
        auto state = FakeKeyring::state(Mode::Late, Mode::Answers);
        state->late_ms = 400;
        state->entries["k"] = "stored";
        Probe probe(state);
        std::optional<SecretBackend::ReadResult> read;
        probe.keyring.read_whenever("k", this,
                                    [&](const SecretBackend::ReadResult &result) { read = result; });
        // Silence begins at about 100 ms and the read ends at about 400 ms, so in between there is
        // no result yet.
        QTRY_VERIFY(probe.keyring.silent()); // others stop waiting meanwhile
        QVERIFY(!read);
        QTRY_VERIFY(read);
        QCOMPARE(read->value, std::optional<QString>("stored"));
        QVERIFY(!probe.keyring.silent());
    }

    void answer_for_a_destroyed_caller_is_dropped() {
        auto state = FakeKeyring::state(Mode::Late, Mode::Late);
        state->late_ms = 50;
        Probe probe(state);
        int calls = 0;
        {
            QObject caller;
            probe.keyring.write("k", "v", &caller, [&](bool) { ++calls; });
            probe.keyring.read_whenever("k", &caller, [&](const SecretBackend::ReadResult &) { ++calls; });
        }
        // Outlasts both the 50 ms answer and the 100 ms patience, so a callback from either would
        // have been counted.
        QTest::qWait(300);
        QCOMPARE(calls, 0);
    }
};

QTEST_GUILESS_MAIN(TestPatientKeyring)
#include "tst_patient_keyring.moc"
