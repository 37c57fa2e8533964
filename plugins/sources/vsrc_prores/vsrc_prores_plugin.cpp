// The ProRes source's exports.
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/vsrc_prores/ProResSource.h"

QVN_VIDEO_SOURCE_EXPORTS("vsrc_prores", CBufferizedVideoProResDecoder)
