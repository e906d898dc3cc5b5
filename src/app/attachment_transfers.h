#pragma once

#include "attachments/transfer_dialog.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThread;

namespace lintor {

class ApiClient;
class AttachmentService;
class Desktop;
class ObjectStoreClient;
class PetWindow;
class Session;

// Hosts every attachment transfer of the session: each runs in a TransferDialog bound to the
// token that was current when it started, so a result that arrives after a logout or an account
// change is dropped. Inline transfers (picture sends) show as a row of the chat page, and on the
// pet while the chat window is hidden; the others show their own small window. Every failure
// also ends the pet's picture pose with its text. A dialog is deleted once it has settled; logout
// rejects all of them.
//
// It owns the object-store client and the attachment service the operations share; operations
// hold the service by shared pointer, so it outlives any transfer still winding down.
class AttachmentTransfers : public QObject {
    Q_OBJECT
public:
    AttachmentTransfers(const ApiClient &api, Session &session, Desktop &desktop, PetWindow *pet,
                        QString storage_host, QObject *parent = nullptr);
    ~AttachmentTransfers() override;

    std::shared_ptr<const AttachmentService> service() const { return m_service; }

    // Starts `operation` in a new dialog titled `title`. `completed` runs on the GUI thread with the
    // result, only while the session is the one the transfer began in; it may throw to fail the
    // dialog. `cancelled` runs when the user cancelled or closed it before it succeeded (not at a
    // logout).
    TransferDialog *start_attachment_transfer(const QString &title, TransferOperation operation,
                                              std::function<void(const TransferResult &)> completed,
                                              bool inline_mode, std::function<void()> cancelled = {});
    // Logout: every open transfer is rejected; none of their completions runs.
    void reject_all();
    // Quitting: as reject_all(); returns the transfer threads still running, to be waited for.
    QList<QThread *> stop();

    QList<TransferDialog *> transfers() const { return m_transfers; }

private:
    void show_inline(TransferDialog *dialog, const QString &token);

    Session &m_session;
    Desktop &m_desktop;
    PetWindow *m_pet;
    std::shared_ptr<const AttachmentService> m_service;
    QList<TransferDialog *> m_transfers;
    // Rejected by reject_all() and not settled yet: their `cancelled` never runs.
    QList<TransferDialog *> m_rejected;
};

} // namespace lintor
