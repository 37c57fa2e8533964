// The P2 source's exports.
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/vsrc_p2/P2Source.h"

QVN_VIDEO_SOURCE_EXPORTS("vsrc_p2", CBufferizedVideoP2Decoder)
