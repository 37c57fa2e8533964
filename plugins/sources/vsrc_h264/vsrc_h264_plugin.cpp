// The H.264 source's exports.
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/vsrc_h264/H264BufferizedDecoder.h"

QVN_VIDEO_SOURCE_EXPORTS("vsrc_h264", CH264BufferizedDecoder)
