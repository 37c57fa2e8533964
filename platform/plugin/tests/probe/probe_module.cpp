// A module for the loader's tests: one function and the state it keeps.
#include <string>

namespace {
std::string* g_kept = nullptr;
}

extern "C" __attribute__((visibility("default"))) const char* qvnProbeKeep(const char* text) {
  delete g_kept;
  g_kept = new std::string(text);
  return g_kept->c_str();
}
