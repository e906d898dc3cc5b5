/*
 * Feeds the JSON text of file messages to cached_file_name() and compares the name for the cache
 * file and the display name that come back, or expects a ValueError. A second table checks which
 * extensions is_blocked_extension() blocks. Each test function runs once per row of the _data
 * function before it, so a new case needs only a row. No window is involved, hence the guiless
 * main.
 */
#include "app/file_messages.h"
#include "common/json.h"
#include "common/value_error.h"

#include <QtTest>

using namespace lintor;

class TestFileMessages : public QObject {
    Q_OBJECT

private slots:
    void cache_names_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("cache_name"); // empty: refused
        QTest::addColumn<QString>("name");

        const auto content = [](const Json &file_name) {
            return dump_json_qstring(Json{{"file_id", "f1"}, {"file_name", file_name}});
        };
        // Only the part after the last dot becomes the extension, with its case kept:
        // report.final.PDF gives f1 plus .PDF.
        QTest::newRow("two dots, upper-case extension") << content("report.final.PDF") << "f1.PDF"
                                                        << "report.final.PDF";
        QTest::newRow("only a leading dot") << content(".bashrc") << "f1"
                                            << ".bashrc";
        QTest::newRow("a trailing dot") << content("notes.") << "f1"
                                        << "notes.";
        QTest::newRow("no extension") << content("README") << "f1"
                                      << "README";
        // The limit of 20 counts the dot: .abcdefghijklmnopqrs is the dot and 19 letters. The
        // display name keeps its full length.
        QTest::newRow("extension cut to 20")
            << content("a.abcdefghijklmnopqrstuvwxyz") << "f1.abcdefghijklmnopqrs"
            << "a.abcdefghijklmnopqrstuvwxyz";
        QTest::newRow("a path keeps its last part") << content("../../etc/passwd.txt") << "f1.txt"
                                                    << "passwd.txt";
        QTest::newRow("a Windows path") << content("C:\\Users\\x\\photo.jpeg") << "f1.jpeg"
                                        << "photo.jpeg";
        // A missing or non-text name is not refused: the file is cached under its bare id and
        // shown under a fallback name.
        QTest::newRow("no name") << dump_json_qstring(Json{{"file_id", "f1"}}) << "f1"
                                 << "文件";
        QTest::newRow("a name that is no text") << content(42) << "f1"
                                                << "文件";
        // From here on the rows expect a refusal, marked by the empty cache name.
        QTest::newRow("a colon in the extension") << content("a.b:c") << QString() << QString();
        QTest::newRow("a control character") << content(std::string("a.b\x01")) << QString() << QString();
        QTest::newRow("a bad file id")
            << dump_json_qstring(Json{{"file_id", "../x"}, {"file_name", "a.txt"}}) << QString() << QString();
        QTest::newRow("not JSON") << "[文件]" << QString() << QString();
    }
    void cache_names() {
        QFETCH(QString, content);
        QFETCH(QString, cache_name);
        QFETCH(QString, name);
        try {
            const CachedFileName file = cached_file_name(content);
            QCOMPARE(file.cache_name(), cache_name);
            QCOMPARE(file.name, name);
        } catch (const ValueError &) {
            // A refusal passes only for rows with an empty cache name. If such a row is accepted
            // instead, the comparison with the empty name above fails.
            QVERIFY2(cache_name.isEmpty(), "refused a file that names a safe cache file");
        }
    }

    void blocked_extensions_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("exe upper-case") << ".EXE" << true;
        QTest::newRow("desktop entry") << ".desktop" << true;
        QTest::newRow("shell script") << ".sh" << true;
        QTest::newRow("pdf") << ".pdf" << false;
        QTest::newRow("none") << "" << false;
        // Guards against matching by prefix: .exex begins with .exe yet must stay allowed.
        QTest::newRow("exe inside a longer one") << ".exex" << false;
    }
    void blocked_extensions() {
        QFETCH(QString, extension);
        QFETCH(bool, blocked);
        QCOMPARE(is_blocked_extension(extension), blocked);
    }
};

QTEST_GUILESS_MAIN(TestFileMessages)
#include "tst_file_messages.moc"
