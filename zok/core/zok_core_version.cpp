#include "toolbox/toolbox_version.h"

namespace zok {

// Version of the framework core, the maker's version string.
extern "C" __attribute__((visibility("default"))) const char* zokCore_GetVersionString() {
  return VrkTbx::GetVersionString();
}

}  // namespace zok
