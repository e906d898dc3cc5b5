/*
 * Drives the transfer dialog through its life: start, progress, then success, failure with retry,
 * or cancel. Each test hands it small lambdas, an operation that runs on a thread of its own and a
 * completion that receives the result. What the operation reports or throws reaches the test
 * through signals, watched by spies that are attached before start() so that nothing is missed.
 * Tests that depend on timing use semaphores or the cancel token to fix the order between the two
 * threads.
 */
#include "attachments/attachment_texts.h"
#include "attachments/transfer_dialog.h"
#include "attachments/transfer_signals.h"
#include "common/value_error.h"
#include "net/api_error.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <functional>
#include <semaphore>
#include <thread>

using namespace lintor;

namespace {

// What an operation throws, by name, so the table can say it.
void throw_named(const QString &kind) {
    // Stands in for the ways an operation can fail. An int does not derive from std::exception, so
    // only a catch-all handler stops it. A name not listed here throws nothing.
    if (kind == QLatin1String("api"))
        throw ApiError(QStringLiteral("服务器开小差了"), 500);
    if (kind == QLatin1String("value"))
        throw ValueError(attachment_texts::IMAGE_TOO_MANY_PIXELS);
    if (kind == QLatin1String("runtime"))
        throw std::runtime_error("libcurl said something technical");
    if (kind == QLatin1String("int"))
        throw 42;
}

// Waits for the operation's thread to let go; the GUI thread keeps turning meanwhile.
bool settles(QSignalSpy &spy) {
    // The count is looked at first because wait() notices only signals that arrive after it was
    // called. An emission that has already happened would otherwise cost the full five seconds and
    // then fail.
    return spy.count() > 0 || spy.wait(5000);
}

} // namespace

class TestTransferDialog : public QObject {
    Q_OBJECT

private slots:
    void success_runs_the_completion_once() {
        int completions = 0;
        QByteArray completed_with;
        TransferDialog dialog(
            QStringLiteral("发送文件"),
            [](const TransferProgress &progress, const CancelToken &) {
                progress(40, attachment_texts::UPLOADING);
                progress(95, attachment_texts::VERIFYING);
                return TransferResult{Json{{"file_id", "f1"}}, QByteArray("bytes"), {}};
            },
            [&](const TransferResult &result) {
                ++completions;
                completed_with = result.data;
            });
        QSignalSpy settled(&dialog, &TransferDialog::settled);
        QSignalSpy progress(dialog.transfer_signals(), &TransferSignals::progress);
        dialog.start();
        // No events are processed between start() and these checks. The first status text is
        // therefore still in place, even if the operation has already reported 40.
        QVERIFY(dialog.running());
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.status_text(), attachment_texts::PREPARING);
        QVERIFY(settles(settled));
        QCOMPARE(completions, 1);
        QCOMPARE(completed_with, QByteArray("bytes"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(progress.count(), 2);
        // The last report stays on display; success does not move it to 100%.
        QCOMPARE(dialog.percent_text(), QStringLiteral("95%"));
        QCOMPARE(dialog.status_text(), attachment_texts::VERIFYING);
        QCOMPARE(settled.count(), 1);
    }

    void failures_data() {
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<QString>("text");
        // The messages of ApiError and ValueError are shown as they are. The other two rows expect
        // the general text, so technical wording does not reach the user.
        QTest::newRow("server failure") << "api" << QStringLiteral("服务器开小差了");
        QTest::newRow("bad picture") << "value" << attachment_texts::IMAGE_TOO_MANY_PIXELS;
        QTest::newRow("anything else") << "runtime" << attachment_texts::TRANSFER_FAILED;
        QTest::newRow("not even an exception") << "int" << attachment_texts::TRANSFER_FAILED;
    }
    void failures() {
        QFETCH(QString, thrown);
        QFETCH(QString, text);
        // Atomic because the operation raises it on its own thread while the test reads it here.
        // fetch_add returns the value from before: 0 on the first run, which throws, and 1 on the
        // retry, which succeeds.
        std::atomic<int> runs{0};
        int completions = 0;
        TransferDialog dialog(
            QStringLiteral("发送文件"),
            [&](const TransferProgress &, const CancelToken &) {
                // The first run fails, a retry starts over and succeeds.
                if (runs.fetch_add(1) == 0)
                    throw_named(thrown);
                return TransferResult{};
            },
            [&](const TransferResult &) { ++completions; });
        QSignalSpy failed(&dialog, &TransferDialog::failed);
        QSignalSpy settled(&dialog, &TransferDialog::settled);
        dialog.start();
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().toString(), text);
        QCOMPARE(dialog.status_text(), text);
        QVERIFY(!dialog.retry_button()->isHidden());
        QCOMPARE(dialog.cancel_button()->text(), attachment_texts::CLOSE);
        // A failure does not settle the dialog. It stays open with retry on offer, and the second
        // button now closes it.
        QCOMPARE(settled.count(), 0);

        dialog.retry_button()->click();
        // Checked straight after the click, before events are processed: a retry puts the buttons
        // back at once and does not wait for the new run to report.
        QVERIFY(dialog.retry_button()->isHidden());
        QCOMPARE(dialog.cancel_button()->text(), attachment_texts::CANCEL);
        QVERIFY(settles(settled));
        QCOMPARE(runs.load(), 2);
        QCOMPARE(completions, 1);
    }

    void closing_after_a_failure_settles() {
        TransferDialog dialog(QStringLiteral("下载文件"),
                              [](const TransferProgress &, const CancelToken &) -> TransferResult {
                                  throw ApiError(attachment_texts::CHECK_FAILED);
                              },
                              {});
        QSignalSpy failed(&dialog, &TransferDialog::failed);
        QSignalSpy settled(&dialog, &TransferDialog::settled);
        dialog.start();
        QVERIFY(failed.wait(5000));
        dialog.cancel_button()->click();
        // No wait is needed: with no operation running any more, the click settles the dialog
        // before it returns.
        QCOMPARE(settled.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // A cancel reaches the running operation, and the dialog settles only once it has stopped,
    // without a message and without the completion.
    void cancelling_while_running() {
        // Released by the operation as its first step. Acquiring it before reject() makes sure
        // that the cancel meets an operation already running, not one that has yet to begin.
        std::binary_semaphore entered{0};
        int completions = 0;
        TransferDialog dialog(
            QStringLiteral("发送图片"),
            [&](const TransferProgress &, const CancelToken &cancel) {
                entered.release();
                while (!cancel->is_set())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                check_cancel(cancel);
                return TransferResult{};
            },
            [&](const TransferResult &) { ++completions; });
        QSignalSpy settled(&dialog, &TransferDialog::settled);
        QSignalSpy failed(&dialog, &TransferDialog::failed);
        dialog.start();
        entered.acquire();
        dialog.reject();
        // reject() only asks the operation to stop. Settling at this point would mean the dialog
        // had not waited for the thread.
        QCOMPARE(settled.count(), 0);
        QVERIFY(settles(settled));
        // A cancel is not a failure, so no error signal is expected.
        QCOMPARE(failed.count(), 0);
        QCOMPARE(completions, 0);
        QCOMPARE(settled.count(), 1);
    }

    // The cancel came too late to stop the operation: its result is not used.
    void a_cancel_after_the_operation_returned_skips_the_completion() {
        // Holds the operation back until reject() has been called. It never looks at the token and
        // returns an ordinary result, so the dialog itself has to remember the cancel and drop
        // that result.
        std::binary_semaphore release{0};
        int completions = 0;
        TransferDialog dialog(
            QStringLiteral("发送图片"),
            [&](const TransferProgress &, const CancelToken &) {
                release.acquire();
                return TransferResult{};
            },
            [&](const TransferResult &) { ++completions; });
        QSignalSpy settled(&dialog, &TransferDialog::settled);
        dialog.start();
        dialog.reject();
        release.release();
        QVERIFY(settles(settled));
        QCOMPARE(completions, 0);
    }

    void a_failing_completion_shows_the_save_failure() {
        TransferDialog dialog(
            QStringLiteral("下载文件"),
            [](const TransferProgress &, const CancelToken &) { return TransferResult{}; },
            [](const TransferResult &) { throw ValueError(QStringLiteral("disk full")); });
        QSignalSpy failed(&dialog, &TransferDialog::failed);
        dialog.start();
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().toString(), attachment_texts::LOCAL_SAVE_FAILED);
        QVERIFY(!dialog.retry_button()->isHidden());
    }

    void an_inline_dialog_stays_hidden_and_reports_through_its_carrier() {
        TransferDialog dialog(
            QStringLiteral("发送图片"),
            [](const TransferProgress &progress, const CancelToken &) {
                progress(50, attachment_texts::UPLOADING);
                return TransferResult{};
            },
            {}, nullptr, true);
        QSignalSpy progress(dialog.transfer_signals(), &TransferSignals::progress);
        QSignalSpy settled(&dialog, &TransferDialog::settled);
        dialog.start();
        QVERIFY(!dialog.isVisible());
        QVERIFY(settles(settled));
        QCOMPARE(progress.count(), 1);
        QVERIFY(!dialog.isVisible());
    }

    void rejecting_an_idle_dialog_settles_at_once() {
        TransferDialog dialog(QStringLiteral("发送图片"),
                              [](const TransferProgress &, const CancelToken &) { return TransferResult{}; },
                              {});
        QSignalSpy settled(&dialog, &TransferDialog::settled);
        // Nothing was started, so there is no thread to wait for. The second reject() must not
        // emit settled again, or a listener would handle the same end twice.
        dialog.reject();
        QCOMPARE(settled.count(), 1);
        dialog.reject();
        QCOMPARE(settled.count(), 1);
    }

    // Destroying a dialog whose operation still runs cancels it and waits, so the operation never
    // reports to a carrier that is gone.
    void destroying_a_running_dialog_waits_for_its_operation() {
        std::atomic<bool> ended{false};
        {
            // The inner block exists to run the destructor at its closing brace. The operation
            // leaves its loop only when the token is set, so the destructor has to cancel before
            // it waits, or the two would block each other.
            TransferDialog dialog(QStringLiteral("发送图片"),
                                  [&](const TransferProgress &progress, const CancelToken &cancel) {
                                      while (!cancel->is_set())
                                          std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                      // Reports after the cancel, while the destructor is waiting.
                                      // The object that carries the signals must still be alive
                                      // here.
                                      progress(10, QStringLiteral("late"));
                                      ended = true;
                                      return TransferResult{};
                                  },
                                  {});
            dialog.start();
        }
        // True right after the block only if the destructor waited for the operation. Turning the
        // event loop afterwards gives any report still queued its chance to be delivered with the
        // dialog gone.
        QVERIFY(ended.load());
        QCoreApplication::processEvents();
    }

    void look() {
        TransferDialog dialog(QStringLiteral("发送文件"),
                              [](const TransferProgress &, const CancelToken &) { return TransferResult{}; },
                              {});
        // Equal minimum and maximum widths pin the dialog at 340. The remaining checks describe a
        // dialog that was never started.
        QCOMPARE(dialog.width(), 340);
        QCOMPARE(dialog.minimumWidth(), 340);
        QCOMPARE(dialog.maximumWidth(), 340);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("发送文件"));
        QCOMPARE(dialog.status_text(), attachment_texts::PREPARING);
        QCOMPARE(dialog.percent_text(), QStringLiteral("0%"));
        QVERIFY(dialog.retry_button()->isHidden());
        QCOMPARE(dialog.retry_button()->text(), attachment_texts::RETRY);
        QCOMPARE(dialog.cancel_button()->text(), attachment_texts::CANCEL);
        QVERIFY(!dialog.isModal());
    }
};

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestTransferDialog)
#include "tst_transfer_dialog.moc"
