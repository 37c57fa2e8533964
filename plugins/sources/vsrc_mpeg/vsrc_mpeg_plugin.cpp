// The MPEG source's exports.
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/vsrc_mpeg/BufferizedVideoMpegDecoder.h"

QVN_VIDEO_SOURCE_EXPORTS("vsrc_mpeg", CBufferizedVideoMpegDecoder)
