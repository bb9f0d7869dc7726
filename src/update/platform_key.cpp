#include "update/platform_key.h"

#ifndef _WIN32
#include <sys/utsname.h>
#endif

#include "util/ascii.h"

namespace olb::update {

std::string platform_key_for(std::string_view system, std::string_view machine) {
    const std::string os = util::ascii_lower(system);
    const std::string cpu = util::ascii_lower(machine);
    if (os == "darwin") {
        return cpu == "arm64" ? "macos-arm64" : "macos-x64";
    }
    if (os == "linux") {
        return cpu == "aarch64" ? "linux-arm64" : "linux-x64";
    }
    if (os == "windows") {
        return "windows-x64";
    }
    return os + "-" + cpu;
}

std::string get_platform_key() {
#ifdef _WIN32
    return platform_key_for("windows", "");
#else
    utsname names{};
    if (uname(&names) != 0) {
        return platform_key_for("unknown", "unknown");
    }
    return platform_key_for(names.sysname, names.machine);
#endif
}

}  // namespace olb::update
