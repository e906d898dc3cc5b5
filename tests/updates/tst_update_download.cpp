/*
 * Exercises download_installer against the two loopback servers of DownloadFixture. A typical test
 * builds a release from a primary path and perhaps a mirror path, downloads into a fresh temporary
 * folder, then compares the failure text, the growth of the servers' request counts and what is
 * left in the folder. The counts are taken as differences because one fixture serves the whole
 * run. Together the tests pin the order, mirror before primary, and separate a bad answer from the
 * mirror, which moves on to the primary, from local write failures and cancellation, which end the
 * download.
 */
#include "download_fixture.h"
#include "updates/partial_download.h"
#include "updates/update_download.h"
#include "updates/update_error.h"

#include <QtTest>

#include <csignal>

#include <sys/resource.h>

using namespace lintor;
using lintor::test::DownloadFixture;

namespace {

// Short enough that a silent server costs a test about a second (libcurl counts stalls in whole
// seconds), long enough for a loopback handshake under a sanitizer.
DownloadTimeouts short_timeouts() {
    using std::chrono::milliseconds;
    // Filled by position: the values follow the member order of DownloadTimeouts, and since they
    // share one type, a reordering there would compile and silently swap them.
    return {milliseconds(5000), milliseconds(1000), milliseconds(5000), milliseconds(1000)};
}

// What one call of download() leaves to compare. The progress pairs are (received, total) in the
// order reported, across both addresses when the mirror is given up, so the received value can
// drop back to 0 in the middle of the list.
struct Run {
    QString failure; // empty: it succeeded
    QList<QPair<qint64, qint64>> progress;
};

// Hidden and system entries are asked for explicitly, since a leftover temporary with a dot name
// would otherwise go unnoticed.
QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// The installer runs with the user's rights and, on Linux, as root: only the exact bytes the
// manifest names may ever stand under its name, and a failed download leaves nothing behind.
class TestUpdateDownload : public QObject {
    Q_OBJECT

    std::unique_ptr<DownloadFixture> m_fixture;

    // Folds the outcome into a Run so that callers can compare it after the call. A cancellation
    // is expected to be caught here as an UpdateError too: a_cancelled_mirror_does_not_fall_back
    // reads its text from the failure member. Exceptions of other types are not caught and fail
    // the test.
    Run download(const UpdateRelease &release, const QString &destination,
                 const std::function<bool()> &cancelled = {}, DownloadTimeouts timeouts = short_timeouts()) {
        Run run;
        try {
            const QString path = download_installer(
                release, destination,
                [&](qint64 received, qint64 total) { run.progress << qMakePair(received, total); }, cancelled,
                timeouts, DownloadRoutes{m_fixture->connect_to()});
            // A path other than the requested one is recorded as a failure, so that rows expecting
            // success report it.
            if (path != destination)
                run.failure = QStringLiteral("returned ") + path;
        } catch (const UpdateError &error) {
            run.failure = error.message();
        }
        return run;
    }

private slots:
    void initTestCase() {
        // Done before the first request, because libcurl takes proxies from these variables and a
        // proxy could not reach the loopback servers on the client's behalf.
        test::forget_environment_proxies();
        m_fixture = std::make_unique<DownloadFixture>();
    }
    void cleanupTestCase() { m_fixture.reset(); }

    // The mirror and primary columns are file names under /downloads/ on their server; the two
    // count columns say by how much that server's request count must grow.
    void candidates_data() {
        QTest::addColumn<QString>("mirror"); // empty: none
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("mirror_requests");
        QTest::addColumn<int>("primary_requests");

        QTest::newRow("primary alone") << ""
                                       << "good.deb"
                                       << "" << 0 << 1;
        // Once the mirror has delivered the package the primary is not asked, hence 1 and 0.
        QTest::newRow("mirror first") << "good.deb"
                                      << "good.deb"
                                      << "" << 1 << 0;
        QTest::newRow("mirror missing falls back") << "missing.deb"
                                                   << "good.deb"
                                                   << "" << 1 << 1;
        // wrong.deb has the declared size, so the digest alone can tell it from the package.
        QTest::newRow("mirror with a wrong digest falls back") << "wrong.deb"
                                                               << "good.deb"
                                                               << "" << 1 << 1;
        QTest::newRow("mirror one byte long falls back") << "long.deb"
                                                         << "good.deb"
                                                         << "" << 1 << 1;
        QTest::newRow("mirror short falls back") << "short.deb"
                                                 << "good.deb"
                                                 << "" << 1 << 1;
        // The redirect leads to good.deb on the same server. Following it would cost a second
        // mirror request and spare the primary, giving 2 and 0 instead of 1 and 1.
        QTest::newRow("mirror redirect is not followed") << "moved.deb"
                                                         << "good.deb"
                                                         << "" << 1 << 1;
        // The time-out of about a second from short_timeouts() is what ends this attempt; the
        // server itself does not answer.
        QTest::newRow("silent mirror times out and falls back") << "silent.deb"
                                                                << "good.deb"
                                                                << "" << 1 << 1;
        // 307201 bytes arrive where 307200 are declared. Excess has its own text, different from
        // the one for the 307199 bytes of short.deb.
        QTest::newRow("one byte longer than declared")
            << ""
            << "long.deb" << QStringLiteral("安装包大小超过版本信息声明") << 0 << 1;
        QTest::newRow("shorter than declared")
            << ""
            << "short.deb" << QStringLiteral("安装包大小与版本信息不一致") << 0 << 1;
        QTest::newRow("wrong digest")
            << ""
            << "wrong.deb" << QStringLiteral("安装包校验失败，请重新检查更新") << 0 << 1;
        QTest::newRow("not found") << ""
                                   << "missing.deb" << QStringLiteral("下载安装包失败：服务器返回 HTTP 404")
                                   << 0 << 1;
        QTest::newRow("redirect") << ""
                                  << "moved.deb" << QStringLiteral("下载安装包失败：服务器返回 HTTP 302") << 0
                                  << 1;
        QTest::newRow("silent primary")
            << ""
            << "silent.deb" << QStringLiteral("下载安装包失败：网络超时") << 0 << 1;
        // The mirror ends in a 404 and the primary in a digest mismatch; the primary is tried
        // last, so its text is the one reported.
        QTest::newRow("both fail: the last one's reason")
            << "missing.deb"
            << "wrong.deb" << QStringLiteral("安装包校验失败，请重新检查更新") << 1 << 1;
    }
    void candidates() {
        QFETCH(QString, mirror);
        QFETCH(QString, primary);
        QFETCH(QString, failure);
        QFETCH(int, mirror_requests);
        QFETCH(int, primary_requests);
        // The servers keep counting across rows, so the counts before the download are needed to
        // isolate this one.
        const int mirror_before = m_fixture->mirror_requests();
        const int primary_before = m_fixture->primary_requests();
        QTemporaryDir folder;
        const QString destination = folder.filePath(QStringLiteral("lintor_1.2.0_amd64.deb"));

        const Run run = download(m_fixture->release(primary, mirror), destination);

        QCOMPARE(run.failure, failure);
        QCOMPARE(m_fixture->mirror_requests() - mirror_before, mirror_requests);
        QCOMPARE(m_fixture->primary_requests() - primary_before, primary_requests);
        // The total is the size declared in the release, and even for long.deb no report may go
        // beyond it.
        for (const auto &[received, total] : run.progress) {
            QCOMPARE(total, DownloadFixture::PACKAGE_BYTES);
            QVERIFY(received <= total);
        }
        if (!failure.isEmpty()) {
            // An empty folder proves that both the destination and the temporary file are gone.
            QCOMPARE(entries(folder.path()), QStringList());
            return;
        }
        QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("lintor_1.2.0_amd64.deb")});
        QFile file(destination);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == DownloadFixture::package());
        // Masks out the read bits of group and others and expects none to be left: the file is
        // readable to its owner alone.
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(run.progress.first(), qMakePair(qint64(0), DownloadFixture::PACKAGE_BYTES));
        QCOMPARE(run.progress.last(),
                 qMakePair(DownloadFixture::PACKAGE_BYTES, DownloadFixture::PACKAGE_BYTES));
        // Reported in steps, not once per piece: the dialog is not flooded.
        const auto attempts = std::count_if(run.progress.cbegin(), run.progress.cend(),
                                            [](const auto &step) { return step.first == 0; });
        // An attempt is recognised by its report of 0 bytes. With 307200 bytes, 307200 / 65536
        // gives 4 whole steps, plus 2 for the first and last report, so one attempt may make 6
        // reports and two attempts 12.
        QVERIFY(run.progress.size() <= attempts * (DownloadFixture::PACKAGE_BYTES / (64 * 1024) + 2));
    }

    // The manifest is addressed on the mirror's own server, so the relative "missing.deb" resolves
    // to the very address given as cos_download_url. A file that fails is needed here: after a
    // success no second attempt would be made anyway, and the duplicate would not show.
    void a_mirror_equal_to_the_primary_is_tried_once() {
        const int before = m_fixture->mirror_requests();
        const Json payload = {
            {"version", "1.2.0"},
            {"download_url", "missing.deb"},
            {"cos_download_url", (DownloadFixture::mirror_base() + "missing.deb").toStdString()},
            {"sha256", DownloadFixture::package_digest().toStdString()},
            {"size", DownloadFixture::PACKAGE_BYTES}};
        const UpdateRelease release =
            UpdateRelease::from_payload(payload, QUrl(DownloadFixture::mirror_base() + "latest-linux.json"),
                                        DownloadFixture::trusted_host());
        // Checks the premise of the test: without a mirror the empty QUrl would differ from the
        // download address.
        QCOMPARE(release.mirror_url().value_or(QUrl()), release.download_url());
        QTemporaryDir folder;

        const Run run = download(release, folder.filePath(QStringLiteral("a.deb")));

        QCOMPARE(run.failure, QStringLiteral("下载安装包失败：服务器返回 HTTP 404"));
        // A second attempt at the same address would make this 2.
        QCOMPARE(m_fixture->mirror_requests() - before, 1);
    }

    void sizes_out_of_range_are_refused_before_any_request_data() {
        QTest::addColumn<qint64>("size");
        // These sizes do get this far: reading a manifest turns a missing size into 0 and keeps a
        // negative one, leaving the refusal to the download.
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-1);
        QTest::newRow("one byte over 512 MiB") << MAX_INSTALLER_BYTES + 1;
        // A size too large for qint64 is read from a manifest as this maximum, so it has to be
        // refused here as well.
        QTest::newRow("saturated") << std::numeric_limits<qint64>::max();
    }
    void sizes_out_of_range_are_refused_before_any_request() {
        QFETCH(qint64, size);
        const int before = m_fixture->primary_requests();
        QTemporaryDir folder;
        const Run run =
            download(m_fixture->release(QStringLiteral("good.deb"), {}, size), folder.filePath("a.deb"));
        QCOMPARE(run.failure, QStringLiteral("更新包大小无效或超过 512 MB"));
        // good.deb would be served if it were asked for, so an unchanged count shows that the size
        // is checked first.
        QCOMPARE(m_fixture->primary_requests(), before);
        QCOMPARE(entries(folder.path()), QStringList());
    }

    // Another address would fail the same way, so a local failure ends the download at once.
    void a_local_write_failure_does_not_fall_back_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("mirror_requests");
        // No request at all: the folder must be made before the mirror is contacted. In the two
        // rows below the trouble shows up after a request has been made.
        QTest::newRow("the folder cannot be made") << "file in the way" << 0;
        QTest::newRow("a folder stands at the destination") << "folder at destination" << 1;
        QTest::newRow("the disk fills while writing") << "disk full" << 1;
    }
    void a_local_write_failure_does_not_fall_back() {
        QFETCH(QString, situation);
        QFETCH(int, mirror_requests);
        const int mirror_before = m_fixture->mirror_requests();
        const int primary_before = m_fixture->primary_requests();
        QTemporaryDir folder;
        QString destination = folder.filePath(QStringLiteral("a.deb"));
        if (situation == QLatin1String("file in the way")) {
            // A plain file takes the name "updates", which the destination then needs as a folder,
            // so creating that folder fails.
            QFile blocker(folder.filePath(QStringLiteral("updates")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            destination = folder.filePath(QStringLiteral("updates/a.deb"));
        } else if (situation == QLatin1String("folder at destination")) {
            // The inner folder keeps a.deb from being empty, so it cannot simply be removed to
            // make room for the file.
            QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("a.deb/inside")));
        }

        // Files of this process may grow to 100 KiB for the row; a write beyond fails (EFBIG)
        // instead of raising SIGXFSZ, as on a full disk.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        if (situation == QLatin1String("disk full")) {
            rlimit small = saved;
            // The limit of 100 KiB is passed partway through the 300 KiB package. Lowering the
            // soft limit alone matters: an unprivileged process may raise it again up to the hard
            // limit, but could not undo a lowered hard limit.
            small.rlim_cur = 100 * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        const Run run =
            download(m_fixture->release(QStringLiteral("good.deb"), QStringLiteral("good.deb")), destination);
        // Restored before the checks, because a failing QCOMPARE returns from the function at once
        // and would leave the rest of the run with the small limit and the ignored signal.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);

        QCOMPARE(run.failure, QStringLiteral("无法保存更新包，请检查磁盘空间和权限"));
        QCOMPARE(m_fixture->mirror_requests() - mirror_before, mirror_requests);
        // The primary could have served the package, so a count of 0 shows that it was not tried.
        QCOMPARE(m_fixture->primary_requests() - primary_before, 0);
        QVERIFY(!QFileInfo::exists(PartialDownload::temporary_path_for(destination)));
        // Asks for a file and not for mere existence, since in one row a folder legitimately
        // stands at this path.
        QVERIFY(!QFileInfo(destination).isFile());
    }

    void cancelling_leaves_no_file_data() {
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("moment");
        QTest::addColumn<int>("primary_requests");
        // The callback answers true from its first call, so the request must not even be sent.
        QTest::newRow("before the request") << "good.deb"
                                            << "at once" << 0;
        QTest::newRow("between pieces") << "good.deb"
                                        << "after the first piece" << 1;
        // The read time-out is a minute here: only the poll while the line is silent ends it.
        QTest::newRow("while the server is silent") << "silent.deb"
                                                    << "a moment later" << 1;
    }
    void cancelling_leaves_no_file() {
        QFETCH(QString, primary);
        QFETCH(QString, moment);
        QFETCH(int, primary_requests);
        const int mirror_before = m_fixture->mirror_requests();
        const int primary_before = m_fixture->primary_requests();
        QTemporaryDir folder;
        const QString destination = folder.filePath(QStringLiteral("a.deb"));
        qint64 received = 0;
        QElapsedTimer started;
        started.start();
        const auto cancelled = [&] {
            if (moment == QLatin1String("at once"))
                return true;
            // Looks at the temporary file on disk instead of the reported progress, which comes in
            // steps and may lag behind. The QFileInfo is built anew on each call, so its size is
            // not a cached one.
            if (moment == QLatin1String("after the first piece"))
                return QFileInfo(PartialDownload::temporary_path_for(destination)).size() > 0;
            return started.elapsed() > 300;
        };
        DownloadTimeouts patient;
        // Long enough that a time-out cannot pass for the cancellation, which is due after 300 ms.
        patient.primary_read = std::chrono::minutes(1);

        // Calls download_installer directly, because download() would fold a cancellation and
        // other errors into the same text. The handler for UpdateCancelled stands first, before
        // the broader UpdateError; the prefix in the second marks an error of the wrong type.
        Run run;
        try {
            download_installer(
                m_fixture->release(primary), destination, [&](qint64 bytes, qint64) { received = bytes; },
                cancelled, patient, DownloadRoutes{m_fixture->connect_to()});
        } catch (const UpdateCancelled &cancellation) {
            run.failure = cancellation.message();
        } catch (const UpdateError &error) {
            run.failure = QStringLiteral("not a cancellation: ") + error.message();
        }

        QCOMPARE(run.failure, QStringLiteral("已取消下载"));
        QCOMPARE(m_fixture->primary_requests() - primary_before, primary_requests);
        QCOMPARE(m_fixture->mirror_requests(), mirror_before);
        // The last report must be short of 307200 bytes; otherwise the download would have
        // finished before the cancellation took hold.
        QVERIFY(received < DownloadFixture::PACKAGE_BYTES);
        QCOMPARE(entries(folder.path()), QStringList());
    }

    // The primary offers good.deb, so falling back after the cancelled mirror would succeed and
    // add a primary request. The empty folder and the unchanged count exclude that.
    void a_cancelled_mirror_does_not_fall_back() {
        const int primary_before = m_fixture->primary_requests();
        QTemporaryDir folder;
        const QString destination = folder.filePath(QStringLiteral("a.deb"));
        DownloadTimeouts patient;
        patient.mirror_read = std::chrono::minutes(1);
        const Run run = download(
            m_fixture->release(QStringLiteral("good.deb"), QStringLiteral("silent.deb")), destination,
            [started = std::make_shared<QElapsedTimer>()] {
                // The clock starts at the first poll, not when the lambda is made. It is held by a
                // shared_ptr because std::function may copy the callable, and copies must share
                // one start time; the pointer also lets the non-mutable lambda start it.
                if (!started->isValid())
                    started->start();
                return started->elapsed() > 300;
            },
            patient);
        QCOMPARE(run.failure, QStringLiteral("已取消下载"));
        QCOMPARE(m_fixture->primary_requests(), primary_before);
        QCOMPARE(entries(folder.path()), QStringList());
    }

    void a_new_download_replaces_the_old_file_and_a_leftover_temporary() {
        QTemporaryDir folder;
        const QString destination = folder.filePath(QStringLiteral("a.deb"));
        // Both places hold old bytes beforehand. Appending to the leftover temporary would put 16
        // stale bytes before the package, and keeping the old destination would show in the
        // comparison at the end.
        for (const QString &path : {destination, PartialDownload::temporary_path_for(destination)}) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older package");
        }
        const Run run = download(m_fixture->release(QStringLiteral("good.deb")), destination);
        QCOMPARE(run.failure, QString());
        QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("a.deb")});
        QFile file(destination);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == DownloadFixture::package());
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The .moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUpdateDownload)
#include "tst_update_download.moc"
