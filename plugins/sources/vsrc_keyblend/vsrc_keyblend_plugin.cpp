// The key-mix source's exports.
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/vsrc_keyblend/KeyblendSource.h"

QVN_VIDEO_SOURCE_EXPORTS("vsrc_keyblend", Cvsrc_keyblendSource)
