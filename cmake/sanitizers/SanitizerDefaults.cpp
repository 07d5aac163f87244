// Options the sanitizer runtimes read at start-up, built into every executable
// of a sanitizer tree. The same names in ASAN_OPTIONS, UBSAN_OPTIONS,
// LSAN_OPTIONS or TSAN_OPTIONS override them.

#ifndef CALVETRA_SANITIZER_DIR
#error "CALVETRA_SANITIZER_DIR names the folder of the suppression files"
#endif

extern "C"
{
__attribute__ ((used, visibility ("default"))) const char* __asan_default_options()
{
    return "detect_leaks=1:check_initialization_order=1:strict_string_checks=1:detect_invalid_pointer_pairs=0";
}

__attribute__ ((used, visibility ("default"))) const char* __lsan_default_options()
{
    return "suppressions=" CALVETRA_SANITIZER_DIR "/lsan.supp:print_suppressions=0";
}

__attribute__ ((used, visibility ("default"))) const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1:suppressions=" CALVETRA_SANITIZER_DIR "/ubsan.supp";
}

__attribute__ ((used, visibility ("default"))) const char* __tsan_default_options()
{
    return "second_deadlock_stack=1:history_size=4:print_suppressions=0:suppressions=" CALVETRA_SANITIZER_DIR "/tsan.supp";
}
}
