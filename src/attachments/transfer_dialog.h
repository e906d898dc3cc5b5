#pragma once

#include "attachments/attachment_service.h"
#include "attachments/transfer_cancel.h"
#include "attachments/transfer_result.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

namespace lintor {

class TransferSignals;

// Runs on a thread of its own and reports through `progress`; must check `cancel` (or pass it to
// the transfers, which do). Throws to fail: ApiError and ValueError texts are shown as they are,
// anything else as "传输失败，请重试".
using TransferOperation =
    std::function<TransferResult(const TransferProgress &progress, const CancelToken &cancel)>;
// Runs on the GUI thread with the operation's result; throws to fail, which shows
// "本地保存失败，请检查磁盘空间后重试".
using TransferCompletion = std::function<void(const TransferResult &result)>;

// A cancellable progress dialog for one attachment transfer, which it runs on a background
// thread: idle → running (start) → succeeded (accepted, settled) | failed (waiting for "重试",
// which runs the whole operation again, or for "关闭") | cancelled (settled once the operation
// has stopped, at its next cancellation check). An inline dialog never shows itself: the chat
// page's transfer row stands in for it, fed from transfer_signals().
//
// Signals: `settled()` once, when the dialog is done for good (its owner deletes it then);
// `failed(text)` after each failed run that was not cancelled. GUI thread only; destroying a
// dialog whose operation still runs cancels it and waits for the operation's end.
class TransferDialog : public QDialog {
    Q_OBJECT

public:
    TransferDialog(const QString &title, TransferOperation operation, TransferCompletion completed,
                   QWidget *parent = nullptr, bool inline_mode = false);
    ~TransferDialog() override;

    // Ignored while running.
    void start();
    // The cancel or close button, the close box, Escape, or the owner at logout.
    void reject() override;

    TransferSignals *transfer_signals() const { return m_signals; }
    bool is_inline() const { return m_inline; }
    bool running() const { return m_running; }
    bool cancelled() const { return m_cancel && m_cancel->is_set(); }
    bool is_settled() const { return m_settled; }

    QString status_text() const;
    QString percent_text() const;
    int progress_value() const;
    QPushButton *retry_button() const { return m_retry; }
    QPushButton *cancel_button() const { return m_cancel_button; }

signals:
    void settled();
    void failed(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void on_progress(int percent, const QString &text);
    void on_succeeded(const TransferResult &result);
    void on_failed(const QString &text);
    void show_failure(const QString &text);
    void settle();

    TransferOperation m_operation;
    TransferCompletion m_completed;
    bool m_inline;
    TransferSignals *m_signals;
    CancelToken m_cancel;
    QPointer<QThread> m_thread;
    bool m_running = false;
    bool m_settled = false;
    QLabel *m_status;
    QLabel *m_percent;
    QProgressBar *m_bar;
    QPushButton *m_retry;
    QPushButton *m_cancel_button;
};

} // namespace lintor
