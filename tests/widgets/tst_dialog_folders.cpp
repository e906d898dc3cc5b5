// The folder a file dialog opens in: the one last used for its kind of file, else home.
#include "widgets/dialog_folders.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

using namespace lintor;

class TestDialogFolders : public QObject {
    Q_OBJECT

    QHash<int, QString> m_kept;
    // One folder serves the whole run and keeps what the tests create in it; init empties only the
    // remembered folders.
    QTemporaryDir m_dir;

private slots:
    // Runs before every test row and stands in for the settings: one callback looks a folder up by
    // kind, the other stores it. Passing this as the owner is what lets cleanup take the callbacks
    // away again.
    void init() {
        m_kept.clear();
        DialogFolders::install(
            this, [this](DialogFolder kind) { return m_kept.value(int(kind)); },
            [this](DialogFolder kind, const QString &folder) { m_kept.insert(int(kind), folder); });
    }
    void cleanup() { DialogFolders::uninstall(this); }

    void start_folder_data() {
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("is_home");
        QTest::newRow("nothing yet") << "" << true;
        QTest::newRow("an existing folder") << "pictures" << false;
        QTest::newRow("a folder that went") << "gone" << true;
        QTest::newRow("a relative path") << "relative/pictures" << true;
        QTest::newRow("a file, not a folder") << "file.png" << true;
    }

    // What a dialog of pictures opens in, for what the settings held.
    void start_folder() {
        QFETCH(QString, kept);
        QFETCH(bool, is_home);
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("pictures")));
        QFile file(m_dir.filePath(QStringLiteral("file.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QString stored = kept;
        // The empty and the relative values are stored as they are. The others become absolute
        // paths in the temporary folder, so "pictures" names the folder made above, and "gone" one
        // that was never created.
        if (!kept.isEmpty() && !kept.startsWith(QLatin1String("relative")))
            stored = m_dir.filePath(kept);
        m_kept.insert(int(DialogFolder::pictures), stored);
        QCOMPARE(DialogFolders::start_folder(DialogFolder::pictures), is_home ? QDir::homePath() : stored);
        QCOMPARE(DialogFolders::start_path(DialogFolder::pictures, QStringLiteral("Kezu图片.png")),
                 QDir(is_home ? QDir::homePath() : stored).filePath(QStringLiteral("Kezu图片.png")));
    }

    // A choice moves only its own kind's folder; without a keeper nothing is remembered.
    void each_kind_remembers_its_own() {
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("sent files")));
        // Only the folder is created, not the file, so the folder has to come from the path alone.
        const QString chosen = m_dir.filePath(QStringLiteral("sent files/报告.pdf"));
        DialogFolders::remember_file(DialogFolder::files, chosen);
        QCOMPARE(DialogFolders::start_folder(DialogFolder::files),
                 m_dir.filePath(QStringLiteral("sent files")));
        QCOMPARE(DialogFolders::start_folder(DialogFolder::pictures), QDir::homePath());
        // A cancelled file dialog returns an empty name; it must leave the remembered folder as it
        // was.
        DialogFolders::remember_file(DialogFolder::files, QString());
        QCOMPARE(DialogFolders::start_folder(DialogFolder::files),
                 m_dir.filePath(QStringLiteral("sent files")));

        DialogFolders::uninstall(nullptr); // another owner's leave takes nothing away
        QCOMPARE(DialogFolders::start_folder(DialogFolder::files),
                 m_dir.filePath(QStringLiteral("sent files")));
        DialogFolders::uninstall(this);
        QCOMPARE(DialogFolders::start_folder(DialogFolder::files), QDir::homePath());
        // Nothing is compared after this: the call only has to return normally with no callbacks
        // installed.
        DialogFolders::remember_file(DialogFolder::files, chosen);
    }
};

// These tests need no event loop and no window, so they run without an application object.
QTEST_APPLESS_MAIN(TestDialogFolders)
#include "tst_dialog_folders.moc"
