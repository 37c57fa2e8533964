// Font configuration keeps its caches for the life of the process, which the
// leak checker reports at exit; that system library is not ours to change.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
