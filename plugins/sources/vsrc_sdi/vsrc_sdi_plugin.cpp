// The SDI source's exports.
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/vsrc_sdi/SdiSource.h"

QVN_VIDEO_SOURCE_EXPORTS("vsrc_sdi", CBufferizedVideoSdiDecoder)
