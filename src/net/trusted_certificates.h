#pragma once
// The certificate authorities that HTTPS peers are verified against. An
// OpenSSL linked into the executable knows only the paths of the machine it
// was built on, so the program finds the system's own: the file named by
// SSL_CERT_FILE or the directory named by SSL_CERT_DIR when either is set,
// otherwise the first bundle that exists among the places the common Linux
// distributions keep it (KNOWN_CERTIFICATE_BUNDLES). On Windows, TLS uses the
// system's own certificate store, unless SSL_CERT_FILE names a bundle.
// Throws nothing.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace olb::net {

// The error of an HTTPS request on a system where none is found.
inline constexpr std::string_view NO_TRUSTED_CERTIFICATES =
    "No trusted certificates found on this system; set SSL_CERT_FILE to a certificate bundle.";

// In the order they are tried.
inline constexpr std::string_view KNOWN_CERTIFICATE_BUNDLES[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL, CentOS, Amazon Linux
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL 7 and later
    "/etc/ssl/ca-bundle.pem",                             // openSUSE, SLES
    "/etc/ssl/cert.pem",                                  // Alpine, macOS
    "/etc/ca-certificates/extracted/tls-ca-bundle.pem",   // Arch
};

// Exactly one of the two is set, or neither: the system's own store.
struct TrustedCertificates {
    std::string file;  // a bundle of PEM certificates
    std::string dir;   // a directory of hashed certificate files
};

// An environment variable's value, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
// Whether a file exists at the path (a directory does not count).
using FileExists = std::function<bool(const std::string& path)>;

// The choice described above; an empty variable counts as unset. Nothing
// when no variable is set and no known bundle exists.
std::optional<TrustedCertificates> find_trusted_certificates(const EnvironmentLookup& environment,
                                                             const FileExists& exists);

// The running system's choice, looked up once per process.
const std::optional<TrustedCertificates>& system_trusted_certificates();

// Whether a request to `url` would need them (an https:// address).
bool needs_trusted_certificates(std::string_view url);

}  // namespace olb::net
