/*
 * Runs table-driven checks on how a received file gets its cache name, which extensions count as
 * blocked, and which downloaded files may reach the desktop's default application. The first two
 * tables call plain functions; the third writes a real file and hands its path to the file-message
 * part of a live controller, then reads the outcome from the pet's bubble and from a recording
 * opener. Those rows share one controller, built in initTestCase, which QtTest runs before the
 * rows although it stands last. So each row has to install its own opener and clear the previous
 * notice.
 */
#include "app/application_controller.h"
#include "app/executable_check.h"
#include "app/file_messages.h"
#include "common/json.h"
#include "common/value_error.h"
#include "controller_probe.h"
#include "fake_keyring.h"
#include "pet/pet_window.h"
#include "pet_probe.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

using namespace lintor;

namespace {

const QString BLOCKED_NOTICE = QStringLiteral("为保护设备，暂不打开可执行文件或脚本");
const QString OPENED_NOTICE = QStringLiteral("文件已打开");

} // namespace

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
        // Only what follows the last dot is the extension, and its case is kept: report.final.PDF
        // becomes f1.PDF.
        QTest::newRow("two dots, upper-case extension") << content("report.final.PDF") << "f1.PDF"
                                                        << "report.final.PDF";
        // A dot at the very start or the very end yields no extension, so only the file id remains
        // as cache name.
        QTest::newRow("only a leading dot") << content(".bashrc") << "f1"
                                            << ".bashrc";
        QTest::newRow("a trailing dot") << content("notes.") << "f1"
                                        << "notes.";
        QTest::newRow("no extension") << content("README") << "f1"
                                      << "README";
        // The 20 characters include the dot: .abcdefghijklmnopqrs is the dot and 19 letters. The
        // name itself is not cut.
        QTest::newRow("extension cut to 20")
            << content("a.abcdefghijklmnopqrstuvwxyz") << "f1.abcdefghijklmnopqrs"
            << "a.abcdefghijklmnopqrstuvwxyz";
        // The cache name is built from the id and the extension alone, so the folders in the sent
        // name leave no trace in it.
        QTest::newRow("a path keeps its last part") << content("../../etc/passwd.txt") << "f1.txt"
                                                    << "passwd.txt";
        QTest::newRow("a Windows path") << content("C:\\Users\\x\\photo.jpeg") << "f1.jpeg"
                                        << "photo.jpeg";
        QTest::newRow("no name") << dump_json_qstring(Json{{"file_id", "f1"}}) << "f1"
                                 << "文件";
        QTest::newRow("a name that is no text") << content(42) << "f1"
                                                << "文件";
        // From here on an empty cache_name says that the row must end in a ValueError.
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
            // A refusal is right only where the row expects no cache name. The opposite mistake,
            // accepting such a content, fails above, since the cache name is then compared with an
            // empty string.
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
        QTest::newRow("exe inside a longer one") << ".exex" << false;
        for (const char *extension :
             {".py", ".pl", ".wsf", ".vbe", ".jse", ".pif", ".cpl", ".command", ".AppImage", ".ps1", ".jar"})
            QTest::newRow(extension) << extension << true;
    }
    void blocked_extensions() {
        QFETCH(QString, extension);
        QFETCH(bool, blocked);
        QCOMPARE(is_blocked_extension(extension), blocked);
    }

    // A received file in the cache, opened as the user opens it: only what cannot run reaches the
    // desktop's default application, whatever the file is called.
    void opening_a_downloaded_file_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("executable_bit");
        QTest::addColumn<bool>("opened");

        // The literal is split after \x7f because E is a hex digit too and would be read into the
        // escape. 7 bytes and 57 zeros give 64.
        const QByteArray elf = QByteArray("\x7f"
                                          "ELF\x02\x01\x01",
                                          7) +
                               QByteArray(57, '\0');
        // The length 8 is spelled out because the literal holds zero bytes, at the first of which
        // QByteArray would otherwise stop.
        const QByteArray pe = QByteArray("MZ\x90\0\x03\0\0\0", 8) + QByteArray(56, '\0');
        // A PNG signature and the start of its first chunk, padded to 32 bytes: no complete
        // picture, yet its row expects it to open, so the check must not depend on decoding it.
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(16, '\0');
        QTest::newRow("ELF program without a name's help") << "tool" << elf << false << false;
        QTest::newRow("ELF program named as a picture") << "photo.jpg" << elf << false << false;
        QTest::newRow("Windows program named as a document") << "invoice.pdf" << pe << false << false;
        QTest::newRow("shell script named as text")
            << "notes.txt" << QByteArray("#!/bin/sh\nrm -rf ~\n") << false << false;
        QTest::newRow("Python script without #!")
            << "hello.py" << QByteArray("import os\nos.system('x')\n") << false << false;
        QTest::newRow("Perl script, upper-case name")
            << "RUN.PL" << QByteArray("print 1;\n") << false << false;
        QTest::newRow("Ruby script the list never named")
            << "a.rb" << QByteArray("puts 1\n") << false << false;
        QTest::newRow("AppImage") << "Tool.AppImage" << elf << false << false;
        QTest::newRow("macOS Terminal command")
            << "start.command" << QByteArray("open -a Calculator\n") << false << false;
        QTest::newRow("desktop entry named as text")
            << "readme.txt" << QByteArray("[Desktop Entry]\nType=Application\nExec=sh -c x\n") << false
            << false;
        // Name and kind of content match the plain text row further down; the permission bit alone
        // makes the difference.
        QTest::newRow("text with the executable bit")
            << "notes.txt" << QByteArray("hello\n") << true << false;
        QTest::newRow("a picture") << "photo.png" << png << false << true;
        QTest::newRow("a PDF") << "report.pdf" << QByteArray("%PDF-1.7\n%\xe2\xe3\n1 0 obj\n") << false
                               << true;
        QTest::newRow("plain text") << "notes.txt" << QByteArray("buy milk\n") << false << true;
        QTest::newRow("JSON, which the database files under JavaScript")
            << "data.json" << QByteArray("{\"a\": 1}\n") << false << true;
        QTest::newRow("no name, plain text") << "README" << QByteArray("words\n") << false << true;
    }
    void opening_a_downloaded_file() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, executable_bit);
        QFETCH(bool, opened);
        QTemporaryDir files;
        const QString path = files.filePath(name);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable_bit)
            permissions |= QFile::ExeOwner;
        QVERIFY(QFile::setPermissions(path, permissions));

        QStringList paths;
        // Records the path instead of launching an application. It captures this row's local list,
        // so every row installs its own.
        test::ControllerProbe(m_controller).files()->open_path = [&](const QString &opened_path) {
            paths << opened_path;
        };
        QLabel *notice = test::PetProbe(test::ControllerProbe(m_controller).pet()).bubble_label();
        // The label still holds the last row's text; left there, the wait below could end at once
        // on a stale but equal notice.
        test::PetProbe(test::ControllerProbe(m_controller).pet()).clear_notice();
        notice->clear();
        test::ControllerProbe(m_controller).files()->open_downloaded_file(path);
        QTRY_COMPARE(notice->text(), opened ? OPENED_NOTICE : BLOCKED_NOTICE);
        QCOMPARE(paths, opened ? QStringList{path} : QStringList{});
    }

    void initTestCase() {
        QVERIFY(m_data.isValid());
        // The environment is set before the controller is constructed, so that it starts with the
        // temporary folder and the dead address.
        qputenv("LINTOR_DATA_DIR", m_data.path().toUtf8());
        qputenv("LINTOR_API_URL", "http://127.0.0.1:9"); // nothing listens: a guest
        qputenv("LINTOR_INSTANCE_ID", "file-messages");
        ApplicationController::Options options;
        options.pet_places_dir = m_places.path();
        options.keyring = [] {
            return std::make_unique<test::FakeKeyring>(test::FakeKeyring::state());
        };
        m_controller = std::make_unique<ApplicationController>(qApp, options);
    }
    // Ends the controller while its two temporary folders still exist; they are removed only with
    // the test object.
    void cleanupTestCase() { m_controller.reset(); }

private:
    QTemporaryDir m_data;
    QTemporaryDir m_places;
    std::unique_ptr<ApplicationController> m_controller;
};

QTEST_MAIN(TestFileMessages)
#include "tst_file_messages.moc"
