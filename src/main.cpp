#include <string>
#include <vector>

#include "app/frame.h"
#include "os/process.h"
#include "util/standard_output.h"

int main(int argc, char** argv) {
    olb::os::prepare_process();
    // A write to a closed pipe fails (EPIPE instead of SIGPIPE), and the
    // frame learns why standard output failed.
    olb::util::use_checked_standard_output();
    // The arguments as UTF-8 on every system.
    std::vector<std::string> arguments = olb::os::arguments(argc, argv);
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    return olb::app::main(static_cast<int>(arguments.size()), pointers.data());
}
