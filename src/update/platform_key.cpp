#include "update/platform_key.h"

#ifndef _WIN32
#include <sys/utsname.h>
#endif

#include <algorithm>

namespace olb::update {
namespace {

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return result;
}

}  // namespace

std::string platform_key_for(std::string_view system, std::string_view machine) {
    const std::string os = lower(system);
    const std::string cpu = lower(machine);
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
