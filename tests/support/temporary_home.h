#pragma once
// HOME pointed at a fresh temporary directory for as long as the object
// lives, so the configuration, the question cache and the results database
// a test makes are its own. The destructor points HOME back (or removes it
// when it was not set) and then removes the directory.
#include <filesystem>

#include "fakes/process.h"
#include "support/scoped_env.h"

namespace olb::support {

class TemporaryHome {
  public:
    TemporaryHome() : home_("HOME", dir_.path().string()) {}

    const std::filesystem::path& path() const { return dir_.path(); }

  private:
    fakes::TempDir dir_;  // declared first: it outlives the HOME that names it
    ScopedEnv home_;
};

}  // namespace olb::support
