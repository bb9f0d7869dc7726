#pragma once
// The time-outs of the model services: cloud services get 120 seconds for
// each phase of an exchange, model servers on the user's machine 300 seconds
// (a local model may take long to start answering). A whole call may take
// at most three times its phase time-out, however steadily data trickles in.
#include <chrono>

#include "net/http_client.h"

namespace olb::backends {

inline net::Timeouts call_timeouts(std::chrono::milliseconds each_phase) {
    return net::Timeouts::all(each_phase, 3 * each_phase);
}
inline net::Timeouts cloud_timeouts() {
    return call_timeouts(std::chrono::seconds(120));
}
inline net::Timeouts local_timeouts() {
    return call_timeouts(std::chrono::seconds(300));
}

}  // namespace olb::backends
