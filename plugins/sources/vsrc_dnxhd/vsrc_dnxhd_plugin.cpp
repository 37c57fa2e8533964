// The DNxHD source's exports.
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/vsrc_dnxhd/DNxHDSource.h"

QVN_VIDEO_SOURCE_EXPORTS("vsrc_dnxhd", CBufferizedVideoDNxHDDecoder)
