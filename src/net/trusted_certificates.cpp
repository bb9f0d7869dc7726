/*
 * Picks the certificate source for HTTPS: the environment first, then a probe of known paths. The
 * variable lookup and the file test are passed in, so the choice itself touches neither the
 * environment nor the disk; system_trusted_certificates supplies the real ones on POSIX and keeps
 * the result.
 */
#include "net/trusted_certificates.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "os/environment.h"
#include "util/ascii.h"

namespace olb::net {

std::optional<TrustedCertificates> find_trusted_certificates(const EnvironmentLookup& environment,
                                                             const FileExists& exists) {
    const auto variable = [&environment](const char* name) {
        std::optional<std::string> value = environment(name);
        return value && !value->empty() ? value : std::nullopt;
    };
    // The file wins when both variables are set, and neither path is checked for existence here.
    if (auto file = variable("SSL_CERT_FILE")) {
        return TrustedCertificates{*file, {}};
    }
    if (auto dir = variable("SSL_CERT_DIR")) {
        return TrustedCertificates{{}, *dir};
    }
    for (std::string_view bundle : KNOWN_CERTIFICATE_BUNDLES) {
        if (exists(std::string(bundle))) {
            return TrustedCertificates{std::string(bundle), {}};
        }
    }
    return std::nullopt;
}

const std::optional<TrustedCertificates>& system_trusted_certificates() {
#if defined(_WIN32)
    // Windows verifies peers against its own certificate store; a bundle
    // named by SSL_CERT_FILE is used instead when it is set.
    static const std::optional<TrustedCertificates> found = [] {
        if (auto file = os::environment_variable("SSL_CERT_FILE"); file && !file->empty()) {
            return TrustedCertificates{*file, {}};
        }
        // A value with both fields empty stands for the system's own store, unlike nullopt, which
        // means that nothing was found.
        return TrustedCertificates{};
    }();
#else
    // Initialised on the first call, so later changes to the environment go unnoticed.
    static const std::optional<TrustedCertificates> found = find_trusted_certificates(
        [](const char* name) { return os::environment_variable(name); },
        [](const std::string& path) {
            std::error_code ec;
            const auto status = std::filesystem::status(path, ec);
            return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
        });
#endif
    return found;
}

bool needs_trusted_certificates(std::string_view url) {
    return util::ascii_lower(url.substr(0, 8)) == "https://";
}

}  // namespace olb::net
