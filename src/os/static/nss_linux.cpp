// Linked only into the fully static release executables. A static C library
// still loads the lookup modules that /etc/nsswitch.conf names (systemd,
// mdns4_minimal, resolve, ...), built for another C library than the one
// inside the executable: loading one can crash the program. So, before any
// lookup, the two databases the program uses are pinned to the modules
// built into the C library itself: host names from /etc/hosts and DNS,
// user entries (the home directory when HOME is unset) from /etc/passwd.
#if defined(__linux__)
#include <nss.h>

namespace {

// Runs before main and before any static object's constructor.
__attribute__((constructor(101))) void pin_lookup_modules() {
    __nss_configure_lookup("hosts", "files dns");
    __nss_configure_lookup("passwd", "files");
}

}  // namespace
#endif
