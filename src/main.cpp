#include <csignal>

#include "app/frame.h"

int main(int argc, char** argv) {
    // A write beyond the file-size limit fails with EFBIG and is reported
    // like any other failed write, instead of ending the process silently.
    std::signal(SIGXFSZ, SIG_IGN);
    return olb::app::main(argc, argv);
}
