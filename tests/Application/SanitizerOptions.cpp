// The GL driver's dynamic thread-local storage can leave an entry that the
// address sanitizer's tracking of __tls_get_addr misreads, and the leak
// check at exit then crashes on it. This program does without that
// tracking; leaks are still checked.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
