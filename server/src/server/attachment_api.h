#pragma once

#include "server/account_store.h"
#include "server/attachment_store.h"
#include "server/http_reply.h"
#include "server/object_grants.h"
#include "server/session_store.h"

#include <QHttpServerRequest>

#include <functional>

namespace lintor::server {

// The attachment endpoints on the API port: "initiate", "complete", DELETE and the download grant
// under "/api/attachments/", and the older whole-body reads "/api/images/ID" and "/api/files/ID".
// An attachment belongs to the conversation it was sent in: only a member of that conversation
// with a live desktop session learns of it, anyone else gets the same 404 as for an id that never
// existed; only its uploader completes or deletes it. The bytes themselves go to and come from
// the object store (ObjectStore) through grants.
class AttachmentApi {
public:
    // `clock_ms` is the server's clock; an account may begin uploads of `bytes_per_day` declared
    // bytes in any 24 hours (cancelled ones given back).
    AttachmentApi(const AccountStore &accounts, const SessionStore &sessions, AttachmentStore &attachments,
                  const ObjectGrants &grants, Clock clock, qint64 bytes_per_day);

    static bool handles(const QString &path);
    HttpReply handle(const QHttpServerRequest &request);

    // The metadata object "complete" answers with; it becomes the message's content whole.
    static Json metadata(const Attachment &attachment);

private:
    HttpReply initiate(const QHttpServerRequest &request, const Account &account,
                       const QString &session_digest);
    HttpReply complete(const Attachment &attachment);
    HttpReply download_grant(const QHttpServerRequest &request, const Attachment &attachment,
                             const Account &account, const QString &session_digest);
    HttpReply whole_body(const Attachment &attachment, const QString &variant);
    // The attachment when `account` may see it (a member of its conversation).
    std::optional<Attachment> visible(const QString &id, const Account &account) const;

    const AccountStore &m_accounts;
    const SessionStore &m_sessions;
    AttachmentStore &m_attachments;
    const ObjectGrants &m_grants;
    const Clock m_now;
    qint64 m_bytes_per_day;
};

} // namespace lintor::server
