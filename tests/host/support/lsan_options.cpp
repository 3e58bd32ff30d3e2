// In the sanitizer build, leak checking of the GUI tests reads the committed
// suppressions for GTK's and GLib's process-lifetime allocations.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
    return "suppressions=" ZQ_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
