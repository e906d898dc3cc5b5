#pragma once

#include "server/account_store.h"
#include "server/attachment_store.h"
#include "server/object_grants.h"
#include "server/session_store.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <variant>

namespace lintor::server {

// The head of one request on the object-store port, as ObjectConnection read it off the wire:
// nothing decoded, header names lower-cased.
struct ObjectRequest {
    QByteArray method;
    QByteArray path;  // the target up to "?"
    QByteArray query; // after "?", raw
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray &lower_name) const;
    int count(const QByteArray &lower_name) const;
};

// What the object store allows: a PUT of one pending variant by its uploader with exactly the
// grant's "Content-Type", "Content-Length" and "Content-MD5", and a GET of one completed
// variant by a member of its conversation, each under an unexpired grant whose desktop session
// is still live. Everything else is refused before a byte of a body is read. The bytes that
// arrive must match the declared length, MD5 and SHA-256 before they become the variant.
class ObjectStore {
public:
    ObjectStore(const AccountStore &accounts, const SessionStore &sessions, AttachmentStore &attachments,
                const ObjectGrants &grants, Clock clock = {});

    struct Refusal {
        int status = 400;
        QString detail;
    };
    struct Upload {
        QString attachment_id;
        QString variant;
        qint64 length = 0;
        QByteArray md5;    // raw digest
        QByteArray sha256; // raw digest
    };
    struct Download {
        QString path;
        qint64 size = 0;
        QByteArray mime_type;
    };

    std::variant<Refusal, Upload> accept_upload(const ObjectRequest &request) const;
    // The bytes of an accepted upload have all arrived in `temporary_path` with these digests:
    // they become the variant, or are removed and the refusal says why.
    std::optional<Refusal> finish_upload(const Upload &upload, const QString &temporary_path,
                                         const QByteArray &md5, const QByteArray &sha256);
    std::variant<Refusal, Download> accept_download(const ObjectRequest &request) const;

    // Bodies beyond this are never read, whatever the request says.
    static qint64 max_body_bytes();
    std::unique_ptr<QFile> create_temporary() const { return m_attachments.create_temporary(); }

private:
    struct Target {
        QString attachment_id;
        QString variant;
    };
    std::optional<Target> parse_path(const QByteArray &path) const;
    // The attachment the grant's holder may act on, or the refusal.
    // `uploader_only`: the grant's holder must be the one who started the attachment.
    std::variant<Refusal, Attachment> authorise(const ObjectRequest &request, const Target &target,
                                                const ObjectGrants::UploadHeaders &headers,
                                                bool uploader_only) const;

    const AccountStore &m_accounts;
    const SessionStore &m_sessions;
    AttachmentStore &m_attachments;
    const ObjectGrants &m_grants;
    const Clock m_now;
};

} // namespace lintor::server
