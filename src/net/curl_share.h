#pragma once

#include <QByteArray>

#include <curl/curl.h>

#include <array>
#include <mutex>

namespace lintor {

// What the easy handles of one client share: kept-alive connections, DNS answers and TLS sessions,
// each behind a lock of its own so several threads may transfer at once; and the certificates
// they trust. Extra certificates widen the system roots, never replace them: a CA blob replaces
// libcurl's bundle, so the system roots go in first, and without readable system roots the extra
// certificates are left out rather than trusted alone. The first share starts libcurl for the
// process.
class CurlShare {
public:
    explicit CurlShare(const QByteArray &extra_ca_pem);
    ~CurlShare();
    CurlShare(const CurlShare &) = delete;
    CurlShare &operator=(const CurlShare &) = delete;

    // Joins `easy` to the share and gives it the trusted certificates; the share must outlive it.
    void attach(CURL *easy) const;

private:
    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *user);
    static void unlock(CURL *, curl_lock_data data, void *user);

    CURLSH *m_share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
    QByteArray m_ca_blob; // empty: libcurl's default system roots
};

} // namespace lintor
