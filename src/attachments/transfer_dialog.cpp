/*
 * Runs one transfer operation on a worker thread and shows its progress, with a cancel button and,
 * after a failure, a retry button. start() gives each run a new cancel flag and worker, and the
 * worker reports only through the TransferSignals carrier to slots on the GUI thread. The success
 * and failure slots clear m_running and then either settle the dialog or leave it open for another
 * start(). When a run is under way, reject() sets the flag and hides the dialog, but settling
 * waits for the worker's final report.
 */
#include "attachments/transfer_dialog.h"

#include "attachments/attachment_texts.h"
#include "attachments/transfer_failure.h"
#include "attachments/transfer_signals.h"
#include "widgets/kezu_push_button.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

namespace lintor {
namespace {

const QString DIALOG_STYLE =
    QStringLiteral("QDialog#transferDialog { background: #FFFDFC; }"
                   "QLabel { color: #514543; }"
                   "QProgressBar#transferProgress { border: none; background: #F2E9E5; border-radius: 5px; }"
                   "QProgressBar#transferProgress::chunk { background: #F05047; border-radius: 5px; }");

// The text a failed run shows: the failure's own text where it has one meant for the user.
QString failure_text(const CancelToken &cancel) {
    // The flag is looked at first, so an error that the cancel itself provoked still reads as
    // cancelled. transfer_failure_text() rethrows, so this may only be called inside a catch
    // block.
    return cancel->is_set() ? attachment_texts::CANCELLED : transfer_failure_text();
}

} // namespace

TransferDialog::TransferDialog(const QString &title, TransferOperation operation,
                               TransferCompletion completed, QWidget *parent, bool inline_mode)
    : QDialog(parent), m_operation(std::move(operation)), m_completed(std::move(completed)),
      m_inline(inline_mode), m_signals(new TransferSignals(this)) {
    // A queued signal stores copies of its arguments, so TransferResult has to be known to the
    // metatype system.
    qRegisterMetaType<TransferResult>();
    setObjectName(QStringLiteral("transferDialog"));
    setWindowTitle(title);
    setModal(false);
    setFixedWidth(340);
    setStyleSheet(DIALOG_STYLE);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    auto *status_row = new QHBoxLayout();
    m_status = new QLabel(attachment_texts::PREPARING, this);
    m_status->setObjectName(QStringLiteral("transferStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_percent = new QLabel(QStringLiteral("0%"), this);
    m_percent->setObjectName(QStringLiteral("transferPercent"));
    status_row->addWidget(m_status, 1);
    status_row->addWidget(m_percent);
    layout->addLayout(status_row);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("transferProgress"));
    m_bar->setFixedHeight(14);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_retry = new KezuPushButton(attachment_texts::RETRY, this);
    m_retry->setObjectName(QStringLiteral("transferRetry"));
    m_retry->hide();
    m_cancel_button = new KezuPushButton(attachment_texts::CANCEL, this);
    m_cancel_button->setObjectName(QStringLiteral("transferCancel"));
    buttons->addWidget(m_retry);
    buttons->addWidget(m_cancel_button);
    layout->addLayout(buttons);

    connect(m_retry, &QPushButton::clicked, this, &TransferDialog::start);
    connect(m_cancel_button, &QPushButton::clicked, this, &TransferDialog::reject);
    connect(m_signals, &TransferSignals::progress, this, &TransferDialog::on_progress);
    connect(m_signals, &TransferSignals::succeeded, this, &TransferDialog::on_succeeded);
    connect(m_signals, &TransferSignals::failed, this, &TransferDialog::on_failed);
}

TransferDialog::~TransferDialog() {
    // Set before the wait below, so that the operation can stop at its next check instead of
    // running to its end.
    if (m_cancel)
        m_cancel->set();
    // The operation reports to this dialog's carrier: it must have ended before the carrier goes.
    if (m_thread)
        m_thread->wait();
}

void TransferDialog::start() {
    Q_ASSERT(thread() == QThread::currentThread());
    // m_running prevents a second worker beside the first; m_settled prevents a run in a dialog
    // its owner may already be deleting.
    if (m_running || m_settled)
        return;
    m_running = true;
    m_cancel = std::make_shared<CancelFlag>();
    m_retry->hide();
    m_cancel_button->setText(attachment_texts::CANCEL);
    on_progress(0, attachment_texts::PREPARING);
    if (!m_inline)
        show();

    TransferSignals *carrier = m_signals;
    const CancelToken cancel = m_cancel;
    const TransferProgress progress = [carrier](int percent, const QString &text) {
        emit carrier->progress(percent, text);
    };
    // The worker holds its own copy of the operation, so m_operation stays available for a retry,
    // and shares the flag, which lives as long as either side needs it.
    QThread *worker = QThread::create([operation = m_operation, progress, cancel, carrier] {
        // Both outcomes must leave as signals: an exception that escaped the thread function would
        // end the program.
        try {
            TransferResult result = operation(progress, cancel);
            emit carrier->succeeded(result);
        } catch (...) {
            emit carrier->failed(failure_text(cancel));
        }
    });
    worker->setParent(this);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // A QPointer turns null once deleteLater has removed the finished worker, so the destructor
    // never waits on a deleted thread.
    m_thread = worker;
    worker->start();
}

void TransferDialog::on_progress(int percent, const QString &text) {
    const int value = std::clamp(percent, 0, 100);
    m_bar->setValue(value);
    m_percent->setText(QString::number(value) + QLatin1Char('%'));
    m_status->setText(text);
}

void TransferDialog::on_succeeded(const TransferResult &result) {
    m_running = false;
    // A cancel can arrive after the operation has returned but before this queued call runs; the
    // result is then dropped and m_completed is not called.
    if (cancelled()) {
        settle();
        return;
    }
    try {
        if (m_completed)
            m_completed(result);
    } catch (...) {
        show_failure(attachment_texts::LOCAL_SAVE_FAILED);
        return;
    }
    // settle() comes last because its signal lets the owner delete the dialog.
    QDialog::accept();
    settle();
}

void TransferDialog::on_failed(const QString &text) {
    m_running = false;
    if (cancelled()) {
        settle();
        return;
    }
    show_failure(text);
}

void TransferDialog::show_failure(const QString &text) {
    m_status->setText(text);
    m_retry->show();
    m_cancel_button->setText(attachment_texts::CLOSE);
    emit failed(text);
}

void TransferDialog::reject() {
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_cancel)
        m_cancel = std::make_shared<CancelFlag>();
    m_cancel->set();
    QDialog::reject();
    // With no run active, no worker report will follow, so the dialog settles here; otherwise
    // on_succeeded() or on_failed() does it.
    if (!m_running)
        settle();
}

void TransferDialog::closeEvent(QCloseEvent *event) {
    if (m_cancel)
        m_cancel->set();
    // For a visible dialog the base handler calls reject(), which takes care of settling.
    QDialog::closeEvent(event);
}

void TransferDialog::settle() {
    if (m_settled)
        return;
    m_settled = true;
    emit settled();
}

QString TransferDialog::status_text() const {
    return m_status->text();
}

QString TransferDialog::percent_text() const {
    return m_percent->text();
}

int TransferDialog::progress_value() const {
    return m_bar->value();
}

} // namespace lintor
