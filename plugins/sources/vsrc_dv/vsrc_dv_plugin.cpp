// The DV source's exports.
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/vsrc_dv/DvSource.h"

QVN_VIDEO_SOURCE_EXPORTS("vsrc_dv", CBufferizedVideoDvDecoder)
