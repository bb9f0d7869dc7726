#pragma once
// The per-phase time-outs of the model services: cloud services get 120
// seconds for each phase of an exchange, model servers on the user's
// machine 300 seconds (a local model may take long to start answering).
#include <chrono>

#include "net/http_client.h"

namespace olb::backends {

inline net::Timeouts cloud_timeouts() {
    return net::Timeouts::all(std::chrono::seconds(120));
}
inline net::Timeouts local_timeouts() {
    return net::Timeouts::all(std::chrono::seconds(300));
}

}  // namespace olb::backends
