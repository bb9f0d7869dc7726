/*
 * Sends the diagnostics' requests to the platform or a local model server and turns the answers
 * into plain result records. Each probe does its work inside guarded, so a failure while building
 * the client, sending or reading the answer ends up as error text in the record instead of an
 * exception. The platform's lists go through the platform client, while the health and local
 * server checks use a bare HTTP client and test the status themselves. The JSON helpers accept
 * documents of an unexpected shape and fall back to defaults.
 */
#include "menu/probes.h"

#include "config/backend_catalogue.h"
#include "menu/frame.h"
#include "platform/platform_client.h"
#include "util/interrupt.h"
#include "util/json_read.h"

namespace olb::menu {
namespace {

using nlohmann::ordered_json;

// Runs `probe`; an error other than Ctrl+C becomes the record's error text.
template <typename Result, typename Probe>
Result guarded(Probe probe) {
    try {
        return probe();
    } catch (const std::exception& error) {
        // A fresh record, so success keeps its default of false and nothing half-filled by the
        // probe gets out.
        Result result;
        result.error = error.what();
        return result;
    }
}

std::string version_text(const ordered_json& document) {
    if (auto version = platform::semantic_version_of(document)) {
        return *version;
    }
    // A document that is not an object gets end() here and so takes the same "None" path as one
    // without the member.
    const auto member = document.is_object() ? document.find("version") : document.end();
    if (member == document.end() || member->is_null()) {
        return "None";
    }
    // Writes the value as JSON text: the number 3 becomes "3".
    return member->dump();
}

// The tier a question counts in: its `tier`, or 1 without one; 0 for a
// tier that is present but not a whole number.
long long counted_tier(const ordered_json& question) {
    if (!question.is_object() || !question.contains("tier")) {
        return 1;
    }
    // The 0 lies outside tiers 1 to 3, so such a question is left out of the tier counts but stays
    // in the total.
    return platform::question_tier(question).value_or(0);
}

// The text member `name` of every entry of `list` that has one.
std::vector<std::string> names_in(const ordered_json& document, const std::string& list,
                                  const std::string& name) {
    std::vector<std::string> names;
    // The member is tested before it is read, because operator[] on a const JSON object must not
    // be given a missing key.
    if (!document.is_object() || !document.contains(list) || !document[list].is_array()) {
        return names;
    }
    for (const auto& entry : document[list]) {
        if (entry.is_object() && entry.contains(name) && entry[name].is_string()) {
            names.push_back(entry[name].get<std::string>());
        }
    }
    return names;
}

// The server's model list; one the JSON reader refuses fails in the
// program's words ("The answer is not JSON (unexpected '<' at byte 1)").
ordered_json read_model_list(const std::string& body) {
    try {
        return util::read_json<ordered_json>(body);
    } catch (const util::JsonReadError& error) {
        // Rethrown as a std::runtime_error, which guarded then stores as the probe's error text.
        throw std::runtime_error(std::string("The answer is ") + error.what());
    }
}

}  // namespace

HealthProbe test_platform_api(const config::Config& config, std::chrono::milliseconds timeout) {
    return guarded<HealthProbe>([&] {
        HealthProbe result;
        // The clock starts before the client is built, so its set-up is part of the reported time.
        const auto started = std::chrono::steady_clock::now();
        net::ClientOptions options;
        options.base_url = config.platform.url;
        options.timeouts = net::Timeouts::all(timeout);
        net::HttpClient client(std::move(options));
        net::Response response;
        // Caught inside the probe to give a time-out its fixed wording; other errors go on to
        // guarded and keep their own text.
        try {
            response = client.get("/api/health");
        } catch (const net::TimeoutError&) {
            result.error = "Connection timeout";
            return result;
        }
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (response.status != 200) {
            result.error = "HTTP " + std::to_string(response.status);
            return result;
        }
        result.success = true;
        // The cast cuts off fractions, so 12.9 ms is reported as 12.
        result.response_time_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        return result;
    });
}

VersionsProbe test_versions_endpoint(const config::Config& config, bool include_drafts,
                                     std::optional<net::Timeouts> timeouts) {
    return guarded<VersionsProbe>([&] {
        auto client = platform::PlatformAPIClient::from_config(config, timeouts);
        const auto document = client.list_versions(include_drafts);
        client.close();
        VersionsProbe result;
        result.success = true;
        result.versions = platform::read_versions(document);
        result.current_version = platform::current_version(document);
        return result;
    });
}

QuestionsProbe test_questions_endpoint(const config::Config& config,
                                       const std::optional<std::string>& version,
                                       std::optional<net::Timeouts> timeouts) {
    return guarded<QuestionsProbe>([&] {
        auto client = platform::PlatformAPIClient::from_config(config, timeouts);
        // Without a version the word "current" is sent in its place.
        const auto document = client.get_questions(version.value_or("current"));
        client.close();
        QuestionsProbe result;
        result.success = true;
        result.version = version_text(document);
        for (const auto& question : platform::questions_of(document)) {
            ++result.question_count;
            const long long tier = counted_tier(question);
            // Tiers of 1, none, 3 and 4 give a total of 4 and tier counts of 2, 0 and 1.
            if (tier >= 1 && tier <= 3) {
                ++result.tier_counts[static_cast<std::size_t>(tier - 1)];
            }
        }
        return result;
    });
}

LocalBackendProbe test_local_backend(const config::Config& config, const std::string& backend,
                                     std::chrono::milliseconds timeout) {
    const config::BackendInfo* info = config::find_backend_info(backend);
    // Must come before models is bound below, since that reads through info.
    if (info == nullptr || !info->local) {
        LocalBackendProbe result;
        result.error = "Unknown backend";
        return result;
    }
    const config::ModelList& models = info->models;
    // Capturing by reference is enough, because guarded runs the probe before this function
    // returns.
    return guarded<LocalBackendProbe>([&] {
        net::ClientOptions options;
        options.base_url = backend_url(config, backend);
        options.timeouts = net::Timeouts::all(timeout);
        net::HttpClient client(std::move(options));
        const net::Response response = client.get(std::string(models.path));
        LocalBackendProbe result;
        if (response.status != 200) {
            result.error = "HTTP " + std::to_string(response.status);
            return result;
        }
        const auto document = read_model_list(response.body);
        result.success = true;
        // The catalogue row names both the list and the member to read, so one probe serves
        // servers with different answers. Entries without a text name are passed over, and a
        // document without the list gives an empty result that still counts as success.
        result.models = names_in(document, std::string(models.list), std::string(models.name));
        return result;
    });
}

}  // namespace olb::menu
