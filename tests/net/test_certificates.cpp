/*
 * Makes a small certificate chain with OpenSSL and hands it to Qt as PEM. generate() creates both
 * keys, a self-signed authority and then a server certificate signed with the authority's key, and
 * server_configuration() loads the server half into a QSslConfiguration. A client must trust
 * ca_pem to verify the server. The authority's private key is not exported and is freed when
 * generate() returns.
 */
#include "test_certificates.h"

#include <QSslCertificate>
#include <QSslKey>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace lintor::test {
namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

// The value uses OpenSSL's configuration syntax, where a leading "critical" marks the extension as
// one that verifiers must understand. X509_add_ext stores a copy, so the extension made here is
// freed.
void add_extension(X509 *certificate, X509 *issuer, int nid, const char *value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// With a null issuer and issuer key the certificate signs itself and becomes an authority;
// otherwise it becomes a server certificate. The keys are only borrowed.
Certificate make_certificate(EVP_PKEY *key, const char *common_name, X509 *issuer, EVP_PKEY *issuer_key,
                             long serial) {
    Certificate certificate(X509_new());
    X509 *cert = certificate.get();
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Starting an hour in the past tolerates small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(common_name),
                               -1, -1, 0);
    X509 *signer = issuer ? issuer : cert;
    // The subject must be complete by now, because a self-signed certificate copies its own name
    // as issuer.
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    if (issuer) {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        // Clients that connect by address look for an IP entry here; the common name alone is not
        // enough.
        add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
    } else {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The identifier is hashed from the public key, so the key has to be set first.
        add_extension(cert, signer, NID_subject_key_identifier, "hash");
    }
    // Signing comes last because the signature covers the fields set above.
    X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256());
    return certificate;
}

QByteArray certificate_pem(X509 *certificate) {
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own buffer, so the bytes are copied before it is freed.
    QByteArray pem(data, size);
    BIO_free(bio);
    return pem;
}

QByteArray key_pem(EVP_PKEY *key) {
    BIO *bio = BIO_new(BIO_s_mem());
    // Without a cipher the key is written unencrypted, so loading it needs no passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, size);
    BIO_free(bio);
    return pem;
}

} // namespace

TestCertificates TestCertificates::generate() {
    Key ca_key(EVP_EC_gen("P-256"));
    Key server_key(EVP_EC_gen("P-256"));
    Certificate ca = make_certificate(ca_key.get(), "Lintor Test CA", nullptr, nullptr, 1);
    // Serial 2 differs from the authority's 1, since issuer and serial together must identify a
    // certificate.
    Certificate server = make_certificate(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2);
    return {certificate_pem(ca.get()), certificate_pem(server.get()), key_pem(server_key.get())};
}

QSslConfiguration TestCertificates::server_configuration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(server_certificate_pem, QSsl::Pem));
    configuration.setPrivateKey(QSslKey(server_key_pem, QSsl::Ec, QSsl::Pem));
    // The server does not ask clients for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

} // namespace lintor::test
