#include "update/updater.h"

namespace olb::update {

bool is_standalone() {
#ifdef OLB_STANDALONE
    return true;
#else
    return false;
#endif
}

void cleanup_old_executable() {
    // Only Windows leaves the previous executable behind (it cannot replace
    // a running file); there is nothing to do elsewhere.
}

std::optional<UpdateInfo> check_for_updates_sync() {
    // The update service is not wired in yet: report no update, make no request.
    return std::nullopt;
}

}  // namespace olb::update
