#pragma once

#include <QByteArray>
#include <QSslConfiguration>

namespace lintor::test {

// A throw-away certificate authority and a server certificate it signed for 127.0.0.1 and
// "localhost", made fresh for each test run so that no key lives in the tree.
struct TestCertificates {
    QByteArray ca_pem;
    QByteArray server_certificate_pem;
    QByteArray server_key_pem;

    static TestCertificates generate();
    QSslConfiguration server_configuration() const;
};

} // namespace lintor::test
