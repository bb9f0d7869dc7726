// The one file whose meaning depends on OLB_STANDALONE, so that a second
// executable built with the flag recompiles only this.
#include "update/standalone.h"

namespace olb::update {

bool is_standalone() {
#ifdef OLB_STANDALONE
    return true;
#else
    return false;
#endif
}

}  // namespace olb::update
