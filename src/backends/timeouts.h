#pragma once
// The time-outs of the model services: cloud services get 120 seconds for
// each phase of an exchange, model servers on the user's machine 300 seconds
// (a local model may take long to start answering). A whole call may take
// at most 360 seconds (900 seconds with Ollama), however steadily data
// trickles in.
#include <chrono>

#include "net/http_client.h"

namespace olb::backends {

// Each phase `each_phase`, the whole call at most three times that.
inline net::Timeouts call_timeouts(std::chrono::milliseconds each_phase) {
    return net::Timeouts::all(each_phase, 3 * each_phase);
}
inline net::Timeouts cloud_timeouts() {
    return call_timeouts(std::chrono::seconds(120));
}
// LM Studio: a local server's phases, the cloud services' whole call.
inline net::Timeouts lmstudio_timeouts() {
    return net::Timeouts::all(std::chrono::seconds(300), std::chrono::seconds(360));
}
inline net::Timeouts ollama_timeouts() {
    return call_timeouts(std::chrono::seconds(300));
}

}  // namespace olb::backends
