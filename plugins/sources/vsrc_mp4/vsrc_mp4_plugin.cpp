// The MPEG-4 proxy source's exports.
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/vsrc_mp4/VideoBufferizedMP4Decoder.h"

QVN_VIDEO_SOURCE_EXPORTS("vsrc_mp4", CVideoBufferizedMP4Decoder)
