/*
 * Runs attachment operations in TransferDialog objects and routes their signals to the caller, the
 * pet and the chat page. A dialog stays in m_transfers from its creation until it settles, and the
 * settled handler then schedules its deletion. The session token is copied at the start, and
 * whatever reaches the caller or the pet first compares it with the current one. reject_all()
 * records dialogs in m_rejected, which the settled handler reads to tell a logout from a user's
 * cancel.
 */
#include "app/attachment_transfers.h"

#include "app/desktop.h"
#include "app/main_window.h"
#include "app/session.h"
#include "attachments/attachment_service.h"
#include "attachments/object_store_client.h"
#include "attachments/transfer_signals.h"
#include "pet/pet_window.h"
#include "windows/chat_page.h"
#include "windows/inline_transfer_row.h"

#include <QThread>

namespace lintor {
namespace {

constexpr int PET_PROGRESS_MS = 60000;

} // namespace

AttachmentTransfers::AttachmentTransfers(const ApiClient &api, Session &session, Desktop &desktop,
                                         PetWindow *pet, QString storage_host, QObject *parent)
    : QObject(parent), m_session(session), m_desktop(desktop), m_pet(pet) {
    // The service refers to the object-store client: one block keeps both for the last operation.
    struct Clients {
        // Declared before the service, so it is constructed first and destroyed last.
        ObjectStoreClient object_store;
        AttachmentService service;
        Clients(const ApiClient &api, QString host) : service(api, object_store, std::move(host)) {}
    };
    auto clients = std::make_shared<Clients>(api, std::move(storage_host));
    // This aliasing pointer points at the service but shares ownership of the whole Clients block,
    // so holding the service also keeps the object-store client alive.
    m_service = std::shared_ptr<const AttachmentService>(clients, &clients->service);
}

AttachmentTransfers::~AttachmentTransfers() {
    // Each dialog cancels and waits for its operation as it goes.
    const QList<TransferDialog *> transfers = m_transfers;
    // Emptied before the deletions, so the member never holds pointers to deleted dialogs.
    m_transfers.clear();
    qDeleteAll(transfers);
}

TransferDialog *
AttachmentTransfers::start_attachment_transfer(const QString &title, TransferOperation operation,
                                               std::function<void(const TransferResult &)> completed,
                                               bool inline_mode, std::function<void()> cancelled) {
    // A missing token counts as an empty string, so a transfer begun with token "A" no longer
    // matches once the session has none.
    const QString token = m_session.token().value_or(QString());
    Session *session = &m_session;
    const auto same_session = [session, token] {
        return session->token().value_or(QString()) == token;
    };
    auto *dialog = new TransferDialog(
        title, std::move(operation),
        [same_session, completed = std::move(completed)](const TransferResult &result) {
            if (same_session() && completed)
                completed(result);
        },
        m_desktop.window(), inline_mode);
    m_transfers.append(dialog);
    if (inline_mode)
        show_inline(dialog, token);
    // Every failure ends what the pet shows for the attempt, whichever window shows the transfer.
    PetWindow *pet = m_pet;
    connect(dialog, &TransferDialog::failed, pet, [pet, same_session](const QString &text) {
        if (same_session())
            pet->finish_image_send(false, text);
    });
    // The bookkeeping and deletion run whatever the session; only the cancelled callback depends
    // on the token.
    connect(dialog, &TransferDialog::settled, this, [this, dialog, same_session, cancelled] {
        m_transfers.removeAll(dialog);
        // A dialog rejected by the session settles when its operation has wound down, which may be
        // well after reject_all() returned: it still counts as the session's, not the user's.
        const bool by_session = m_rejected.removeAll(dialog) > 0;
        if (dialog->cancelled() && dialog->result() != QDialog::Accepted && !by_session && same_session() &&
            cancelled)
            cancelled();
        // Deferred because this handler runs inside the dialog's own signal.
        dialog->deleteLater();
    });
    // Started only after every connection is made, so no early signal is lost.
    dialog->start();
    return dialog;
}

void AttachmentTransfers::show_inline(TransferDialog *dialog, const QString &token) {
    // Without a chat page there is no row, but progress can still reach the pet.
    if (ChatPage *page = m_desktop.chat_page()) {
        InlineTransferRow *row = page->add_inline_transfer();
        connect(dialog->transfer_signals(), &TransferSignals::progress, row,
                &InlineTransferRow::set_progress);
        connect(dialog, &TransferDialog::failed, row, &InlineTransferRow::set_failed);
        connect(dialog, &TransferDialog::settled, row, &InlineTransferRow::settle);
        connect(row, &InlineTransferRow::retry_requested, dialog, &TransferDialog::start);
        connect(row, &InlineTransferRow::cancel_requested, dialog, &TransferDialog::reject);
    }
    PetWindow *pet = m_pet;
    Session *session = &m_session;
    Desktop *desktop = &m_desktop;
    connect(dialog->transfer_signals(), &TransferSignals::progress, pet,
            [pet, session, desktop, token](int value, const QString &text) {
                // Checked at each progress signal, so hiding the window midway lets the next one
                // show on the pet.
                if (session->token().value_or(QString()) != token || desktop->window()->isVisible())
                    return;
                pet->show_notice(text + QLatin1Char(' ') + QString::number(value) + QLatin1Char('%'),
                                 PET_PROGRESS_MS);
            });
}

void AttachmentTransfers::reject_all() {
    // Walks a copy, since a dialog that settles inside reject() removes itself from m_transfers.
    const QList<TransferDialog *> transfers = m_transfers;
    for (TransferDialog *dialog : transfers) {
        // Recorded before reject() for the same reason; a second call, such as quitting after a
        // logout, adds no duplicate.
        if (!m_rejected.contains(dialog))
            m_rejected.append(dialog);
        dialog->reject();
    }
}

QList<QThread *> AttachmentTransfers::stop() {
    reject_all();
    QList<QThread *> threads;
    // Dialogs that settled during reject_all() have already left the list. The threads remain
    // children of their dialogs, so the caller only waits for them.
    for (TransferDialog *dialog : std::as_const(m_transfers)) {
        for (QThread *thread : dialog->findChildren<QThread *>(Qt::FindDirectChildrenOnly)) {
            if (thread->isRunning())
                threads.append(thread);
        }
    }
    return threads;
}

} // namespace lintor
