#pragma once
// An environment variable set (or removed) for as long as the object lives.
// The destructor puts back what was there before, and removes the variable
// when it was not set, so a failed assertion or an exception cannot leave a
// test's value behind for the tests after it.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace olb::support {

class ScopedEnv {
  public:
    // Sets `name` to `value`, or removes it when `value` is nullopt.
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            saved_ = old;
        }
        apply(value);
    }
    ~ScopedEnv() { apply(saved_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void apply(const std::optional<std::string>& value) const {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace olb::support
