/*
 * Checks which backend get_backend builds for a name, key and address, and which errors it throws
 * instead. No request is sent: the tests cast the returned LLMBackend to its concrete class and
 * read the address, headers and time-outs from its client options. Cloud backends need a key and
 * keep to the service's address, while local ones ignore the key and accept an address. One test
 * walks the whole backend catalogue, so a new row there is checked without a change here unless
 * its class is unknown to options_of.
 */
#include "backends/factory.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backends/anthropic_backend.h"
#include "backends/lmstudio_backend.h"
#include "backends/ollama_backend.h"
#include "backends/openai_backend.h"
#include "backends/openrouter_backend.h"
#include "config/backend_catalogue.h"
#include "util/endpoints.h"

namespace olb::backends {
namespace {

using namespace std::chrono_literals;

// Returns the value of the first header whose name matches exactly, case included. The "<absent>"
// text makes a missing header show up plainly in a failed comparison and keeps it distinct from an
// empty value.
std::string header(const net::ClientOptions& options, const std::string& name) {
    for (const auto& [key, value] : options.default_headers) {
        if (key == name) {
            return value;
        }
    }
    return "<absent>";
}

// The keys are padded with spaces, a tab and a line break, and the comparisons are exact, so a key
// that was not trimmed fails. The address passed for OpenAI must have no effect.
TEST(GetBackendTest, CloudBackendsUseTheServiceAddressAndTheTrimmedKey) {
    const auto openai = get_backend("openai", "  sk-openai \n", "http://ignored");
    // The cast gives nullptr for a wrong class; the ASSERT_NE after it ends the test before the
    // pointer is used.
    const auto* o = dynamic_cast<OpenAIBackend*>(openai.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->base_url(), util::OPENAI_API_URL);
    EXPECT_EQ(header(o->client_options(), "Authorization"), "Bearer sk-openai");
    // The read limit is two minutes and the limit for the total is six.
    EXPECT_EQ(o->client_options().timeouts.read, 120000ms);
    EXPECT_EQ(o->client_options().timeouts.total, 360000ms);

    const auto openrouter = get_backend("openrouter", "\tsk-or ");
    const auto* r = dynamic_cast<OpenRouterBackend*>(openrouter.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->base_url(), util::OPENROUTER_API_URL);
    EXPECT_EQ(header(r->client_options(), "Authorization"), "Bearer sk-or");
    EXPECT_EQ(header(r->client_options(), "HTTP-Referer"), "https://orlenta-benchmark.org");
    EXPECT_EQ(header(r->client_options(), "X-Title"), "OLB Runner");

    const auto anthropic = get_backend("anthropic", " sk-ant ");
    const auto* a = dynamic_cast<AnthropicBackend*>(anthropic.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->client_options().base_url, util::ANTHROPIC_API_URL);
    EXPECT_EQ(header(a->client_options(), "x-api-key"), "sk-ant");
    EXPECT_EQ(a->client_options().timeouts.connect, 120000ms);
    EXPECT_EQ(a->client_options().timeouts.total, 360000ms);
    EXPECT_EQ(r->client_options().timeouts.total, 360000ms);
}

TEST(GetBackendTest, LocalBackendsUseTheGivenOrDefaultAddress) {
    struct Case {
        std::string name;
        std::optional<std::string> base_url;
        std::string expected;
        std::chrono::milliseconds whole_call;
    };
    // An empty address counts as none given and yields the default. Final slashes are dropped,
    // however many: "/v1//" becomes "/v1". Ollama gets 900000 ms, or 15 minutes, for the whole
    // call, against 6 minutes for LM Studio.
    const Case cases[] = {
        {"lmstudio", std::nullopt, "http://localhost:1234/v1", 360000ms},
        {"lmstudio", "", "http://localhost:1234/v1", 360000ms},
        {"lmstudio", "http://box:1234/v1//", "http://box:1234/v1", 360000ms},
        {"ollama", std::nullopt, "http://localhost:11434", 900000ms},
        {"ollama", "http://localhost:11434/", "http://localhost:11434", 900000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.base_url.value_or("<absent>"));
        const auto backend = get_backend(c.name, "ignored-key", c.base_url);
        net::ClientOptions options;
        if (auto* lmstudio = dynamic_cast<LMStudioBackend*>(backend.get())) {
            options = lmstudio->client_options();
        } else if (auto* ollama = dynamic_cast<OllamaBackend*>(backend.get())) {
            options = ollama->client_options();
        } else {
            // FAIL returns from the test, so the rows after this one are not run either.
            FAIL() << "wrong class";
        }
        EXPECT_EQ(options.base_url, c.expected);
        EXPECT_TRUE(options.default_headers.empty());  // the key is not used
        EXPECT_EQ(options.timeouts.read, 300000ms);
        EXPECT_EQ(options.timeouts.total, c.whole_call);
    }
}

// A key of nothing but white space is empty once trimmed and counts as missing. Names are matched
// with their case, so "Ollama" and "OPENAI" are unknown, the latter even though a key is given.
TEST(GetBackendTest, RejectsMissingKeysAndUnknownNames) {
    struct Case {
        std::string name;
        std::optional<std::string> key;
        std::string message;
    };
    // The part shared by the three missing-key messages. What goes before it is the display name,
    // such as "OpenRouter", and not the lower-case name passed in.
    const std::string hint =
        " requires an API key. Please configure it using 'olb-runner config' or 'olb-runner "
        "menu' → Configure Backend.";
    const Case cases[] = {
        {"openrouter", std::nullopt, "OpenRouter" + hint},
        {"openai", "", "OpenAI" + hint},
        {"anthropic", "  \t\n", "Anthropic" + hint},
        {"Ollama", std::nullopt, "Unknown backend: Ollama"},
        {"OPENAI", "sk", "Unknown backend: OPENAI"},
        {"", std::nullopt, "Unknown backend: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            get_backend(c.name, c.key);
            // ADD_FAILURE records the failure and lets the loop go on, where FAIL would leave the
            // test at the first bad row.
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// Trimming reaches only the ends of a key. A line break in the middle would end the header line
// and turn the rest into a header of its own, so the factory throws instead. The whole message is
// compared, which also shows that it names the setting and does not repeat the key.
TEST(GetBackendTest, RefusesAKeyThatWouldBreakItsHeaderLine) {
    struct Case {
        std::string name;
        std::string message;
    };
    const std::string rest =
        " contains a control character (such as a line break); set it again with 'olb-runner "
        "config'.";
    const Case cases[] = {
        {"openrouter", "The OpenRouter API key (backends.openrouter.api_key)" + rest},
        {"openai", "The OpenAI API key (backends.openai.api_key)" + rest},
        {"anthropic", "The Anthropic API key (backends.anthropic.api_key)" + rest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            get_backend(c.name, "sk-secret\r\nX-Injected: 1");
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    // Line breaks around the key are white space the factory strips.
    EXPECT_NO_THROW(get_backend("openai", "sk-secret\r\n"));
}

// The options the backend's HTTP client is made with, whatever its class.
std::optional<net::ClientOptions> options_of(const LLMBackend& backend) {
    // The OpenAI-style class comes first and serves every backend derived from it. A backend of a
    // class not tried here gives nullopt, which stops the catalogue test at its ASSERT_TRUE, so a
    // new kind of backend needs a branch of its own.
    if (const auto* chat = dynamic_cast<const OpenAIStyleBackend*>(&backend)) {
        return chat->client_options();
    }
    if (const auto* anthropic = dynamic_cast<const AnthropicBackend*>(&backend)) {
        return anthropic->client_options();
    }
    if (const auto* ollama = dynamic_cast<const OllamaBackend*>(&backend)) {
        return ollama->client_options();
    }
    return std::nullopt;
}

// Every row of the catalogue builds: a local one without a key at its
// default address, a cloud one only with a key, at the service's address,
// with the key (trimmed) in a header; the time-outs follow local or cloud.
TEST(GetBackendTest, EveryCatalogueRowBuildsItsBackend) {
    for (const config::BackendInfo& row : config::BACKENDS) {
        const std::string name(row.name);
        SCOPED_TRACE(name);
        if (row.local) {
            const auto backend = get_backend(name);
            const auto options = options_of(*backend);
            ASSERT_TRUE(options);
            EXPECT_EQ(options->base_url, row.address);
            EXPECT_TRUE(options->default_headers.empty());
            EXPECT_EQ(options->timeouts.read, 300000ms);
            continue;
        }
        try {
            // Two spaces trim down to an empty key, so this must fail just as a missing key does.
            get_backend(name, "  ");
            ADD_FAILURE() << "built without a key";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), std::string(row.display_name) +
                                        " requires an API key. Please configure it using "
                                        "'olb-runner config' or 'olb-runner menu' → Configure "
                                        "Backend.");
        }
        // The address is passed only to show that a cloud backend does not take it; the options
        // must still hold the row's own address.
        const auto backend = get_backend(name, " sk-row ", "http://ignored");
        const auto options = options_of(*backend);
        ASSERT_TRUE(options);
        EXPECT_EQ(options->base_url, row.address);
        // Looks at the values and not the names, since the header differs by service: Anthropic
        // sends the bare key in x-api-key, the others "Bearer " and the key in Authorization.
        // Exact equality also proves the trimming, as " sk-row " would match neither form.
        const bool sends_key =
            std::any_of(options->default_headers.begin(), options->default_headers.end(),
                        [](const auto& header) {
                            return header.second == "sk-row" || header.second == "Bearer sk-row";
                        });
        EXPECT_TRUE(sends_key);
        EXPECT_EQ(options->timeouts.read, 120000ms);
    }
}

// Both backends are alive when their addresses are compared, so different pointers really mean
// different objects. Building one opens nothing, and close() may be called before any use and more
// than once.
TEST(GetBackendTest, BuildsAFreshIdleBackendEachTime) {
    const auto first = get_backend("ollama");
    const auto second = get_backend("ollama");
    EXPECT_NE(first.get(), second.get());
    auto* ollama = dynamic_cast<OllamaBackend*>(first.get());
    ASSERT_NE(ollama, nullptr);
    EXPECT_FALSE(ollama->is_open());
    first->close();  // never called: nothing to do
    first->close();
    EXPECT_FALSE(ollama->is_open());
}

}  // namespace
}  // namespace olb::backends
