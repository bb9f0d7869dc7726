/*
 * Turns the names the os layer reports into a manifest key; the mapping itself depends only on its
 * two arguments.
 */
#include "update/platform_key.h"

#include "os/environment.h"
#include "util/ascii.h"

namespace olb::update {

std::string platform_key_for(std::string_view system, std::string_view machine) {
    const std::string os = util::ascii_lower(system);
    const std::string cpu = util::ascii_lower(machine);
    if (os == "darwin") {
        return cpu == "arm64" ? "macos-arm64" : "macos-x64";
    }
    if (os == "linux") {
        // Linux is matched on "aarch64" where darwin is matched on "arm64"; any other processor
        // name falls to x64.
        return cpu == "aarch64" ? "linux-arm64" : "linux-x64";
    }
    if (os == "windows") {
        return "windows-x64";
    }
    return os + "-" + cpu;
}

std::string get_platform_key() {
    const os::SystemName names = os::system_name();
    return platform_key_for(names.system, names.machine);
}

}  // namespace olb::update
