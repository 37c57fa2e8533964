#include "toolbox/toolbox_version.h"

namespace VrkTbx {

const char* GetVersionString() { return QVN_VERSION_STRING; }

}  // namespace VrkTbx
