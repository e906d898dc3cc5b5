#pragma once

#include "attachments/attachment_variant.h"
#include "attachments/transfer_cancel.h"
#include "common/json.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace lintor {

class ApiClient;
class ObjectStoreClient;

// Reports (percentage, text); called from any transfer thread.
using TransferProgress = std::function<void(int percent, const QString &text)>;

// The two attachment transfers: the server hands out short-lived grants, the bytes go straight
// between this machine and the object store, and only addresses that pass trusted_url() for
// `storage_host` are ever contacted. Blocking: call from a transfer thread, never the GUI thread.
// One service may run any number of transfers at once.
//
//     AttachmentService service(api, object_store, attachment_storage_host());
//     Json metadata = service.upload(token, "file", "notes.pdf", {{"file", variant}}, progress, cancel);
//
// Failures are thrown: TransferCancelled, ApiError with the texts of the REST client or of the
// checks here, ValueError for an attachment id the server should not have sent.
class AttachmentService {
public:
    AttachmentService(const ApiClient &api, const ObjectStoreClient &object_store, QString storage_host);

    // Announces the variants, PUTs them (at most two at once, sharing one byte counter; the first
    // failure stops the other at its next piece), completes the attachment and returns the
    // server's metadata object. Once the server knows the attachment, any failure or cancel
    // deletes it again before the failure is passed on.
    Json upload(const QString &token, const QString &kind, const QString &file_name,
                const VariantList &variants, const TransferProgress &progress,
                const CancelToken &cancel) const;

    // The verified bytes of one variant: no more than the grant's size and the variant's limit
    // (MAX_THUMBNAIL_BYTES for "thumbnail", MAX_BYTES otherwise), stopping at the first byte too
    // many, and matching the grant's SHA-256. `attachment_id` has passed asset_id().
    QByteArray download(const QString &token, const QString &attachment_id, const QString &variant_name,
                        const TransferProgress &progress, const CancelToken &cancel) const;

    const QString &storage_host() const { return m_storage_host; }

private:
    void put_variants(const Json &uploads, const VariantList &variants, const TransferProgress &progress,
                      const CancelToken &cancel) const;

    const ApiClient &m_api;
    const ObjectStoreClient &m_object_store;
    QString m_storage_host;
};

} // namespace lintor
