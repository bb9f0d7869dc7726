/*
 * Checks that a base address, a path and a query join into one URL with a single slash between
 * base and path, and that text is percent-encoded byte by byte.
 */
#include "net/url.h"

#include <gtest/gtest.h>

namespace olb::net {
namespace {

struct UrlCase {
    std::string base;
    std::string path;
    Query query;
    std::string expected;
};

class BuildUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(BuildUrlTest, JoinsBasePathAndQuery) {
    const UrlCase& c = GetParam();
    EXPECT_EQ(build_url(c.base, c.path, c.query), c.expected);
}

// An empty path adds no slash, and an empty value keeps its "=". In the last row ü is the two
// UTF-8 bytes C3 BC, hence %C3%BC, and the slash inside the value becomes %2F while those of the
// path stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildUrlTest,
    ::testing::Values(
        UrlCase{"http://h:1/v1", "/chat/completions", {}, "http://h:1/v1/chat/completions"},
        UrlCase{"http://h:1/v1/", "/chat", {}, "http://h:1/v1/chat"},
        UrlCase{"http://h:1", "api/chat", {}, "http://h:1/api/chat"},
        UrlCase{"http://h:1/api/health", "", {}, "http://h:1/api/health"},
        UrlCase{"http://h", "/q", {{"version", "1.2.0"}, {"x", ""}}, "http://h/q?version=1.2.0&x="},
        UrlCase{"http://h", "/q", {{"a b", "c&d=e/ü"}}, "http://h/q?a%20b=c%26d%3De%2F%C3%BC"}));

TEST(UrlEncodeTest, KeepsUnreservedAndEscapesTheRest) {
    EXPECT_EQ(url_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(url_encode("?#+ %"), "%3F%23%2B%20%25");
    EXPECT_EQ(url_encode(""), "");
}

}  // namespace
}  // namespace olb::net
