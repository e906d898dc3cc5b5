/*
 * Moves attachment bytes between memory and the object store, with the API server handing out the
 * grants. An upload announces its variants, checks all the returned grants, sends the bytes from
 * up to two threads and then asks the server to complete the attachment; a failure after the
 * announcement triggers a delete. A download checks the grant's size, address and digest before
 * fetching, then checks the received bytes against them. The service itself holds no per-transfer
 * state: counters and buffers are locals of each call, while the two clients are held by reference
 * and must outlive it.
 */
#include "attachments/attachment_service.h"

#include "attachments/attachment_texts.h"
#include "attachments/object_store_client.h"
#include "attachments/trusted_url.h"
#include "common/constants.h"
#include "common/validators.h"
#include "net/api_client.h"
#include "net/api_error.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace lintor {
namespace {

constexpr int COMPLETE_TIMEOUT_SECONDS = 60;

[[noreturn]] void transfer_failed() {
    throw ApiError(attachment_texts::TRANSFER_FAILED);
}

QString attachment_path(const QString &id, const QString &suffix = {}) {
    return QStringLiteral("/api/attachments/") + id + suffix;
}

// A header value the grant gives as text (or, for the length, as a number). Line breaks and
// other control characters would let a grant add headers of its own choosing.
QByteArray header_value(const Json &headers, const char *wanted) {
    // Fails the transfer when the header is missing, empty, over 1024 bytes or of another type, so
    // callers get a usable value or an exception.
    if (!headers.is_object())
        transfer_failed();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        // Header names are case-insensitive in HTTP, so a grant may spell this "content-md5".
        if (QString::fromStdString(it.key()).compare(QLatin1String(wanted), Qt::CaseInsensitive) != 0)
            continue;
        QByteArray value;
        if (it.value().is_string())
            value = QByteArray::fromStdString(it.value().get<std::string>());
        else if (it.value().is_number_integer())
            value = QByteArray::number(qint64(it.value().get<qint64>()));
        else
            transfer_failed();
        if (value.isEmpty() || value.size() > 1024)
            transfer_failed();
        for (char c : value) {
            // The cast matters where char is signed: bytes from 0x80 up would be negative and
            // count as control characters.
            if (static_cast<unsigned char>(c) < 32 || c == 127)
                transfer_failed();
        }
        return value;
    }
    transfer_failed();
}

// What one variant's PUT needs from its grant, checked before anything is sent.
struct PutGrant {
    QString url;
    ObjectStoreClient::Headers headers;
};

// Takes the grant filed under the variant's name and copies only the three headers named here; any
// others in the grant are ignored.
PutGrant put_grant(const Json &uploads, const NamedVariant &named, const QString &storage_host) {
    const Json &grant = json_member(uploads, ustr(named.name));
    const Json &url = json_member(grant, "url");
    PutGrant put;
    put.url = trusted_url(url.is_string() ? json_text(url) : QString(), storage_host);
    const Json &headers = json_member(grant, "headers");
    const QByteArray length = header_value(headers, "Content-Length");
    // The length sent is the length of the bytes: a grant for another size cannot be honoured.
    if (length != QByteArray::number(named.variant.data.size()))
        transfer_failed();
    put.headers = {{"Content-Type", header_value(headers, "Content-Type")},
                   {"Content-Length", length},
                   {"Content-MD5", header_value(headers, "Content-MD5")}};
    return put;
}

} // namespace

AttachmentService::AttachmentService(const ApiClient &api, const ObjectStoreClient &object_store,
                                     QString storage_host)
    : m_api(api), m_object_store(object_store), m_storage_host(std::move(storage_host)) {}

Json AttachmentService::upload(const QString &token, const QString &kind, const QString &file_name,
                               const VariantList &variants, const TransferProgress &progress,
                               const CancelToken &cancel) const {
    // A transfer cancelled before it starts never reaches the server.
    check_cancel(cancel);
    Json details = Json::object();
    for (const NamedVariant &named : variants)
        details[ustr(named.name)] = variant_metadata(named.variant);
    RequestOptions initiate;
    initiate.json = Json{{"kind", ustr(kind)}, {"filename", ustr(file_name)}, {"variants", details}};
    const Json answer =
        m_api.request(QStringLiteral("POST"), QStringLiteral("/api/attachments/initiate"), token, initiate);
    // Stays outside the try block: an id that asset_id() rejects must not be put into a DELETE
    // path.
    const QString attachment_id = asset_id(json_member(answer, "attachment_id"));

    // From here on the server holds something: whatever goes wrong deletes it again.
    try {
        put_variants(json_member(answer, "uploads"), variants, progress, cancel);
        // A cancel that arrives after the last piece is caught here, before the server is asked to
        // complete the attachment.
        check_cancel(cancel);
        if (progress)
            progress(95, attachment_texts::VERIFYING);
        RequestOptions complete;
        complete.timeout_seconds = COMPLETE_TIMEOUT_SECONDS;
        Json metadata = m_api.request(QStringLiteral("POST"), attachment_path(attachment_id, "/complete"),
                                      token, complete);
        if (!metadata.is_object())
            transfer_failed();
        // Still inside the try block, so a cancel noticed after completion also deletes the
        // attachment instead of leaving one the caller never receives.
        check_cancel(cancel);
        return metadata;
    } catch (...) {
        try {
            // The request is given no cancel token, so it is sent even when a cancel is what led
            // here.
            m_api.request(QStringLiteral("DELETE"), attachment_path(attachment_id), token);
        } catch (...) {
            // The delete is a courtesy; the server also drops uploads never completed.
        }
        // Rethrows the original failure; an exception from the delete has already been swallowed
        // by the inner handler.
        throw;
    }
}

void AttachmentService::put_variants(const Json &uploads, const VariantList &variants,
                                     const TransferProgress &progress, const CancelToken &cancel) const {
    // Every grant is checked before the first byte goes out.
    std::vector<PutGrant> grants;
    grants.reserve(size_t(variants.size()));
    // Grants are stored in the order of the variants, so one index later selects both.
    for (const NamedVariant &named : variants)
        grants.push_back(put_grant(uploads, named, m_storage_host));

    qint64 total = 0;
    for (const NamedVariant &named : variants)
        total += named.variant.data.size();
    // State common to the upload threads. The lock guards `sent`, `reported` and `first_failure`;
    // the two atomics are read without it.
    struct Shared {
        std::mutex lock;
        qint64 sent = 0;
        int reported = -1;
        std::atomic<bool> failed{false};
        std::exception_ptr first_failure;
        std::atomic<int> next{0};
    } shared;

    // Handed to the object store client with each put; throwing from it is how a put in progress
    // is stopped.
    const auto before_piece = [&](qsizetype length) {
        // The sibling failed: this one stops too, and the sibling's failure is the one reported.
        if (shared.failed.load())
            throw TransferCancelled();
        check_cancel(cancel);
        int percent = -1;
        {
            std::lock_guard guard(shared.lock);
            shared.sent += length;
            // Uploading fills 0 to 94, leaving 95 for the verifying step: 500 of 1000 bytes gives
            // 500 * 94 / 1000 = 47. The cap holds the value at 94 if more bytes are counted than
            // the total, and an empty total avoids the division.
            const int value = int(std::min<qint64>(94, total > 0 ? shared.sent * 94 / total : 94));
            // Only a higher percentage is reported, so many small pieces within one percent cause
            // a single call.
            if (value > shared.reported)
                percent = shared.reported = value;
        }
        // Called after the lock is released, so a slow callback does not block the other thread's
        // counting.
        if (percent >= 0 && progress)
            progress(percent, attachment_texts::UPLOADING);
    };
    const auto work = [&] {
        for (;;) {
            // Each index goes to exactly one thread. With three variants the threads take 0 and 1,
            // and whichever asks next takes 2; an index past the end finishes a thread.
            const int index = shared.next.fetch_add(1);
            if (index >= variants.size())
                return;
            try {
                check_cancel(cancel);
                if (shared.failed.load())
                    throw TransferCancelled();
                const PutGrant &grant = grants[size_t(index)];
                m_object_store.put(grant.url, grant.headers, variants[index].variant.data, before_piece,
                                   cancel.get());
            } catch (...) {
                // Nothing may escape a std::thread function, as that would terminate the program,
                // so the exception is kept for the calling thread.
                std::lock_guard guard(shared.lock);
                if (!shared.first_failure)
                    shared.first_failure = std::current_exception();
                // Set after the failure is stored: a sibling that stops because of this flag then
                // finds the slot filled, and its TransferCancelled cannot replace the real cause.
                shared.failed.store(true);
                return;
            }
        }
    };
    // One variant needs one thread, and an empty list starts none.
    const int thread_count = int(std::min<qsizetype>(2, variants.size()));
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i)
        threads.emplace_back(work);
    // The threads use this function's locals by reference, so all must have ended before it
    // returns or throws.
    for (std::thread &thread : threads)
        thread.join();
    if (shared.first_failure)
        std::rethrow_exception(shared.first_failure);
}

QByteArray AttachmentService::download(const QString &token, const QString &attachment_id,
                                       const QString &variant_name, const TransferProgress &progress,
                                       const CancelToken &cancel) const {
    check_cancel(cancel);
    RequestOptions options;
    options.query = {{QStringLiteral("variant"), variant_name}};
    const Json grant =
        m_api.request(QStringLiteral("GET"), attachment_path(attachment_id, "/download"), token, options);
    const qint64 limit = variant_name == QLatin1String("thumbnail") ? MAX_THUMBNAIL_BYTES : MAX_BYTES;
    const std::optional<qint64> expected = json_integer(json_member(grant, "size"));
    // Requiring a positive size also keeps the percentage division below from dividing by zero,
    // and the limit bounds the memory reserved for the bytes.
    if (!expected || *expected <= 0 || *expected > limit)
        throw ApiError(attachment_texts::SIZE_INVALID);
    const Json &digest = json_member(grant, "sha256");
    const QString sha256 = digest.is_string() ? json_text(digest) : QString();
    const Json &url = json_member(grant, "url");
    const QString address = trusted_url(url.is_string() ? json_text(url) : QString(), m_storage_host);
    // A digest that is no lower-case SHA-256 can match nothing: no need to fetch the bytes.
    static const QRegularExpression hex64(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    // The pattern is anchored with \A and \z because $ would also accept a trailing newline.
    if (!hex64.match(sha256).hasMatch())
        throw ApiError(attachment_texts::CHECK_FAILED);

    QByteArray bytes;
    bytes.reserve(qsizetype(*expected));
    int reported = -1;
    m_object_store.get(
        address,
        [&](const char *data, qsizetype length) {
            // Tested before appending, so the buffer never grows past the announced size, even if
            // the store sends more.
            if (bytes.size() + length > *expected)
                throw ApiError(attachment_texts::SIZE_EXCEEDED);
            bytes.append(data, length);
            // With 2000 bytes expected, the first 500 give 25; pieces that leave the percentage
            // unchanged are not reported.
            const int percent = int(bytes.size() * 100 / *expected);
            if (percent != reported && progress) {
                reported = percent;
                progress(percent, attachment_texts::DOWNLOADING);
            }
        },
        cancel.get());
    check_cancel(cancel);
    // A body that ended early fails on its size, and the digest is computed only when the sizes
    // agree.
    if (bytes.size() != *expected || digest_sha256_hex(bytes) != sha256)
        throw ApiError(attachment_texts::CHECK_FAILED);
    return bytes;
}

} // namespace lintor
