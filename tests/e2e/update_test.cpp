// The self-update of the standalone executable against a fake update
// service. The program's update addresses are fixed, so each run happens in
// a network and mount namespace of its own (update_sandbox) where the
// update site's name resolves to 127.0.0.1, the fake listens on port 443
// with a certificate from a throw-away authority, and that authority's
// bundle stands in for the system's. Needs root; skipped elsewhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli.h"
#include "fakes/process.h"
#include "posix_only.h"
#include "program.h"
#include "terminal.h"
#include "util/files.h"
#include "util/sha256.h"

namespace olb::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Started with --probe it only reports whether the namespaces can be made; otherwise it takes the
// options built by sandbox_args() and runs the program after them.
const std::string SANDBOX = std::string(OLB_BIN_DIR) + "/update_sandbox";
// A shell script stands in for the new executable, so a test can start what was installed and read
// the new version from it. It is 34 bytes long, which the update shows as "34 B".
const std::string RELEASE = "#!/bin/sh\necho \"olb-runner 0.2.0\"\n";
const std::string CHECK_PATH = "/api/runner/latest";
// Asked only after the update-check endpoint gave no usable answer, such as an error status, a
// redirect or a closed connection.
const std::string FALLBACK_PATH = "/downloads/manifest.json";
// No manifest here spells this path out. The entry holds a bare file name, which the program
// resolves against the check address: /api/runner/latest with olb-runner-linux-x64 gives
// /api/runner/olb-runner-linux-x64.
const std::string DOWNLOAD_PATH = "/api/runner/olb-runner-linux-x64";
// Tells the Wine launcher (tests/windows/write_launcher.sh) that the program
// runs in a network namespace of its own, where it needs a wineserver of its
// own; nothing else reads it.
const std::pair<const std::string, std::string> SANDBOXED = {"OLB_WINE_OWN_SERVER", "1"};

// A directory is listed in no particular order, so compare two or more names with
// UnorderedElementsAre; ElementsAre fits only an empty directory or a single name.
std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

using fakes::lines_of;

// Offers the release for linux-x64 alone. A test that needs another platform or extra fields
// builds its JSON itself.
json manifest(const std::string& version, json entry) {
    return {{"version", version}, {"downloads", {{"linux-x64", std::move(entry)}}}};
}

// A string is sent as it stands, other JSON is serialized first. So reply("down", 503) sends the
// four letters without quotes, which is not JSON, while reply(manifest(...)) sends a JSON object.
json reply(const json& body, int status = 200) {
    return {{"status", status}, {"body", body.is_string() ? body.get<std::string>() : body.dump()}};
}

// The certificates are made once: a test authority and a certificate for the
// update site signed by it.
struct Certificates {
    fakes::TempDir dir;
    fs::path ca() const { return dir.path() / "ca.crt"; }
    fs::path cert() const { return dir.path() / "server.crt"; }
    fs::path key() const { return dir.path() / "server.key"; }
    // Empty when all steps succeeded. The constructor records a failure here instead of throwing,
    // and SetUp() turns it into a failed assertion that shows what openssl printed.
    std::string error;

    // Makes the authority, then a key and a signing request for the site, then the certificate
    // signed by that authority. The steps must stay in this order, as the last one reads the files
    // of the first two.
    Certificates() {
        const auto d = dir.path().string();
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before openssl reads it. The name goes into subjectAltName because TLS
        // clients match the host name against that field.
        std::ofstream(dir.path() / "server.ext")
            << "subjectAltName=DNS:orlenta-benchmark.org\nbasicConstraints=CA:FALSE\n";
        // With -nodes the private keys are stored without a passphrase, so neither openssl nor the
        // fake server has to ask for one.
        const std::vector<std::vector<std::string>> steps = {
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", d + "/ca.key", "-out", d + "/ca.crt", "-days", "2", "-subj",
             "/CN=olb-runner test authority", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
            {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
             d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=orlenta-benchmark.org"},
            {"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey",
             d + "/ca.key", "-CAcreateserial", "-out", d + "/server.crt", "-days", "2", "-extfile",
             d + "/server.ext"},
        };
        // Stops at the first failure: a later step would only complain about files that were never
        // made and hide the real cause.
        for (const auto& step : steps) {
            const auto result = fakes::run_process("/usr/bin/openssl", step);
            if (result.status != 0) {
                error = "openssl " + step[0] + " failed: " + result.err;
                return;
            }
        }
    }
};

// Gives each test a directory of its own with a copy of the standalone program, which the update
// may replace. A test fills `routes_`, usually through publish(), starts the program with run() or
// in a Terminal, then looks at the output, the requests the fake logged and the files left behind.
// The certificates and the reason to skip are shared by the whole suite.
class StandaloneUpdate : public ::testing::Test {
  protected:
    // Runs once, before the first test. It only records why the tests cannot run, and SetUp()
    // skips them one by one. The certificates are made last, so `certificates_` stays null
    // whenever there is a reason to skip.
    static void SetUpTestSuite() {
        if (::geteuid() != 0) {
            skip_reason_ = "needs root for its own network and mount namespaces";
            return;
        }
        // Being root is not enough: a container may still forbid new namespaces, so the sandbox is
        // asked to try.
        const auto probe = fakes::run_process(SANDBOX, {"--probe"});
        if (probe.status != 0) {
            skip_reason_ = "network and mount namespaces are not available: " + probe.err;
            return;
        }
        certificates_ = new Certificates;
    }
    // Also runs when no certificates were made; deleting a null pointer does nothing.
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }

    // The checks for skipping must come first, because `certificates_` is null when there is a
    // reason to skip and is dereferenced right after them.
    void SetUp() override {
        POSIX_ONLY_TEST();
        if (!skip_reason_.empty()) {
            GTEST_SKIP() << skip_reason_;
        }
        ASSERT_EQ(certificates_->error, "");
        fs::create_directories(bin_);
        fs::create_directories(tmp_);
        fs::create_directories(home_);
        // The program replaces its own file, so it has to be a copy; the built one serves the
        // other tests too.
        fs::copy_file(standalone_program(), executable_);
        // Kept for expect_untouched(), which compares the executable with these bytes after an
        // update that must not happen.
        original_ = util::read_file(executable_).value_or("");
        // The download route from publish() names this file as its body, so the bytes served are
        // those that release_entry() takes the digest of.
        std::ofstream(dir_.path() / "release", std::ios::binary) << RELEASE;
        // Passed to the sandbox by path and read when it starts, so a test can replace the file
        // before run() to make the name unknown.
        std::ofstream(dir_.path() / "hosts") << "127.0.0.1 orlenta-benchmark.org\n";
    }

    // The release entry as the release build writes it: the file name only.
    json release_entry() const {
        // Digest and size are computed from RELEASE, so the entry matches the served file. Tests
        // of a failing download change the entry or the route afterwards.
        return {{"filename", "olb-runner-linux-x64"},
                {"sha256", util::sha256_hex(RELEASE)},
                {"size", RELEASE.size()}};
    }
    // Sets the check and the download route and leaves others alone. Call it before changing one
    // of these two, or the change is overwritten. `version` only alters the manifest; the file
    // served stays RELEASE.
    void publish(const std::string& version = "0.2.0") {
        routes_[CHECK_PATH] = reply(manifest(version, release_entry()));
        routes_[DOWNLOAD_PATH] = {{"body_file", (dir_.path() / "release").string()},
                                  {"content_type", "application/octet-stream"}};
    }

    // Writes `routes_` to disk as it stands now, so a change made later has no effect on the run
    // being prepared. Both run() and terminal_script() come through here.
    std::vector<std::string> sandbox_args(const std::vector<std::string>& args) {
        std::ofstream(dir_.path() / "routes.json") << routes_.dump();
        std::vector<std::string> full = {"--scenario",  (dir_.path() / "routes.json").string(),
                                         "--cert",      certificates_->cert().string(),
                                         "--key",       certificates_->key().string(),
                                         "--hosts",     (dir_.path() / "hosts").string(),
                                         "--ca-bundle", certificates_->ca().string(),
                                         "--log",       (dir_.path() / "requests.json").string()};
        // The sandbox makes this directory read-only for the program. Permission bits would not
        // do, since the tests run as root.
        if (read_only_bin_) {
            full.insert(full.end(), {"--read-only", bin_.string()});
        }
        // Ends the sandbox's own options; what follows is the program and its arguments, which may
        // start with dashes too.
        full.push_back("--");
        full.push_back(executable_.string());
        full.insert(full.end(), args.begin(), args.end());
        return full;
    }

    fakes::ProcessResult run(const std::vector<std::string>& args, const std::string& input = "") {
        fakes::ProcessOptions options;
        // TMPDIR points into the test's directory so that expect_untouched() can see a download
        // left behind, and HOME keeps the user's own configuration out of the run.
        options.env = {{"HOME", home_.string()}, {"TMPDIR", tmp_.string()}, SANDBOXED};
        // Both could be set in the shell that starts the tests and would alter the colours or the
        // line width of the output compared.
        options.unset_env = {"NO_COLOR", "COLUMNS"};
        options.input = input;
        options.cwd = home_;
        auto result = fakes::run_process(SANDBOX, sandbox_args(args), options);
        // Reported apart from the program's own status, so trouble in setting up the sandbox is
        // not mistaken for a result of the update.
        EXPECT_NE(result.status, 125) << result.err;  // the sandbox itself failed
        return result;
    }

    // "METHOD /path" of every request the fake received.
    std::vector<std::string> requests() const {
        // Keeps the order of arrival, which tests rely on to see that the check comes before the
        // download. The log covers the latest run only: tests with several runs compare it with
        // the requests of the last one.
        std::vector<std::string> seen;
        for (const auto& request : request_log()) {
            seen.push_back(request["method"].get<std::string>() + " " +
                           request["path"].get<std::string>());
        }
        return seen;
    }
    json request_log() const {
        // With the last argument false, text that is not JSON gives a discarded value instead of
        // an exception.
        return json::parse(util::read_file(dir_.path() / "requests.json").value_or(""), nullptr,
                           false);
    }

    // The one program a terminal runs: a script that starts the sandbox
    // with `args`.
    fs::path terminal_script(const std::vector<std::string>& args) {
        // Publish before calling this, because it stores the routes through sandbox_args().
        // Arguments and paths are put between single quotes as they are, so they must not contain
        // a single quote themselves.
        const fs::path script = dir_.path() / "run.sh";
        // With exec the sandbox takes the place of the script's shell, so the status the Terminal
        // shows after "[exited " is the sandbox's own.
        std::string line = "exec '" + SANDBOX + "'";
        for (const auto& arg : sandbox_args(args)) {
            line += " '" + arg + "'";
        }
        // The temporary stream closes here, so the script is complete before it is started; Linux
        // refuses to execute a file still open for writing.
        std::ofstream(script) << "#!/bin/sh\n" << line << "\n";
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    // After a failure: the executable byte for byte as it was, nothing left
    // beside it or in the temporary directory.
    void expect_untouched() const {
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print the bytes of both executables
        // on a mismatch.
        EXPECT_TRUE(util::read_file(executable_).value_or("") == original_)
            << "the executable changed";
        // The exact list also catches a partly written new file or a renamed old one next to the
        // executable.
        EXPECT_THAT(names_in(bin_), ElementsAre("olb-runner"));
        EXPECT_THAT(names_in(tmp_), ElementsAre());
    }

    // Empty means that the tests may run. Static, like the certificates, because it is set once
    // before a fixture object exists.
    static inline std::string skip_reason_;
    static inline Certificates* certificates_ = nullptr;

    // Must stay above the paths: members are initialized in the order of declaration, and these
    // paths are built from it, `executable_` in turn from `bin_`.
    fakes::TempDir dir_;
    const fs::path bin_ = dir_.path() / "bin";
    const fs::path tmp_ = dir_.path() / "tmp";
    const fs::path home_ = dir_.path() / "home";
    const fs::path executable_ = bin_ / "olb-runner";
    std::string original_;
    // Maps a request path to the reply of the fake. It only takes effect when sandbox_args()
    // writes it out.
    json routes_ = json::object();
    // Set it before run() to make the directory of the executable read-only for the program.
    bool read_only_bin_ = false;
};

// Also what the user sees when the check fails or its answer is unusable, so it does not prove
// that the site was reached. The number is the version of the program under test and changes with
// it.
const std::vector<std::string> LATEST_VERSION = {"Checking for updates...", "",
                                                 "✓ You're running the latest version (0.1.5)"};

// The lines after the header panel and its empty line.
std::vector<std::string> after_header(const std::string& out) {
    auto lines = lines_of(out);
    // If the line is missing, `start` is the end and the result is empty, so the comparison in the
    // test fails with a readable message.
    const auto start = std::find(lines.begin(), lines.end(), "Checking for updates...");
    return {start, lines.end()};
}

TEST_F(StandaloneUpdate, InstallsANewerReleaseThatThenRuns) {
    publish();
    const auto r = run({"update", "--yes"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The whole output is listed, so an extra line fails the test as well. With --yes no question
    // appears, and without a terminal there is no progress bar between "Downloading update..." and
    // the line after it.
    EXPECT_THAT(after_header(r.out),
                ElementsAre("Checking for updates...", "", "Update available!",
                            "  Current version: 0.1.5", "  Latest version:  0.2.0",
                            "  Download size:   " + std::to_string(RELEASE.size()) + " B", "", "",
                            "Downloading update...", "✓ Download complete and verified", "",
                            "Installing update...", "✓ Update installed successfully!", "",
                            "Please restart olb-runner to use the new version."));
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(requests(), ElementsAre("GET " + CHECK_PATH, "GET " + DOWNLOAD_PATH));
    // Neither the check nor the download may carry the user's API key.
    for (const auto& request : request_log()) {
        EXPECT_FALSE(request["headers"].contains("X-API-Key"));
    }

    EXPECT_EQ(util::read_file(executable_).value_or(""), RELEASE);
    struct stat info {};
    ASSERT_EQ(::stat(executable_.c_str(), &info), 0);
    // The mask 07777 drops the file type and keeps the permission, set-id and sticky bits. The
    // expected 0711 lets the owner read, write and execute and others only execute. A download
    // carries no mode, so the update has to set it.
    EXPECT_EQ(info.st_mode & 07777, 0711u);
    EXPECT_THAT(names_in(bin_), ElementsAre("olb-runner"));
    EXPECT_THAT(names_in(tmp_), ElementsAre());
    // the next start runs the new executable
    const auto next = fakes::run_process(executable_.string(), {"--version"});
    // Started directly, without the sandbox: the installed file is now the script, which needs no
    // network.
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.out, "olb-runner 0.2.0\n");
}

// "maybe" is neither yes nor no, so the program reads another answer and the "yes" after it
// counts. Input that ends without an answer cancels the update, as "n" does, and cancelling is a
// success with status 0.
TEST_F(StandaloneUpdate, AskedQuestionYesNoOrNoAnswer) {
    const struct {
        const char* input;
        const char* last_line;
        bool installed;
    } cases[] = {
        {"y\n", "Please restart olb-runner to use the new version.", true},
        {"maybe\nyes\n", "Please restart olb-runner to use the new version.", true},
        {"n\n", "Update cancelled.", false},
        {"", "Update cancelled.", false},  // the input ends before an answer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // SetUp() runs once per test, not per case, so the executable a previous case replaced is
        // restored here. It is removed first because copy_file() without options fails when the
        // target exists.
        fs::remove(executable_);
        fs::copy_file(standalone_program(), executable_);
        publish();
        const auto r = run({"update"}, c.input);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr("Download and install update? [y/n]: "));
        EXPECT_EQ(lines_of(r.out).back(), c.last_line);
        EXPECT_EQ(util::read_file(executable_).value_or("") == RELEASE, c.installed);
        if (!c.installed) {
            expect_untouched();
            // The question comes before the download: after a refusal only the check has been
            // made.
            EXPECT_THAT(requests(), ElementsAre("GET " + CHECK_PATH));
        }
    }
}

// Whatever is wrong with the answer, the user is told that the version is the latest and the
// status is 0. The "not an object" case shows when the fallback is left alone: the endpoint's
// reply is valid JSON of the wrong shape, and the newer release in the fallback manifest is not
// offered.
TEST_F(StandaloneUpdate, NoUpdateOffered) {
    const struct {
        const char* name;
        json latest;
        // Null leaves the fallback path without a route.
        json fallback;
    } cases[] = {
        {"same version with a suffix", reply(manifest("0.1.5-hotfix", release_entry())), nullptr},
        {"leading v", reply(manifest("v0.2.0", release_entry())), nullptr},
        {"both down", reply("down", 503), {{"action", "close"}}},
        {"neither is JSON", reply("<html>", 200), reply("also not json", 200)},
        {"not an object", reply(json::array({"0.2.0"})), reply(manifest("0.2.0", release_entry()))},
        {"no entry for this platform",
         reply(json{{"version", "0.2.0"}, {"downloads", {{"macos-arm64", release_entry()}}}}),
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from no routes, so the fallback of an earlier case cannot answer in a later one.
        routes_ = json::object();
        routes_[CHECK_PATH] = c.latest;
        if (!c.fallback.is_null()) {
            routes_[FALLBACK_PATH] = c.fallback;
        }
        // Served although it must not be asked for: if the program wrongly went ahead, the
        // download would be there to fetch and would show up in the log.
        routes_[DOWNLOAD_PATH] = {{"body", RELEASE}};
        const auto r = run({"update", "--yes"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(after_header(r.out), LATEST_VERSION);
        EXPECT_THAT(requests(), Not(::testing::Contains("GET " + DOWNLOAD_PATH)));
        expect_untouched();
    }
}

TEST_F(StandaloneUpdate, ThePreReleaseOfANewerVersionIsOffered) {
    // The entry has a `url` and no size, so the expected lines hold no download size. 0.2.0-beta
    // counts as newer than 0.1.5, whereas in the test above 0.1.5-hotfix does not.
    routes_[CHECK_PATH] =
        reply(json{{"version", "0.2.0-beta"},
                   {"release_notes", "Beta of 0.2"},
                   {"downloads", {{"linux-x64", {{"url", "https://orlenta-benchmark.org/b"}}}}}});
    const auto r = run({"update", "--check"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(
        after_header(r.out),
        ElementsAre("Checking for updates...", "", "Update available!", "  Current version: 0.1.5",
                    "  Latest version:  0.2.0-beta", "  Release notes:   Beta of 0.2", ""));
    // With --check the program stops after the report: no question, and no request for /b.
    EXPECT_THAT(requests(), ElementsAre("GET " + CHECK_PATH));
}

TEST_F(StandaloneUpdate, TheFallbackManifestAnswersWhenTheEndpointDoesNot) {
    const struct {
        const char* name;
        json latest;
    } cases[] = {
        {"error status", reply("busy", 503)},
        {"redirect", {{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}}},
        {"closed", {{"action", "close"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish();
        // The good manifest moves to the fallback path before the next line replaces the reply of
        // the check; the other way round both paths would fail.
        routes_[FALLBACK_PATH] = routes_[CHECK_PATH];
        routes_[CHECK_PATH] = c.latest;
        // A trap for a followed redirect: it would show as version 9.9.9 and as an extra request.
        routes_["/elsewhere"] = reply(manifest("9.9.9", release_entry()));
        const auto r = run({"update", "--yes"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr("  Latest version:  0.2.0\n"));
        // the redirect is not followed; the file name still resolves
        // against the update-check endpoint
        EXPECT_THAT(requests(), ElementsAre("GET " + CHECK_PATH, "GET " + FALLBACK_PATH,
                                            "GET " + DOWNLOAD_PATH));
        EXPECT_EQ(util::read_file(executable_).value_or(""), RELEASE);
        // Puts the old program back, as the next case has to start from 0.1.5 again.
        fs::remove(executable_);
        fs::copy_file(standalone_program(), executable_);
    }
}

TEST_F(StandaloneUpdate, AFailedDownloadLeavesEverythingAsItWas) {
    const struct {
        const char* name;
        // A JSON merge patch for the release entry, in which a null value removes the key:
        // {"sha256": null} gives an entry without a digest. When the patch itself is null, the
        // entry stays as published.
        json entry_change;
        // Replaces the download route; null keeps the correct file. The case that is cut off sends
        // 10 of the 34 bytes.
        json download;
    } cases[] = {
        {"digest mismatch", {{"sha256", util::sha256_hex("something else")}}, nullptr},
        {"missing digest", {{"sha256", nullptr}}, nullptr},
        {"cut off midway", nullptr, {{"body", RELEASE}, {"action", "cut"}, {"cut_after", 10}}},
        {"not found", nullptr, reply("Not found", 404)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets both routes anew, so what one case changed does not reach the next.
        publish();
        if (!c.entry_change.is_null()) {
            json entry = release_entry();
            entry.merge_patch(c.entry_change);
            routes_[CHECK_PATH] = reply(manifest("0.2.0", entry));
        }
        if (!c.download.is_null()) {
            routes_[DOWNLOAD_PATH] = c.download;
        }
        const auto r = run({"update", "--yes"});
        EXPECT_EQ(r.status, 1);
        // The output stops here: no line claims that the download was complete, and the
        // installation never begins.
        EXPECT_EQ(lines_of(r.out).back(), "Downloading update...");
        EXPECT_THAT(lines_of(r.err), ElementsAre("Download failed or hash verification failed.",
                                                 "Please try again or download manually from:",
                                                 "  https://orlenta-benchmark.org/downloads"));
        // Also the reason why this loop, unlike those of the tests that install, needs no fresh
        // copy of the program.
        expect_untouched();
    }
}

TEST_F(StandaloneUpdate, ADownloadWithoutALengthHeaderCompletes) {
    publish();
    // Replaces only the download route. Without a length the program cannot tell the total in
    // advance, yet the digest from the manifest still has to match.
    routes_[DOWNLOAD_PATH] = {{"body", RELEASE}, {"action", "no_length"}};
    const auto r = run({"update"}, "y\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("✓ Download complete and verified\n"));
    EXPECT_EQ(util::read_file(executable_).value_or(""), RELEASE);
}

TEST_F(StandaloneUpdate, AnExecutableDirectoryThatIsNotWritable) {
    publish();
    read_only_bin_ = true;
    const auto r = run({"update", "--yes"});
    EXPECT_EQ(r.status, 1);
    const auto lines = lines_of(r.out);
    // Protects the next statement, where end() - 3 would be out of range on a shorter output.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()),
                ElementsAre("✓ Download complete and verified", "", "Installing update..."));
    EXPECT_THAT(lines_of(r.err),
                ElementsAre("Failed to install update.", "Please download manually from:",
                            "  https://orlenta-benchmark.org/downloads"));
    // The download had succeeded by then, so this also checks that the verified file is removed
    // from the temporary directory.
    expect_untouched();
}

TEST_F(StandaloneUpdate, ForceWithoutANewerVersion) {
    // Offers the version already running, so the check finds nothing newer and --force has nothing
    // to install. It is refused on standard error, yet the status is 0.
    publish("0.1.5");
    auto r = run({"update", "--force"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(after_header(r.out), ElementsAre("Checking for updates...", ""));
    EXPECT_EQ(r.err, "No update info available. Cannot force update.\n");
    // Both options together leave out the line about the latest version that a plain check would
    // print.
    r = run({"update", "--check", "--force"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(after_header(r.out), ElementsAre("Checking for updates...", ""));
    expect_untouched();
}

TEST_F(StandaloneUpdate, TheNoticeGoesToStandardErrorBeforeACommand) {
    publish();
    auto r = run({"help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("New Version"));
    EXPECT_THAT(r.err, HasSubstr("Update Available!"));
    EXPECT_THAT(r.err, HasSubstr("Current version: 0.1.5"));
    EXPECT_THAT(r.err, HasSubstr("Latest version: 0.2.0"));
    EXPECT_THAT(r.err, HasSubstr("Run olb-runner update to update."));
    // Keeping the notice off standard output leaves the command's own output unchanged for a
    // program that reads it.
    EXPECT_THAT(r.out, Not(HasSubstr("Update Available!")));
    EXPECT_THAT(r.out, HasSubstr("Available Commands:"));
    EXPECT_THAT(requests(), ElementsAre("GET " + CHECK_PATH));

    // a usage error of the command comes after the notice
    r = run({"test"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("Update Available!"));
    // Compares positions within one stream, which shows the order of the two messages.
    EXPECT_LT(r.err.find("Update Available!"), r.err.find("--model"));

    // no check at all: with --no-update-check, for --version, and the
    // update command shows no notice (it checks once, for itself)
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--no-update-check", "help"}, {"--version"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.err, Not(HasSubstr("Update Available!")));
        // The log of the runs before was not empty, so an empty one here belongs to this run.
        EXPECT_THAT(requests(), ElementsAre());
    }
    r = run({"update", "--check"});
    EXPECT_THAT(r.err, Not(HasSubstr("Update Available!")));
    EXPECT_THAT(requests(), ElementsAre("GET " + CHECK_PATH));
}

TEST_F(StandaloneUpdate, NoNoticeWhenTheSiteIsUnreachable) {
    // nothing listens and the name does not resolve: the command runs as usual
    std::ofstream(dir_.path() / "hosts") << "127.0.0.1 localhost\n";
    // The release is still offered by the fake's routes; only the name is unknown. A notice would
    // therefore mean that the program had reached the site.
    publish();
    const auto r = run({"help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("Available Commands:"));
    EXPECT_THAT(requests(), ElementsAre());
}

TEST_F(StandaloneUpdate, TheDownloadShowsAProgressBarOnATerminal) {
    publish();
    // The constructor starts the script at once, so the routes have to be published before it.
    Terminal terminal(terminal_script({"update", "--yes"}).string(), home_,
                      {{"HOME", home_.string()}, {"TMPDIR", tmp_.string()}, SANDBOXED});
    ASSERT_EQ(terminal.wait_for_exit(), 0) << terminal.screen();
    // Reads the scroll-back too, since the progress lines may have left the visible screen by the
    // time the program ends.
    const std::string screen = terminal.history();
    EXPECT_THAT(screen, HasSubstr("Downloading..."));
    EXPECT_THAT(screen, HasSubstr("100%"));
    EXPECT_THAT(screen, HasSubstr("✓ Update installed successfully!"));
    EXPECT_EQ(util::read_file(executable_).value_or(""), RELEASE);
}

// The menu clears the screen as it starts: on a terminal the notice stands
// under the header of its first screen, where the user sees it; without a
// terminal it goes to standard error, as before a command.
TEST_F(StandaloneUpdate, TheMenuShowsTheNoticeOnItsFirstScreen) {
    publish();
    Terminal terminal(terminal_script({}).string(), home_,
                      {{"HOME", home_.string()}, {"TMPDIR", tmp_.string()}, SANDBOXED});
    // The prompt stands below the notice and the configuration, so once it shows, the screen above
    // it has been drawn.
    ASSERT_TRUE(terminal.wait_for("Select an option")) << terminal.screen();
    // One snapshot for all comparisons: the positions below only make sense within the same text.
    const std::string screen = terminal.screen();
    EXPECT_THAT(screen, HasSubstr("Update Available!"));
    EXPECT_THAT(screen, HasSubstr("Latest version: 0.2.0"));
    EXPECT_LT(screen.find("Orlenta Benchmark"), screen.find("Update Available!"));
    EXPECT_LT(screen.find("Update Available!"), screen.find("Current Configuration"));
    terminal.type_line("0");
    EXPECT_EQ(terminal.wait_for_exit(), 0) << terminal.screen();

    // Starting without arguments and with `menu` must behave alike. The input "0" leaves the menu
    // again.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"menu"}}) {
        const auto r = run(args, "0\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.err, HasSubstr("Update Available!"));
        EXPECT_THAT(r.out, Not(HasSubstr("Update Available!")));
        EXPECT_THAT(r.out, HasSubstr("Main Menu"));
    }
}

// On Windows an update leaves the executable it replaced (which was running)
// at its ".old" name; the next start that checks for an update removes it,
// one that does not check leaves it. The check itself fails at once here:
// the program runs without any network (a namespace of its own, where the
// launcher starts a wineserver of its own too).
TEST(WindowsUpdate, TheNextStartRemovesTheExecutableAnUpdateSetAside) {
    static const std::string UNSHARE = "/usr/bin/unshare";
    if (!windows_program()) {
        GTEST_SKIP() << "Windows only: POSIX renames the new executable over the old one";
    }
    const char* exe = std::getenv("OLB_TEST_STANDALONE_EXE");
    const char* prefix = std::getenv("OLB_WINE_PREFIX");
    if (exe == nullptr || prefix == nullptr || ::geteuid() != 0) {
        GTEST_SKIP() << "needs OLB_TEST_STANDALONE_EXE, OLB_WINE_PREFIX (make test-windows) "
                        "and root for a network namespace";
    }
    fakes::TempDir dir;
    const fs::path bin = dir.path() / "bin";
    const fs::path home = dir.path() / "home";
    fs::create_directories(bin);
    fs::create_directories(home);
    fs::copy_file(exe, bin / "olb-runner.exe");
    // The content does not matter, only that a file has this name beside the executable.
    std::ofstream(bin / "olb-runner.old") << "the executable an update replaced";
    // Placed outside `bin`, so that the listings of that directory show only the executable and
    // the file set aside.
    const fs::path launcher = dir.path() / "olb-runner";
    const auto written =
        fakes::run_process(std::string(OLB_TEST_DATA_DIR) + "/../windows/write_launcher.sh",
                           {(bin / "olb-runner.exe").string(), prefix, launcher.string()});
    ASSERT_EQ(written.status, 0) << written.err;

    fakes::ProcessOptions options;
    options.env = {{"HOME", home.string()}, {"OLB_WINE_OWN_SERVER", "1"}};
    options.cwd = home;
    // Has to run first: the checked start below removes the file, and nothing puts it back. The -n
    // option of unshare gives the program a network namespace of its own.
    const auto unchecked = fakes::run_process(
        UNSHARE, {"-n", launcher.string(), "--no-update-check", "results"}, options);
    EXPECT_EQ(unchecked.status, 0) << unchecked.out << unchecked.err;
    EXPECT_THAT(names_in(bin), UnorderedElementsAre("olb-runner.exe", "olb-runner.old"));

    const auto checked = fakes::run_process(UNSHARE, {"-n", launcher.string(), "results"}, options);
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    // The failed check must not keep the command from doing its work.
    EXPECT_THAT(checked.out, HasSubstr("No test runs found."));
    EXPECT_THAT(names_in(bin), ElementsAre("olb-runner.exe"));
}

// Runs the development build through Cli, without a sandbox or a fake service: `update` there only
// explains how to update a checkout and counts as a success.
TEST(DevelopmentUpdate, TellsHowToUpdateACheckout) {
    Cli cli;
    const auto r = cli.run({"update"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("\n\nUpdate command is only available for standalone "
                                 "executables.\n\nYou're running from source. Update using:\n"
                                 "  git pull\n  make install\n"));
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace olb::e2e
