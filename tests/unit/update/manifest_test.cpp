/*
 * Checks how a parsed JSON manifest becomes update information, or nothing when it offers no
 * usable update. The helpers fix the running version at 0.1.5 and wrap a platform entry in a
 * manifest for 0.2.0, so a test varies just the part it is about. Optional members of the wrong
 * type fall back to defaults, whereas an unusable version, platform entry or address yields no
 * result.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace olb::update {
namespace {

using nlohmann::json;

// File names in a manifest are resolved against this address, with the last segment, "latest",
// replaced.
constexpr const char* CHECK_ADDRESS = "https://site.test/api/runner/latest";

std::optional<UpdateInfo> read(const json& manifest, const char* key = "linux-x64") {
    return read_manifest(manifest, CHECK_ADDRESS, "0.1.5", key);
}

// The version is newer than 0.1.5, so a rejection of such a manifest comes from the entry or the
// platform key.
json with_entry(json entry) {
    return {{"version", "0.2.0"}, {"downloads", {{"linux-x64", std::move(entry)}}}};
}

TEST(ManifestTest, ReadsEveryMember) {
    const json manifest = {
        {"version", "0.2.0"},
        {"release_notes", "Faster runs"},
        {"ignored", true},
        {"downloads",
         {{"linux-x64", {{"url", "https://cdn.test/olb"}, {"sha256", "AB12"}, {"size", 2048}}}}}};
    const auto info = read(manifest);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->current_version, "0.1.5");
    EXPECT_EQ(info->latest_version, "0.2.0");
    EXPECT_EQ(info->download_url, "https://cdn.test/olb");
    // The digest is passed on as written, with neither its case nor its length checked here.
    EXPECT_EQ(info->sha256, "AB12");
    EXPECT_EQ(info->size, 2048u);
    EXPECT_EQ(info->release_notes, "Faster runs");
}

TEST(ManifestTest, MissingOrMistypedMembersTakeTheirDefaults) {
    const auto info =
        read(with_entry({{"url", "https://cdn.test/olb"}, {"sha256", 12}, {"size", -5}}));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sha256, "");
    EXPECT_EQ(info->size, 0u);
    EXPECT_EQ(info->release_notes, "");

    // A size given as text is not converted: "12" becomes 0, just as the negative number above
    // does.
    json notes_not_text = with_entry({{"url", "u"}, {"size", "12"}});
    notes_not_text["release_notes"] = json::array();
    const auto other = read(notes_not_text);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->release_notes, "");
    EXPECT_EQ(other->size, 0u);
}

TEST(ManifestTest, DownloadAddressFromUrlOrFileName) {
    // A non-empty text in url wins. An empty one or a number counts as missing, and the file name
    // is used instead.
    const struct {
        json entry;
        const char* address;
    } cases[] = {
        {{{"url", "https://cdn.test/a"}, {"filename", "b"}}, "https://cdn.test/a"},
        {{{"filename", "olb-runner-linux-x64"}},
         "https://site.test/api/runner/olb-runner-linux-x64"},
        {{{"url", ""}, {"filename", "b"}}, "https://site.test/api/runner/b"},
        {{{"url", 7}, {"filename", "b"}}, "https://site.test/api/runner/b"},
    };
    for (const auto& c : cases) {
        const auto info = read(with_entry(c.entry));
        ASSERT_TRUE(info) << c.entry.dump();
        EXPECT_EQ(info->download_url, c.address) << c.entry.dump();
    }
}

TEST(ManifestTest, NoUpdateForUnusableManifests) {
    // An entry with the url "u" is good enough, so the cases that have one under "linux-x64" fail
    // because of their version or its absence. A version of the wrong type, an equal one,
    // "0.1.5-hotfix" and "v0.2.0" do not count as newer than 0.1.5.
    const json cases[] = {
        json::array({1, 2}),
        json("0.2.0"),
        json::object(),
        json{{"downloads", {{"linux-x64", {{"url", "u"}}}}}},  // version defaults to 0.0.0
        json{{"version", 2}, {"downloads", {{"linux-x64", {{"url", "u"}}}}}},
        json{{"version", "0.1.5"}, {"downloads", {{"linux-x64", {{"url", "u"}}}}}},
        json{{"version", "0.1.5-hotfix"}, {"downloads", {{"linux-x64", {{"url", "u"}}}}}},
        json{{"version", "v0.2.0"}, {"downloads", {{"linux-x64", {{"url", "u"}}}}}},
        json{{"version", "0.2.0"}},
        json{{"version", "0.2.0"}, {"downloads", "linux-x64"}},
        json{{"version", "0.2.0"}, {"downloads", {{"macos-arm64", {{"url", "u"}}}}}},
        with_entry(json::object()),
        with_entry("https://cdn.test/a"),
        with_entry({{"sha256", "ab"}, {"size", 3}}),  // neither url nor filename
        with_entry({{"url", ""}, {"filename", ""}}),
    };
    for (const auto& manifest : cases) {
        EXPECT_FALSE(read(manifest)) << manifest.dump();
    }
}

TEST(ManifestTest, AnUnlistedPlatformFindsNoEntry) {
    const json manifest = with_entry({{"url", "https://cdn.test/a"}});
    // The same manifest succeeds for the listed key in the next check, so the missing platform is
    // the sole reason for the empty result.
    EXPECT_FALSE(read(manifest, "freebsd-amd64"));
    EXPECT_TRUE(read(manifest, "linux-x64"));
}

TEST(ManifestTest, FileNamesResolveAgainstTheAddressDirectory) {
    EXPECT_EQ(resolve_filename("https://h.test/api/runner/latest", "f"),
              "https://h.test/api/runner/f");
    EXPECT_EQ(resolve_filename("http://127.0.0.1:8080/latest", "f"), "http://127.0.0.1:8080/f");
    // An address without a path gets a slash added; the slashes after the scheme must not be taken
    // for the end of a directory.
    EXPECT_EQ(resolve_filename("https://h.test", "f"), "https://h.test/f");
    // With a trailing slash the last segment is empty, so "dir" is kept.
    EXPECT_EQ(resolve_filename("https://h.test/dir/", "f"), "https://h.test/dir/f");
}

}  // namespace
}  // namespace olb::update
