// Linked into every test program: the service keys the program would take
// from the environment are removed before any test runs, so a developer's
// own keys can never change a test's outcome. A test that needs one sets it
// itself (in its own process or in the environment of a child).
#include <cstdlib>

namespace {

[[maybe_unused]] const bool cleaned = [] {
    for (const char* name :
         {"OLB_PLATFORM_API_KEY", "OPENROUTER_API_KEY", "OPENAI_API_KEY", "ANTHROPIC_API_KEY"}) {
        unsetenv(name);
    }
    return true;
}();

}  // namespace
