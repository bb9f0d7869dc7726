#include <csignal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/frame.h"
#include "util/standard_output.h"

int main(int argc, char** argv) {
    // A write beyond the file-size limit fails with EFBIG and is reported
    // like any other failed write, instead of ending the process silently.
    std::signal(SIGXFSZ, SIG_IGN);
    // So does a write to a closed pipe (EPIPE instead of SIGPIPE), and the
    // frame learns why standard output failed.
    olb::util::use_checked_standard_output();
#if defined(__GLIBC__)
    // A run holds replies, answers and judge prompts of up to 16 MiB, on
    // several threads at once. Blocks of 1 MiB or more get pages of their
    // own, given back when freed: left to itself, glibc raises this
    // threshold to the size of the first such block freed and keeps the
    // later ones in its heaps, which then hold on to what the run no longer
    // uses (bench/README.md, "Memory of runs with large answers").
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    return olb::app::main(argc, argv);
}
