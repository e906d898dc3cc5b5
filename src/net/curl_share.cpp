/*
 * Sets up one libcurl share with its locks and an optional certificate blob, then lends both to
 * each handle passed to attach(). libcurl calls back into lock() and unlock() whenever a handle
 * touches the shared data.
 */
#include "net/curl_share.h"

#include "net/ca_bundle.h"

namespace lintor {

CurlShare::CurlShare(const QByteArray &extra_ca_pem) {
    static std::once_flag once;
    // Threads that arrive during the first call wait for it to finish, so no share is created
    // before libcurl is ready.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const QByteArray system_roots = extra_ca_pem.isEmpty() ? QByteArray() : read_system_ca_bundle();
    // The newline keeps the last END line and the next BEGIN line apart when the system file does
    // not end with one.
    if (!system_roots.isEmpty())
        m_ca_blob = system_roots + '\n' + extra_ca_pem;
    m_share = curl_share_init();
    curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
    curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
    curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlShare::~CurlShare() {
    // libcurl refuses to free a share still in use, so attached handles must be cleaned up first.
    curl_share_cleanup(m_share);
}

void CurlShare::attach(CURL *easy) const {
    curl_easy_setopt(easy, CURLOPT_SHARE, m_share);
    if (!m_ca_blob.isEmpty()) {
        // libcurl copies nothing and reads the blob while the handle lives: it lives in the share.
        curl_blob blob{const_cast<char *>(m_ca_blob.constData()), size_t(m_ca_blob.size()), CURL_BLOB_NOCOPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
}

void CurlShare::lock(CURL *, curl_lock_data data, curl_lock_access, void *user) {
    static_cast<CurlShare *>(user)->m_locks[size_t(data)].lock();
}

void CurlShare::unlock(CURL *, curl_lock_data data, void *user) {
    static_cast<CurlShare *>(user)->m_locks[size_t(data)].unlock();
}

} // namespace lintor
