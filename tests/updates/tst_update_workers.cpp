/*
 * Runs the check and download workers as real threads against a local fixture and watches their
 * signals from the test's thread. Each test parents its worker to a local owner, connects its
 * spies before start, and waits for the thread to end before the owner goes out of scope, because
 * destroying a running QThread is fatal. The waits on signals run the event loop, which queued
 * deliveries to this thread need.
 */
#include "download_fixture.h"
#include "updates/update_check_worker.h"
#include "updates/update_download_worker.h"

#include <QtTest>

using namespace lintor;
using lintor::test::DownloadFixture;

// The controller only ever sees the workers' signals, on its own thread: each run ends in exactly
// one result, and a cancel is a failure with its own text.
class TestUpdateWorkers : public QObject {
    Q_OBJECT

    std::unique_ptr<DownloadFixture> m_fixture;

    // Where each of the worker's signals was delivered.
    template <typename Worker, typename Signal>
    static void record_thread(Worker *worker, Signal signal, QList<QThread *> &threads) {
        // The worker's parent is the context object, so the lambda runs in the thread that object
        // lives in: a signal emitted from another thread is queued to it. The list is held by
        // reference and has to outlive the deliveries.
        QObject::connect(worker, signal, worker->parent(),
                         [&threads] { threads << QThread::currentThread(); });
    }

private slots:
    void initTestCase() {
        // Done once, before the fixture exists and before the first worker starts; the tests then
        // share that fixture.
        test::forget_environment_proxies();
        m_fixture = std::make_unique<DownloadFixture>();
    }
    void cleanupTestCase() { m_fixture.reset(); }

    void a_check_reports_the_release_on_the_callers_thread() {
        QObject owner;
        auto *worker =
            new UpdateCheckWorker(QUrl(m_fixture->primary_base() + QStringLiteral("latest-linux.json")),
                                  DownloadFixture::trusted_host(), &owner);
        QSignalSpy checked(worker, &UpdateCheckWorker::checked);
        QSignalSpy failed(worker, &UpdateCheckWorker::failed);
        QSignalSpy finished(worker, &QThread::finished);
        QList<QThread *> threads;
        record_thread(worker, &UpdateCheckWorker::checked, threads);
        worker->start();
        QVERIFY(finished.wait(10000));
        // Polls while running the event loop instead of comparing once, so a result delivered just
        // after finished still counts.
        QTRY_COMPARE(checked.size(), 1);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(checked.first().first().value<UpdateRelease>().version(), QStringLiteral("1.2.0"));
        // Comparing whole lists checks two things: the signal was delivered once, and on this
        // thread.
        QCOMPARE(threads, QList<QThread *>{QThread::currentThread()});
    }

    void a_failed_check_reports_its_text() {
        QObject owner;
        // Plain HTTP to a host that is not loopback is refused with the address check's own text,
        // which has to arrive unchanged through failed.
        auto *worker =
            new UpdateCheckWorker(QUrl(QStringLiteral("http://kezu.example/latest-linux.json")), {}, &owner);
        QSignalSpy checked(worker, &UpdateCheckWorker::checked);
        QSignalSpy failed(worker, &UpdateCheckWorker::failed);
        worker->start();
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("更新必须通过 HTTPS 下载"));
        // QThread::wait blocks without running the event loop, so it comes after the wait for the
        // signal. Once it returns, run has ended and can emit no late checked.
        QVERIFY(worker->wait(10000));
        QCOMPARE(checked.size(), 0);
    }

    void a_download_reports_progress_and_the_path() {
        QObject owner;
        QTemporaryDir folder;
        const QString destination = folder.filePath(QStringLiteral("lintor_1.2.0_amd64.deb"));
        auto *worker =
            new UpdateDownloadWorker(m_fixture->release(QStringLiteral("good.deb")), destination, &owner);
        QSignalSpy progress(worker, &UpdateDownloadWorker::progress_changed);
        QSignalSpy downloaded(worker, &UpdateDownloadWorker::downloaded);
        QSignalSpy failed(worker, &UpdateDownloadWorker::failed);
        QList<QThread *> threads;
        record_thread(worker, &UpdateDownloadWorker::downloaded, threads);
        worker->start();
        QVERIFY(downloaded.wait(10000));
        QCOMPARE(downloaded.first().first().toString(), destination);
        QCOMPARE(failed.size(), 0);
        // Must come before last(), which may not be called on an empty list.
        QVERIFY(!progress.isEmpty());
        // The last report has to show both values at the package size, so a download may not end
        // on a partial figure.
        QCOMPARE(progress.last().at(0).toLongLong(), DownloadFixture::PACKAGE_BYTES);
        QCOMPARE(progress.last().at(1).toLongLong(), DownloadFixture::PACKAGE_BYTES);
        QCOMPARE(threads, QList<QThread *>{QThread::currentThread()});
        QVERIFY(worker->wait(10000));
    }

    void an_interruption_is_the_cancel() {
        QObject owner;
        QTemporaryDir folder;
        DownloadTimeouts patient;
        // The read time-out of 60 seconds is far beyond the 10 seconds the test waits for failed,
        // so a cancel that goes unnoticed fails the test instead of being hidden by the time-out.
        patient.primary_read = std::chrono::minutes(1);
        auto *worker = new UpdateDownloadWorker(m_fixture->release(QStringLiteral("silent.deb")),
                                                folder.filePath(QStringLiteral("a.deb")), &owner, patient);
        QSignalSpy downloaded(worker, &UpdateDownloadWorker::downloaded);
        QSignalSpy failed(worker, &UpdateDownloadWorker::failed);
        QSignalSpy progress(worker, &UpdateDownloadWorker::progress_changed);
        worker->start();
        // Cancelled once the attempt has begun: before its request or while the server is silent,
        // it is the worker's to notice, not the read time-out's (a minute here).
        QVERIFY(progress.wait(10000));
        // This only sets a flag on the thread; the worker has to look at it while it waits for
        // data.
        worker->requestInterruption();
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("已取消下载"));
        QCOMPARE(downloaded.size(), 0);
        QVERIFY(worker->wait(10000));
        // Looked at after the thread has ended, and with hidden entries included, so a partial
        // file left under a dotted name would show up too.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

// A QCoreApplication is enough: the workers need an event loop for their signals but no windows.
QTEST_GUILESS_MAIN(TestUpdateWorkers)
#include "tst_update_workers.moc"
