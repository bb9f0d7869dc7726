/*
 * Checks which certificate file or directory is picked for HTTPS, and which addresses call for
 * one. A row of the table describes a pretended system by its variables and existing files;
 * choose() turns both into lookups for find_trusted_certificates, so the answers come from the row
 * and not from the machine the test runs on. The result is then compared with the row's file and
 * dir, of which at most one is filled.
 */
#include "net/trusted_certificates.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace olb::net {
namespace {

struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::set<std::string> files;  // what exists on the pretended system
    std::string file;             // expected choice, or both empty for none
    std::string dir;
};

std::optional<TrustedCertificates> choose(const Case& c) {
    return find_trusted_certificates(
        [&c](const char* name) -> std::optional<std::string> {
            // A variable set to "" comes back as a present, empty string, not as nullopt, so the
            // row with empty variables tests how find_trusted_certificates itself treats them.
            auto it = c.environment.find(name);
            return it == c.environment.end() ? std::nullopt
                                             : std::optional<std::string>(it->second);
        },
        [&c](const std::string& path) { return c.files.count(path) > 0; });
}

TEST(TrustedCertificates, ChoosesTheVariableOrTheFirstKnownBundleThatExists) {
    const std::string debian = "/etc/ssl/certs/ca-certificates.crt";
    const std::string fedora = "/etc/pki/tls/certs/ca-bundle.crt";
    const std::string rhel = "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem";
    const std::string suse = "/etc/ssl/ca-bundle.pem";
    const std::string alpine = "/etc/ssl/cert.pem";
    const std::string arch = "/etc/ca-certificates/extracted/tls-ca-bundle.pem";
    // In the row with several bundles, arch sorts first in the set and alpine is written first in
    // the row, yet fedora is expected: the function's own order decides.
    const Case cases[] = {
        {"Debian and Ubuntu", {}, {debian}, debian, ""},
        {"Fedora", {}, {fedora}, fedora, ""},
        {"RHEL's extracted bundle", {}, {rhel}, rhel, ""},
        {"openSUSE", {}, {suse}, suse, ""},
        {"Alpine", {}, {alpine}, alpine, ""},
        {"Arch", {}, {arch}, arch, ""},
        {"several: the first in order", {}, {alpine, fedora, arch}, fedora, ""},
        {"SSL_CERT_FILE before any bundle",
         {{"SSL_CERT_FILE", "/opt/ca.pem"}},
         {debian},
         "/opt/ca.pem",
         ""},
        {"SSL_CERT_FILE even when it does not exist",
         {{"SSL_CERT_FILE", "/x.pem"}},
         {},
         "/x.pem",
         ""},
        {"SSL_CERT_DIR", {{"SSL_CERT_DIR", "/opt/certs"}}, {debian}, "", "/opt/certs"},
        {"SSL_CERT_FILE before SSL_CERT_DIR",
         {{"SSL_CERT_FILE", "/opt/ca.pem"}, {"SSL_CERT_DIR", "/opt/certs"}},
         {},
         "/opt/ca.pem",
         ""},
        {"empty variables count as unset",
         {{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}},
         {suse},
         suse,
         ""},
        {"none found", {}, {"/etc/ssl/certs/other.pem"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = choose(c);
        // Two empty strings stand for no choice at all; the row ends here, as found holds nothing
        // to compare.
        if (c.file.empty() && c.dir.empty()) {
            EXPECT_FALSE(found.has_value());
            continue;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->file, c.file);
        EXPECT_EQ(found->dir, c.dir);
    }
}

TEST(TrustedCertificates, OnlyHttpsAddressesNeedThem) {
    EXPECT_TRUE(needs_trusted_certificates("https://api.orlenta-benchmark.org/x"));
    EXPECT_TRUE(needs_trusted_certificates("HTTPS://example.test"));
    EXPECT_FALSE(needs_trusted_certificates("http://127.0.0.1:8080"));
    // The host starts with https but the scheme is http, so looking for the word somewhere in the
    // address would not do.
    EXPECT_FALSE(needs_trusted_certificates("http://https.example.test"));
    EXPECT_FALSE(needs_trusted_certificates(""));
}

}  // namespace
}  // namespace olb::net
