// The backend catalogue and the decisions made from it: which backends are
// local or cloud, a backend's server address, the name of its key.
#include "config/backend_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/config.h"
#include "config/key_check.h"

namespace olb::config {
namespace {

// A local row is reached at an address and lists its models; a cloud row
// has a key, a variable for it and a page to get it from.
TEST(BackendCatalogue, RowsSayWhatTheirKindNeeds) {
    std::set<std::string_view> names;
    for (const BackendInfo& row : BACKENDS) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_TRUE(names.insert(row.name).second) << "twice in the table";
        EXPECT_FALSE(row.display_name.empty());
        EXPECT_FALSE(row.description.empty());
        EXPECT_FALSE(row.address.empty());
        EXPECT_EQ(is_local_backend(row.name), row.local);
        EXPECT_EQ(is_cloud_backend(row.name), !row.local);
        EXPECT_EQ(row.key_variable.empty(), row.local);
        EXPECT_EQ(row.key_page.empty(), row.local);
        EXPECT_EQ(row.models.path.empty(), !row.local);
        EXPECT_FALSE(row.local && row.automatic_judge) << "a local judge is no fallback";
    }
    for (std::string_view other : {"", "Ollama", "OPENAI", " openai"}) {
        EXPECT_FALSE(is_local_backend(other)) << other;
        EXPECT_FALSE(is_cloud_backend(other)) << other;
        EXPECT_EQ(find_backend_info(other), nullptr) << other;
    }
}

TEST(BackendCatalogue, BackendUrlIsTheEntryOrALocalDefault) {
    Config config;
    config.backends.push_back({"ollama", {std::nullopt, "http://box:11434"}});
    config.backends.push_back({"lmstudio", {"key", ""}});
    config.backends.push_back({"openai", {"sk", std::nullopt}});
    config.backends.push_back({"custom", {std::nullopt, "http://custom"}});
    EXPECT_EQ(backend_url(config, "ollama"), "http://box:11434");
    EXPECT_EQ(backend_url(config, "lmstudio"), "http://localhost:1234/v1");  // empty: the default
    EXPECT_EQ(backend_url(config, "openai"), "");
    EXPECT_EQ(backend_url(config, "custom"), "http://custom");
    EXPECT_EQ(backend_url(config, "anthropic"), "");
    for (const BackendInfo& row : BACKENDS) {
        if (row.local) {
            EXPECT_EQ(backend_url(Config{}, row.name), row.address);
        }
    }
}

// The key check names every cloud backend's key by its display name and
// passes over the local ones, which take no key.
TEST(BackendCatalogue, KeyProblemsNameTheService) {
    Config config;
    for (const BackendInfo& row : BACKENDS) {
        config.backends.push_back({std::string(row.name), {"sk\nX: 1", std::nullopt}});
    }
    for (const BackendInfo& row : BACKENDS) {
        SCOPED_TRACE(std::string(row.name));
        const std::optional<std::string> problem = key_problem(config, row.name);
        if (row.local) {
            EXPECT_EQ(problem, std::nullopt);
        } else {
            ASSERT_TRUE(problem);
            EXPECT_EQ(
                problem->rfind("The " + std::string(row.display_name) + " API key (backends." +
                                   std::string(row.name) + ".api_key) contains",
                               0),
                0u)
                << *problem;
        }
    }
}

}  // namespace
}  // namespace olb::config
