#include "toolbox/toolbox_version.h"
#include "zokCore_export.h"

namespace zok {

// Version of the framework core, the maker's version string.
extern "C" ZOKCORE_API const char* zokCore_GetVersionString() {
  return VrkTbx::GetVersionString();
}

}  // namespace zok
