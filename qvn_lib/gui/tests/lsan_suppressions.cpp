// Font configuration and the D-Bus client (xcb) keep caches for the life of
// the process, which the leak checker reports at exit; those system
// libraries are not ours to change.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
