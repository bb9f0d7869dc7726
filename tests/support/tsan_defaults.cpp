// Linked into every executable of the ThreadSanitizer tree, the program
// included: the options hold for every process a test starts, whatever
// environment it passes on.
extern "C" {

// Stop at the first report, so that the process fails where the race is.
const char* __tsan_default_options() {
    return "halt_on_error=1 second_deadlock_stack=1";
}

// ThreadSanitizer cannot see the order a socket imposes. A fake service's
// handler runs before its answer leaves, and the code under test reads that
// answer before it goes on, so what a handler shares with the test is
// ordered by the socket, out of the tool's sight: races with a fake's
// handler on the stack are left out. libcurl and cpp-httplib are not
// instrumented, and the reuse of a closed descriptor's number by their
// threads would be taken for a race.
const char* __tsan_default_suppressions() {
    return "race:olb::fakes::RecordingServer\n"
           "called_from_lib:libcurl.so\n"
           "called_from_lib:libcpp-httplib.so\n";
}
}
