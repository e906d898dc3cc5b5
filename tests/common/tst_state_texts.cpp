// Skins and account states are written out as texts (accounts, interaction messages, asset
// folders): each value has exactly one text, and only those texts, exactly, read back.
#include "common/account_state.h"
#include "common/skin.h"

#include <QTest>

using namespace lintor;

// Table-driven checks of the text conversions for Skin and AccountState. Qt Test pairs each test
// slot with the slot of the same name ending in _data and calls it once per row. A row holds a
// text and the expected enum value as an int, with -1 for a text that must be refused. Accepted
// texts are also written back, so a good row covers both directions.
class TestStateTexts : public QObject {
    Q_OBJECT

private slots:
    void skins_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("skin"); // -1: the text names no skin
        QTest::newRow("brown") << "brown" << int(Skin::brown);
        QTest::newRow("white") << "white" << int(Skin::white);
        QTest::newRow("other skin") << "pink" << -1;
        QTest::newRow("capitals") << "White" << -1;
        QTest::newRow("padded") << " brown" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void skins() {
        QFETCH(QString, text);
        QFETCH(int, skin);
        const std::optional<Skin> read = skin_from_text(text);
        // Works because no enumerator is negative: "pink" reads as an empty optional and skin >= 0
        // is false for -1, so both sides agree.
        QCOMPARE(read.has_value(), skin >= 0);
        if (read) {
            QCOMPARE(int(*read), skin);
            QCOMPARE(skin_text(*read), text);
        }
    }

    void account_states_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        QTest::newRow("guest") << "guest" << int(AccountState::guest);
        QTest::newRow("unbound") << "unbound" << int(AccountState::unbound);
        QTest::newRow("bound") << "bound" << int(AccountState::bound);
        QTest::newRow("unknown") << "nonsense" << -1;
        QTest::newRow("capitals") << "Bound" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void account_states() {
        QFETCH(QString, text);
        QFETCH(int, state);
        const std::optional<AccountState> read = account_state_from_text(text);
        QCOMPARE(read.has_value(), state >= 0);
        // A refused text leaves the optional empty, so there is no value to dereference or write
        // back.
        if (read) {
            QCOMPARE(int(*read), state);
            QCOMPARE(account_state_text(*read), text);
        }
    }
};

QTEST_MAIN(TestStateTexts)
#include "tst_state_texts.moc"
