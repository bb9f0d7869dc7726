#include <csignal>

#include "app/frame.h"
#include "util/standard_output.h"

int main(int argc, char** argv) {
    // A write beyond the file-size limit fails with EFBIG and is reported
    // like any other failed write, instead of ending the process silently.
    std::signal(SIGXFSZ, SIG_IGN);
    // So does a write to a closed pipe (EPIPE instead of SIGPIPE), and the
    // frame learns why standard output failed.
    olb::util::use_checked_standard_output();
    return olb::app::main(argc, argv);
}
