#pragma once

// TlsIdentity — the server's own certificate authority and the certificate it signs for the names
// clients reach the server by, kept in a folder of the data folder ("tls/"):
//
//     QString error;
//     const std::optional<TlsIdentity> identity =
//         TlsIdentity::ensure(data_dir + "/tls", {"127.0.0.1"}, &error);
//     listener.sslSetup(identity->server_configuration());
//     identity->ca_certificate_path();   // the one file a client adds to its trusted CAs
//
// The CA is made once and kept: clients trust it by its file, so it changes only when it is
// unreadable, broken or about to end. The server certificate is made again whenever it is
// missing, unreadable, not signed by that CA, made for other names, not yet valid or within 30
// days of its end. Private keys are written owner-only from their first byte, and each file
// replaces its predecessor in one rename, so a crash leaves a consistent older or newer file.
// Every file read from the folder is treated as hostile: what does not check out is replaced, and
// a key counts only when it is a regular file of the server's own user that nobody else can read
// (read_secret_file).

#include <QDateTime>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include <optional>

namespace lintor::server {

class TlsIdentity {
public:
    // Names are IP addresses (IP entries of the certificate) or DNS names ([A-Za-z0-9.-]); at
    // least one. `now` is the clock the checks and new certificates use.
    static std::optional<TlsIdentity> ensure(const QString &folder, const QStringList &names,
                                             QString *error = nullptr,
                                             const QDateTime &now = QDateTime::currentDateTimeUtc());

    // A listener's TLS set-up: the server certificate followed by the CA, and its key; clients
    // present no certificate.
    QSslConfiguration server_configuration() const;

    QString ca_certificate_path() const { return m_ca_path; }
    QSslCertificate ca_certificate() const { return m_ca; }
    QSslCertificate certificate() const { return m_certificate; }
    // Whether this call made a new CA (clients must trust the new file) or a new certificate.
    bool made_ca() const { return m_made_ca; }
    bool made_certificate() const { return m_made_certificate; }

private:
    QString m_ca_path;
    QSslCertificate m_ca;
    QSslCertificate m_certificate;
    QSslKey m_key;
    bool m_made_ca = false;
    bool m_made_certificate = false;
};

} // namespace lintor::server
