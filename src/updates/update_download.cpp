/*
 * Downloads a release's installer by trying its addresses in turn until one delivers the expected
 * bytes. download_installer() checks the addresses, the size and the folder, then passes each
 * candidate to try_candidate(), which feeds every accepted piece to both a PartialDownload and a
 * running SHA-256. Ordinary outcomes come back as a result code, which the loop turns into a
 * return, an exception or a move to the next address. Size and digest are compared before
 * commit(), so unverified bytes do not reach the destination's name.
 */
#include "updates/update_download.h"

#include "updates/partial_download.h"
#include "updates/update_error.h"
#include "updates/update_transfer.h"
#include "updates/update_url.h"

#include <QDir>
#include <QFileInfo>

#include <openssl/evp.h>

#include <memory>

namespace lintor {
namespace {

constexpr qint64 PROGRESS_STEP_BYTES = 64 * 1024;

[[noreturn]] void fail(const char *message) {
    throw UpdateError(QString::fromUtf8(message));
}

const char *const SAVE_FAILED = "无法保存更新包，请检查磁盘空间和权限";

struct DigestDeleter {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// Good for one pass: hex() finalises the context, so call it once and add nothing afterwards. It
// yields lower-case digits, and the comparison with the release's digest is case-sensitive.
class Sha256 {
public:
    Sha256() : m_context(EVP_MD_CTX_new()) {
        if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
            throw UpdateError(QStringLiteral("下载安装包失败：无法计算校验值"));
    }
    void add(QByteArrayView bytes) { EVP_DigestUpdate(m_context.get(), bytes.data(), size_t(bytes.size())); }
    QString hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context.get(), digest, &length);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
    }

private:
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> m_context;
};

// Only failed lets the next address be tried; the other three results end the whole download.
struct Attempt {
    enum class Result { installed, cancelled, save_failed, failed };
    Result result = Result::failed;
    QString message; // for failed
};

struct Candidate {
    QUrl url;
    bool mirror = false;
};

Attempt try_candidate(const UpdateRelease &release, const Candidate &candidate, const QString &destination,
                      const std::function<void(qint64, qint64)> &progress,
                      const std::function<bool()> &cancelled, const DownloadTimeouts &timeouts,
                      const DownloadRoutes &routes) {
    const auto is_cancelled = [&] {
        return cancelled && cancelled();
    };
    const auto report = [&](qint64 received) {
        if (progress)
            progress(received, release.size());
    };
    Sha256 digest;
    qint64 received = 0;
    if (is_cancelled())
        return {Attempt::Result::cancelled, {}};
    // Each attempt starts from nothing, so progress that had reached 40 MiB on the mirror drops
    // back to 0 when the primary address takes over.
    report(0);

    // Belongs to this attempt alone: on each return below without a successful commit(), its
    // destructor deletes the temporary.
    PartialDownload file(destination);
    if (!file.open())
        return {Attempt::Result::save_failed, {}};

    UpdateTransfer::Options options;
    options.connect = candidate.mirror ? timeouts.mirror_connect : timeouts.primary_connect;
    options.read = candidate.mirror ? timeouts.mirror_read : timeouts.primary_read;
    options.connect_to = routes.connect_to;

    bool user_cancelled = false;
    bool oversize = false;
    bool write_failed = false;
    qint64 reported = 0;
    const TransferOutcome outcome = UpdateTransfer::get(
        candidate.url, options,
        [&](QByteArrayView piece) {
            if (is_cancelled()) {
                user_cancelled = true;
                return false;
            }
            // Checked before the piece is written or hashed. With 100 bytes declared and 90
            // received, a piece of 10 passes and one of 11 ends the attempt.
            if (piece.size() > release.size() - received) {
                oversize = true;
                return false;
            }
            if (!file.write(piece)) {
                write_failed = true;
                return false;
            }
            digest.add(piece);
            received += piece.size();
            // The second test reports a tail shorter than one step: 150 KiB arriving in 16 KiB
            // pieces is reported at 64, 128 and 150 KiB.
            if (received - reported >= PROGRESS_STEP_BYTES || received == release.size()) {
                reported = received;
                report(received);
            }
            return true;
        },
        is_cancelled);

    // The callback's own flags come before the outcome's kind, because a stopped transfer counts
    // as a cancel below and could hide a full disk or an oversized body.
    if (write_failed)
        return {Attempt::Result::save_failed, {}};
    if (oversize)
        return {Attempt::Result::failed, QStringLiteral("安装包大小超过版本信息声明")};
    if (user_cancelled || outcome.kind == TransferOutcome::Kind::stopped)
        return {Attempt::Result::cancelled, {}};
    if (outcome.kind != TransferOutcome::Kind::complete)
        return {Attempt::Result::failed, QStringLiteral("下载安装包失败：") + outcome.detail};
    // Excess bytes were already refused in the callback, so a difference here means the body was
    // too short.
    if (received != release.size())
        return {Attempt::Result::failed, QStringLiteral("安装包大小与版本信息不一致")};
    if (digest.hex() != release.sha256())
        return {Attempt::Result::failed, QStringLiteral("安装包校验失败，请重新检查更新")};
    // The last point where a cancel counts; once commit() has renamed the file, the attempt is
    // reported as installed.
    if (is_cancelled())
        return {Attempt::Result::cancelled, {}};
    if (!file.commit())
        return {Attempt::Result::save_failed, {}};
    return {Attempt::Result::installed, {}};
}

} // namespace

QString download_installer(const UpdateRelease &release, const QString &destination,
                           const std::function<void(qint64, qint64)> &progress,
                           const std::function<bool()> &cancelled, const DownloadTimeouts &timeouts) {
    return download_installer(release, destination, progress, cancelled, timeouts, DownloadRoutes{});
}

QString download_installer(const UpdateRelease &release, const QString &destination,
                           const std::function<void(qint64, qint64)> &progress,
                           const std::function<bool()> &cancelled, const DownloadTimeouts &timeouts,
                           const DownloadRoutes &routes) {
    // Both addresses are validated before any request is made, so an invalid mirror fails the
    // download even if the primary address is good.
    validate_update_url(release.download_url());
    if (release.mirror_url())
        validate_cos_update_url(*release.mirror_url(), release.trusted_object_host());
    if (release.size() <= 0 || release.size() > MAX_INSTALLER_BYTES)
        fail("更新包大小无效或超过 512 MB");
    if (destination.isEmpty() || !QDir().mkpath(QFileInfo(destination).absolutePath()))
        fail(SAVE_FAILED);

    QList<Candidate> candidates;
    if (release.mirror_url() && *release.mirror_url() != release.download_url())
        candidates << Candidate{*release.mirror_url(), true};
    if (!release.download_url().isEmpty())
        candidates << Candidate{release.download_url(), false};
    if (candidates.isEmpty())
        fail("没有可用的更新下载地址");

    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const Attempt attempt =
            try_candidate(release, candidates[i], destination, progress, cancelled, timeouts, routes);
        switch (attempt.result) {
        case Attempt::Result::installed:
            return destination;
        case Attempt::Result::cancelled:
            throw UpdateCancelled();
        // fail() does not return, so control cannot run on into the next case.
        case Attempt::Result::save_failed:
            fail(SAVE_FAILED);
        case Attempt::Result::failed:
            // With two candidates, a failure at i = 0 drops its message and goes on; at i = 1 the
            // sum equals the size, and that message is thrown.
            if (i + 1 == candidates.size())
                throw UpdateError(attempt.message);
            break;
        }
    }
    // The last candidate either returns or throws above, so this only keeps the function from
    // ending without a value.
    fail("没有可用的更新下载地址");
}

} // namespace lintor
