// The gate the picker's loader threads pass on their way into the provider: its owner's
// destructor must not return while a call is inside, and no call may start after it.
#include "app/reaction_provider_gate.h"

#include <QTest>

#include <atomic>
#include <thread>

using namespace lintor;

class TestReactionProviderGate : public QObject {
    Q_OBJECT
private slots:
    void shut_waits_for_the_call_inside_and_refuses_new_ones() {
        ReactionProviderGate gate;
        QVERIFY(gate.enter());
        std::atomic<bool> closed{false};
        std::thread owner([&] {
            gate.shut();
            closed = true;
        });
        // Once a new call is refused the owner is closing; it may not be done while this call
        // is still inside.
        while (gate.enter())
            gate.leave();
        QVERIFY(!closed.load());
        gate.leave();
        owner.join();
        QVERIFY(closed.load());
        QVERIFY(!gate.enter());
    }

    void close_without_calls_returns_at_once() {
        ReactionProviderGate gate;
        QVERIFY(gate.enter());
        gate.leave();
        gate.shut();
        QVERIFY(!gate.enter());
    }
};

QTEST_GUILESS_MAIN(TestReactionProviderGate)
#include "tst_reaction_provider_gate.moc"
