// The server's data folder holds message text, password hashes, session digests and the signing
// keys: another local user reads none of it, from the first moment of a fresh folder on, and a
// folder an earlier version left readable is tightened at start.
#include "desktop_requirement.h"
#include "other_user.h"
#include "server/server.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using lintor::server::Server;

namespace {

mode_t mode_of(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

} // namespace

class TestServerPrivateData : public QObject {
    Q_OBJECT

private slots:
    void nothing_readable_by_others_data() {
        QTest::addColumn<bool>("left_readable");
        QTest::newRow("fresh folder") << false;
        QTest::newRow("folder an earlier run left readable") << true;
    }
    void nothing_readable_by_others() {
        QFETCH(bool, left_readable);
        QTemporaryDir home;
        QVERIFY(::chmod(QFile::encodeName(home.path()).constData(), 0755) == 0);
        const QString data = home.filePath(QStringLiteral("server"));
        if (left_readable) {
            {
                Server first;
                Server::Options options;
                options.data_dir = data;
                QVERIFY(first.start(options));
                first.seed_demo();
            }
            QDirIterator it(data, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                ::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0755 : 0644);
            }
            ::chmod(QFile::encodeName(data).constData(), 0755);
        }

        Server server;
        Server::Options options;
        options.data_dir = data;
        QVERIFY(server.start(options));
        server.seed_demo(); // writes go to the write-ahead log

        QCOMPARE(mode_of(data), mode_t(0700));
        for (const char *name : {"server.db", "server.db-wal", "server.db-shm"})
            QCOMPARE(mode_of(data + "/" + name) & 077, mode_t(0));
        QDirIterator it(data, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Certificates are public (clients are handed the CA's); they lie behind the folder.
            if (path.endsWith(QLatin1String(".pem")))
                continue;
            QVERIFY2((mode_of(path) & 077) == 0, qPrintable(path));
        }

        // Another user cannot read the log, whatever its name.
        const QStringList reader = lintor::test::as_other_user({"cat", data + "/server.db-wal"});
        if (reader.isEmpty())
            LINTOR_REQUIRE_DESKTOP(
                QStringLiteral("a way to run a program as another user (root or sudo -n)"));
        QProcess other;
        other.start(reader.first(), reader.mid(1));
        QVERIFY(other.waitForFinished(10000));
        QVERIFY(other.exitCode() != 0);
        QVERIFY(other.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestServerPrivateData)
#include "tst_server_private_data.moc"
