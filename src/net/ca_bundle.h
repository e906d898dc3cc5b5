#pragma once

#include <QByteArray>
#include <QString>

namespace lintor {

// Where an extra set of trusted certificates (PEM) is configured: the environment variable
// LINTOR_CA_BUNDLE when set and not empty, else the text "ca_bundle" of the packaged
// client_config.json. A leading "~" means the home folder; a relative packaged path is taken
// relative to the asset root. Empty when neither is configured.
QString extra_ca_bundle_path();

// The configured extra certificates, or empty when none are configured. A bundle that is
// configured but cannot be added whole throws ValueError naming the file and why: missing, not a
// readable file, over 4 MiB, or a certificate block that does not parse (none at all included).
// The certificates are only ever added to the system roots, never put in their place. Start-up
// calls this so that a mistyped path stops the program instead of every https request failing.
QByteArray load_extra_ca_bundle();

// load_extra_ca_bundle() for the connections made after start-up, which have nobody to tell:
// empty where it would throw.
QByteArray read_extra_ca_bundle();

// The system's root certificates as one PEM text, as libcurl would load them by default; empty
// when the system bundle cannot be found.
QByteArray read_system_ca_bundle();

} // namespace lintor
