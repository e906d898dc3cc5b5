/*
 * Checks how version texts are read and ordered. version_tuple turns a text into three numbers or
 * throws UpdateError, and is_newer_version must order two versions by those numbers and refuse a
 * text that cannot be read. The message of a refusal is tested too, since it quotes the offending
 * text.
 */
#include "updates/update_error.h"
#include "updates/update_version.h"

#include <QtTest>

using namespace lintor;

// Versions decide whether a release is offered and whether it is mandatory: a wrong order would
// offer a downgrade or hide an update, and a text from the manifest that slips through would
// compare by accident.
class TestUpdateVersion : public QObject {
    Q_OBJECT

private slots:
    // The zeros in the refused rows are fillers: the test returns before it fetches them.
    void version_tuple_reads_the_three_numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("patch");

        QTest::newRow("plain") << "1.2.3" << true << 1 << 2 << 3;
        QTest::newRow("surrounding blanks") << " 1.2.3 " << true << 1 << 2 << 3;
        QTest::newRow("pre-release suffix") << "1.2.3-beta.1" << true << 1 << 2 << 3;
        QTest::newRow("build suffix") << "2.0.0+build7" << true << 2 << 0 << 0;
        QTest::newRow("leading zeros") << "01.002.3" << true << 1 << 2 << 3;
        QTest::newRow("leading v") << "v1.2.3" << false << 0 << 0 << 0;
        QTest::newRow("two numbers") << "1.2" << false << 0 << 0 << 0;
        QTest::newRow("four numbers") << "1.2.3.4" << false << 0 << 0 << 0;
        QTest::newRow("empty") << "" << false << 0 << 0 << 0;
        QTest::newRow("null") << QString() << false << 0 << 0 << 0;
        // A suffix has to begin with a dash or a plus, as in the accepted rows; letters straight
        // after the patch number are refused.
        QTest::newRow("other suffix") << "1.2.3beta" << false << 0 << 0 << 0;
        // These are decimal digits in Unicode, so a digit test that is not limited to ASCII would
        // let them through.
        QTest::newRow("other script's digits") << QString::fromUtf8("١.٢.٣") << false << 0 << 0 << 0;
        // 99999999999 is above 2147483647, the largest 32-bit int, and has to be refused rather
        // than wrapped or read as 0.
        QTest::newRow("number beyond int") << "99999999999.0.0" << false << 0 << 0 << 0;
        QTest::newRow("line break in the suffix") << "1.2.3-a\nb" << false << 0 << 0 << 0;
    }
    void version_tuple_reads_the_three_numbers() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        if (!valid) {
            try {
                version_tuple(text);
                QFAIL("accepted");
            } catch (const UpdateError &error) {
                // Just the prefix is compared, as the rest depends on the row; the next test
                // checks a whole message.
                QVERIFY(error.message().startsWith(QStringLiteral("无效的版本号：")));
            }
            return;
        }
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, patch);
        // The parentheses keep the commas of the array from being taken as separators between
        // macro arguments.
        QCOMPARE(version_tuple(text), (std::array<int, 3>{major, minor, patch}));
    }

    void a_bad_version_is_named_in_the_message() {
        try {
            version_tuple(QStringLiteral("v1.2.3"));
            QFAIL("accepted");
        } catch (const UpdateError &error) {
            QCOMPARE(error.message(), QStringLiteral("无效的版本号：v1.2.3"));
        }
        // A manifest's text is shown to the user: never raw control characters, never a page long.
        try {
            // The text is 505 characters long: an escape sequence of 5 and 500 times x. With a
            // prefix of 7 characters, a message below 60 leaves at most 52 for the quoted version.
            version_tuple(QStringLiteral("\x1b[31m") + QString(500, QChar('x')));
            QFAIL("accepted");
        } catch (const UpdateError &error) {
            QVERIFY(!error.message().contains(QChar(0x1b)));
            QVERIFY(error.message().size() < 60);
        }
    }

    void is_newer_version_compares_numbers_data() {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");

        // Compared as text, 1.10.0 would come before 1.9.9 because 1 sorts before 9; as numbers,
        // 10 is above 9.
        QTest::newRow("minor as number, not text") << "1.10.0"
                                                   << "1.9.9" << true;
        QTest::newRow("older") << "1.9.9"
                               << "1.10.0" << false;
        QTest::newRow("equal") << "0.9.7"
                               << "0.9.7" << false;
        QTest::newRow("build suffix plays no part") << "2.0.0+build7"
                                                    << "2.0.0" << false;
        // Both sides read as 1, 2, 3 once the suffix is dropped, so neither counts as newer.
        QTest::newRow("pre-release equals release") << "1.2.3-beta"
                                                    << "1.2.3" << false;
        QTest::newRow("patch") << "0.9.8"
                               << "0.9.7" << true;
        QTest::newRow("major beats minor") << "1.0.0"
                                           << "0.99.99" << true;
    }
    void is_newer_version_compares_numbers() {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(is_newer_version(candidate, current), newer);
    }

    void is_newer_version_refuses_a_bad_side() {
        // The bad text stands first as the candidate, then second as the current version. Either
        // way the call has to throw, since a plain false would look like "no update".
        QVERIFY_THROWS_EXCEPTION(UpdateError,
                                 is_newer_version(QStringLiteral("1.2"), QStringLiteral("1.0.0")));
        QVERIFY_THROWS_EXCEPTION(UpdateError, is_newer_version(QStringLiteral("1.2.0"), QStringLiteral("x")));
    }
};

QTEST_GUILESS_MAIN(TestUpdateVersion)
#include "tst_update_version.moc"
