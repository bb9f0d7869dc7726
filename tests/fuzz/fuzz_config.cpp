// Any configuration file text: parsing never fails, and a configuration it
// accepts reads back from its own saved text unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using olb::fuzz::require;
    const auto config = olb::config::Config::parse(olb::fuzz::as_text(data, size));
    if (!config) {
        return 0;
    }
    const std::string saved = config->to_json_text();
    const auto reread = olb::config::Config::parse(saved);
    require(reread.has_value(), "the saved text parses");
    require(reread->to_json_text() == saved, "the saved text reads back unchanged");
    for (const auto& [name, entry] : config->backends) {
        (void)config->get_backend_config(name);
        (void)olb::config::key_configured(entry.api_key);
        (void)olb::config::is_cloud_backend(name);
    }
    return 0;
}
