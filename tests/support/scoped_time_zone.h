#pragma once
// The process's time zone set (TZ, then tzset) for as long as the object
// lives; the destructor puts back the zone that was set before.
#include <ctime>
#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace olb::support {

class ScopedTimeZone {
  public:
    // `zone` in the form TZ takes, such as "UTC0" or "EET-2".
    explicit ScopedTimeZone(const std::string& zone) {
        zone_.emplace("TZ", zone);
        ::tzset();
    }
    ~ScopedTimeZone() {
        zone_.reset();
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<ScopedEnv> zone_;
};

}  // namespace olb::support
