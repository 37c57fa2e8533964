// The colour generator's exports.
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/vsrc_color/VideoColorInserter.h"

QVN_VIDEO_SOURCE_EXPORTS("vsrc_color", CVideoColorInserter)
