/*
 * Keeps a small certificate authority and one server certificate on disk, and turns them into the
 * Qt objects a TLS listener needs. TlsIdentity::ensure() runs the whole path: it normalises the
 * wanted names, loads the four PEM files, tests the CA pair, then tests the server pair against
 * that CA, and makes whichever pair fails. The order matters, because a new CA makes the old
 * server certificate worthless. The helpers above it wrap OpenSSL: readers give null or empty for
 * anything unusable, makers give null on failure, and ensure() turns that into a new pair or an
 * error text.
 */
#include "server/tls_identity.h"

#include "common/secret_file.h"
#include "server/credentials.h"
#include "server/private_file.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <variant>

namespace lintor::server {
namespace {

// usable_ca() wants more than CERTIFICATE_DAYS left, so a CA of 3650 days is replaced by the first
// ensure() that runs once about 3285 days have passed.
constexpr long CA_DAYS = 3650;
// Serves two purposes: the life of a new server certificate, and the remaining life usable_ca()
// demands of the CA. Raising it therefore also makes the CA be replaced earlier.
constexpr long CERTIFICATE_DAYS = 365;
// A certificate this close to its end is made again, so that a server that runs for weeks
// does not stop being trusted in the middle of a run.
constexpr long RENEW_DAYS = 30;
// Larger files than this are no PEM of ours.
constexpr qint64 MAX_PEM_BYTES = 64 * 1024;

// The three deleters let unique_ptr free OpenSSL objects, so every early return below releases
// what was made so far.
struct KeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
struct BioDeleter {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, X509Deleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;

// Paths of the two pairs. A key and its certificate are separate files, so a pair can be out of
// step after a failed write; the usable_ checks compare them for that reason.
struct Files {
    QString ca_certificate;
    QString ca_key;
    QString certificate;
    QString key;
};

// Gives an empty array for a file that cannot be opened, is larger than the limit or is empty;
// callers treat all three as missing. A file of exactly 65536 bytes is still read.
QByteArray read_small(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_PEM_BYTES)
        return {};
    // The limit is given again here, so a file that grows after the size check still cannot fill
    // more memory than that.
    return file.read(MAX_PEM_BYTES);
}

// The BIO reads straight from `data` without copying it, so the array has to outlive the returned
// Bio.
Bio memory_bio(const QByteArray &data) {
    return Bio(BIO_new_mem_buf(data.constData(), int(data.size())));
}

// Null when the file is unreadable or holds no PEM certificate; only the first certificate in it
// is taken. Whether it is still fit for use is left to usable_ca() and usable_certificate().
Certificate read_certificate(const QString &path) {
    const QByteArray pem = read_small(path);
    if (pem.isEmpty())
        return {};
    Bio bio = memory_bio(pem);
    return Certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// A key file that is a link, another user's or one that cannot be made owner-only is no key: a
// new one is written in its place.
Key read_key(const QString &path) {
    const SecretFileContent content = read_secret_file(path, MAX_PEM_BYTES);
    // get_if() gives null when the result holds something other than the file's bytes, so every
    // such outcome ends as "no key" and leads to a new one.
    const auto *pem = std::get_if<QByteArray>(&content);
    if (!pem || pem->isEmpty())
        return {};
    Bio bio = memory_bio(*pem);
    return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The pointer belongs to the BIO, so the bytes are copied into the QByteArray before the caller's
// Bio is freed.
QByteArray bio_text(BIO *bio) {
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, int(size)) : QByteArray();
}

QByteArray certificate_pem(X509 *certificate) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1)
        return {};
    return bio_text(bio.get());
}

// Writes the key without a passphrase (the null cipher argument), so the file's permissions are
// its only protection. An empty result means failure.
QByteArray key_pem(EVP_PKEY *key) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return bio_text(bio.get());
}

// The names a certificate is valid for: IP entries as QHostAddress text, DNS entries lower-cased.
QSet<QString> certificate_names(X509 *certificate) {
    QSet<QString> names;
    // Returns a newly built list that this function owns and frees at the end. A certificate
    // without the extension gives null and so an empty set, which never equals the wanted names.
    auto *entries =
        static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (!entries)
        return names;
    for (int i = 0; i < sk_GENERAL_NAME_num(entries); ++i) {
        const GENERAL_NAME *entry = sk_GENERAL_NAME_value(entries, i);
        if (entry->type == GEN_DNS) {
            const ASN1_IA5STRING *text = entry->d.dNSName;
            // The length is passed along, so a zero byte inside the entry does not cut the name
            // short and make it look like another one.
            names.insert(QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(text)),
                                             ASN1_STRING_length(text))
                             .toLower());
        } else if (entry->type == GEN_IPADD) {
            const ASN1_OCTET_STRING *octets = entry->d.iPAddress;
            const auto *data = ASN1_STRING_get0_data(octets);
            QHostAddress address;
            if (ASN1_STRING_length(octets) == 4)
                address.setAddress(qFromBigEndian<quint32>(data));
            else if (ASN1_STRING_length(octets) == 16)
                address.setAddress(data);
            if (!address.isNull())
                names.insert(address.toString());
        } else {
            // wanted_names() cannot produce "?", since its pattern refuses it. One such entry
            // therefore makes the comparison in usable_certificate() fail and the certificate is
            // made again.
            names.insert(QStringLiteral("?")); // an entry of a kind we never write
        }
    }
    GENERAL_NAMES_free(entries);
    return names;
}

// The wanted names in the form certificate_names() reads them back; absent for a name that is
// neither an IP address nor a plain DNS name.
std::optional<QSet<QString>> wanted_names(const QStringList &names) {
    // Allows one character, or 2 to 253 (1 + 251 + 1) that begin and end with a letter or digit:
    // "a" and "my-pc.lan" pass, "-a" and "a." do not.
    static const QRegularExpression dns(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]{0,251}[A-Za-z0-9])?$"));
    QSet<QString> wanted;
    for (const QString &name : names) {
        const QHostAddress address(name);
        if (!address.isNull())
            wanted.insert(address.toString());
        else if (dns.match(name).hasMatch())
            wanted.insert(name.toLower());
        else
            return std::nullopt;
    }
    // An empty list is refused here, which is what allows ensure() to call names.first() later.
    if (wanted.isEmpty())
        return std::nullopt;
    return wanted;
}

// `value` is parsed as OpenSSL configuration syntax, so pass only fixed strings such as those in
// make_certificate(). The context tells the parser which certificates "hash" and "keyid" refer to:
// "hash" reads the subject's public key, "keyid" the issuer's key identifier, so both must be set
// before.
bool add_extension(X509 *certificate, X509 *issuer, int nid, const char *value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    // X509_add_ext() stores a copy, so the extension is freed here whether or not it was added.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// The names go in as typed entries, never through OpenSSL's configuration syntax, so that no
// name can smuggle in another entry.
bool add_names(X509 *certificate, const QSet<QString> &names) {
    GENERAL_NAMES *entries = sk_GENERAL_NAME_new_null();
    bool ok = entries != nullptr;
    for (const QString &name : names) {
        if (!ok)
            break;
        GENERAL_NAME *entry = GENERAL_NAME_new();
        const QHostAddress address(name);
        if (!entry) {
            ok = false;
        } else if (!address.isNull()) {
            QByteArray octets;
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                const quint32 value = qToBigEndian(address.toIPv4Address());
                octets = QByteArray(reinterpret_cast<const char *>(&value), 4);
            } else {
                const Q_IPV6ADDR value = address.toIPv6Address();
                octets = QByteArray(reinterpret_cast<const char *>(value.c), 16);
            }
            ASN1_OCTET_STRING *data = ASN1_OCTET_STRING_new();
            ok = data &&
                 ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char *>(octets.constData()),
                                       int(octets.size())) == 1;
            // The entry takes over `data`, so from here on freeing the entry frees the octets too.
            // The DNS branch works the same way.
            GENERAL_NAME_set0_value(entry, GEN_IPADD, data);
        } else {
            const QByteArray text = name.toLatin1();
            ASN1_IA5STRING *data = ASN1_IA5STRING_new();
            ok = data && ASN1_STRING_set(data, text.constData(), int(text.size())) == 1;
            GENERAL_NAME_set0_value(entry, GEN_DNS, data);
        }
        // Pushing hands the entry to the list, even when filling it failed, so that one
        // GENERAL_NAMES_free() releases everything. Only an entry the list did not take is freed
        // by hand.
        if (entry && sk_GENERAL_NAME_push(entries, entry) == 0) {
            GENERAL_NAME_free(entry);
            ok = false;
        }
    }
    // The list is encoded into the certificate, not handed over, so it still has to be freed
    // afterwards.
    ok = ok && X509_add1_ext_i2d(certificate, NID_subject_alt_name, entries, 0, 0) == 1;
    GENERAL_NAMES_free(entries);
    return ok;
}

// 127 random bits leave the top bit of a 16-byte number clear, so the serial is never negative and
// stays within 16 bytes. A fresh one for each certificate keeps certificates of the same CA apart.
bool set_random_serial(X509 *certificate) {
    BIGNUM *number = BN_new();
    bool ok = number && BN_rand(number, 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1;
    ok = ok && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
    BN_free(number);
    return ok;
}

// A certificate for `key`, valid from an hour before `now` (clocks differ a little) for `days`,
// signed by `issuer` with `issuer_key`, or self-signed when there is no issuer.
Certificate make_certificate(EVP_PKEY *key, const QString &common_name, long days, time_t now, X509 *issuer,
                             EVP_PKEY *issuer_key, const QSet<QString> &names) {
    Certificate certificate(X509_new());
    X509 *cert = certificate.get();
    // Version numbers count from zero, so 2 means X.509 v3, the version that can carry the
    // extensions added below.
    if (!cert || X509_set_version(cert, 2) != 1 || !set_random_serial(cert))
        return {};
    if (!ASN1_TIME_adj(X509_getm_notBefore(cert), now, 0, -3600) ||
        !ASN1_TIME_adj(X509_getm_notAfter(cert), now, int(days), 0) || X509_set_pubkey(cert, key) != 1)
        return {};
    const QByteArray cn = common_name.toUtf8();
    X509_NAME *name = X509_get_subject_name(cert);
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(cn.constData()), int(cn.size()),
                                   -1, 0) != 1)
        return {};
    // A self-signed certificate is its own signer. Its subject name has to be complete by now,
    // because the next call copies it into the issuer field.
    X509 *signer = issuer ? issuer : cert;
    if (X509_set_issuer_name(cert, X509_get_subject_name(signer)) != 1)
        return {};
    // Has to follow X509_set_pubkey(), as the identifier is a hash of that key. The CA gets one as
    // well, and a certificate it issues later refers to it through "keyid".
    bool ok = add_extension(cert, signer, NID_subject_key_identifier, "hash");
    // With an issuer this is a server certificate that cannot sign others and carries the names.
    // Without one it is a CA whose pathlen:0 allows no further CA below it, and `names` is not
    // used.
    if (issuer) {
        ok = ok && add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE") &&
             add_extension(cert, signer, NID_key_usage, "critical,digitalSignature") &&
             add_extension(cert, signer, NID_ext_key_usage, "serverAuth") &&
             add_extension(cert, signer, NID_authority_key_identifier, "keyid") && add_names(cert, names);
    } else {
        ok = ok && add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign() returns the signature's size, so zero or less is the failure.
    if (!ok || X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) <= 0)
        return {};
    return certificate;
}

// Valid from no later than `now` until after `until`.
bool valid_between(X509 *certificate, time_t now, time_t until) {
    return ASN1_TIME_cmp_time_t(X509_get0_notBefore(certificate), now) <= 0 &&
           ASN1_TIME_cmp_time_t(X509_get0_notAfter(certificate), until) == 1;
}

// Accepts a CA only if both files were read, the key belongs to the certificate, it is marked as a
// CA and its own signature verifies. Null is tested first, so missing files can be passed in as
// they are.
bool usable_ca(X509 *ca, EVP_PKEY *ca_key, time_t now) {
    // The CA has to outlive any certificate it signs from now on.
    return ca && ca_key && X509_check_private_key(ca, ca_key) == 1 && X509_check_ca(ca) == 1 &&
           X509_verify(ca, ca_key) == 1 && valid_between(ca, now, now + CERTIFICATE_DAYS * 86400);
}

// `ca` and `ca_key` must not be null: ensure() calls this only once it has a working CA. The names
// must match exactly, so dropping a name from the list renews the certificate just as adding one
// does. The signature is checked with the public half of ca_key.
bool usable_certificate(X509 *certificate, EVP_PKEY *key, X509 *ca, EVP_PKEY *ca_key, time_t now,
                        const QSet<QString> &names) {
    return certificate && key && X509_check_private_key(certificate, key) == 1 &&
           X509_check_issued(ca, certificate) == X509_V_OK && X509_verify(certificate, ca_key) == 1 &&
           valid_between(certificate, now, now + RENEW_DAYS * 86400) &&
           certificate_names(certificate) == names;
}

// Goes by way of PEM text. If that fails the result is a null certificate, which ensure() catches
// at its end.
QSslCertificate qt_certificate(X509 *certificate) {
    return QSslCertificate(certificate_pem(certificate), QSsl::Pem);
}

} // namespace

// Names are checked before the folder is touched, so a bad name changes nothing on disk. Any later
// failure returns nullopt with a text in `error`, if the caller gave one, and files already
// written stay for the next call to test.
std::optional<TlsIdentity> TlsIdentity::ensure(const QString &folder, const QStringList &names,
                                               QString *error, const QDateTime &now) {
    auto fail = [&](const QString &text) -> std::optional<TlsIdentity> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    const std::optional<QSet<QString>> wanted = wanted_names(names);
    if (!wanted)
        return fail(QStringLiteral("证书的主机名无效：") + names.join(QStringLiteral(", ")));
    if (!PrivateFile::make_private_folder(folder))
        return fail(QStringLiteral("无法创建证书目录：") + folder);
    const QDir dir(folder);
    const Files files{dir.filePath(QStringLiteral("ca.pem")), dir.filePath(QStringLiteral("ca.key")),
                      dir.filePath(QStringLiteral("server.pem")), dir.filePath(QStringLiteral("server.key"))};
    // One reading of the clock serves every check and every new certificate of this call, so a
    // pair made here is judged by the same time it was made with.
    const time_t clock = time_t(now.toSecsSinceEpoch());

    TlsIdentity identity;
    identity.m_ca_path = files.ca_certificate;
    Certificate ca = read_certificate(files.ca_certificate);
    Key ca_key = read_key(files.ca_key);
    // Missing, unreadable, mismatched and expiring files all lead here. A run that stored only the
    // new key leaves it beside an older certificate; the pair then fails the key comparison on the
    // next call and both are made afresh.
    if (!usable_ca(ca.get(), ca_key.get(), clock)) {
        ca_key.reset(EVP_EC_gen("P-256"));
        if (!ca_key)
            return fail(QStringLiteral("无法生成 CA 私钥"));
        // A random part in the name keeps the CAs of two data folders apart in a trust store.
        const QString ca_name = QStringLiteral("lintor-server local CA ") + Credentials::random_hex(12);
        ca = make_certificate(ca_key.get(), ca_name, CA_DAYS, clock, nullptr, nullptr, {});
        if (!ca)
            return fail(QStringLiteral("无法生成 CA 证书"));
        // The key first: a CA file is only ever next to the key that signed with it.
        if (!PrivateFile::write(files.ca_key, key_pem(ca_key.get()), true) ||
            !PrivateFile::write(files.ca_certificate, certificate_pem(ca.get()), false))
            return fail(QStringLiteral("无法写入 CA 证书：") + folder);
        // Also forces a new server certificate below: the stored one was signed by the former CA
        // and clients of the new one could not verify it.
        identity.m_made_ca = true;
    }

    Certificate certificate = read_certificate(files.certificate);
    Key key = read_key(files.key);
    if (identity.m_made_ca ||
        !usable_certificate(certificate.get(), key.get(), ca.get(), ca_key.get(), clock, *wanted)) {
        // The server key is replaced together with its certificate, so a renewal never carries an
        // old key on.
        key.reset(EVP_EC_gen("P-256"));
        if (!key)
            return fail(QStringLiteral("无法生成服务器私钥"));
        // The first name becomes the common name for display; the whole wanted set goes into the
        // subject alternative names, which usable_certificate() compares next time.
        certificate = make_certificate(key.get(), names.first(), CERTIFICATE_DAYS, clock, ca.get(),
                                       ca_key.get(), *wanted);
        if (!certificate)
            return fail(QStringLiteral("无法生成服务器证书"));
        if (!PrivateFile::write(files.key, key_pem(key.get()), true) ||
            !PrivateFile::write(files.certificate, certificate_pem(certificate.get()), false))
            return fail(QStringLiteral("无法写入服务器证书：") + folder);
        identity.m_made_certificate = true;
    }

    identity.m_ca = qt_certificate(ca.get());
    identity.m_certificate = qt_certificate(certificate.get());
    // The type given here has to agree with the EC keys generated above.
    identity.m_key = QSslKey(key_pem(key.get()), QSsl::Ec, QSsl::Pem);
    // A last test that Qt can read what OpenSSL wrote, so a caller never receives an identity with
    // a null part.
    if (identity.m_ca.isNull() || identity.m_certificate.isNull() || identity.m_key.isNull())
        return fail(QStringLiteral("无法读取生成的证书"));
    return identity;
}

QSslConfiguration TlsIdentity::server_configuration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The server's own certificate has to come first in the chain, followed by the one that signed
    // it.
    configuration.setLocalCertificateChain({m_certificate, m_ca});
    configuration.setPrivateKey(m_key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients present no certificate
    return configuration;
}

} // namespace lintor::server
