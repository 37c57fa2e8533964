// Sanitizer builds: the plug-in modules these tests open and close leave a
// dynamic-TLS entry that the leak checker's tracer cannot read at exit. The
// leak check stays on; only thread-local storage is not scanned for roots in
// the binaries that link the kit.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options();
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
