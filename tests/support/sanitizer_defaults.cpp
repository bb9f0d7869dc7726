// Linked into every executable of the two sanitizer trees, the program
// included: the options hold for every process a test starts, whatever
// environment it passes on.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OLB_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define OLB_THREAD_SANITIZER 1
#endif
#endif

extern "C" {

#ifdef OLB_ADDRESS_SANITIZER
// The tests run without leak checking, as this tree always has.
const char* __asan_default_options() {
    return "detect_leaks=0";
}

// A report comes with the stack that led to it.
const char* __ubsan_default_options() {
    return "print_stacktrace=1";
}
#endif

#ifdef OLB_THREAD_SANITIZER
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
#endif
}
