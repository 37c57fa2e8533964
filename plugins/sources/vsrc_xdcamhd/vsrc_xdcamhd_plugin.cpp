// The XDCAM HD source's exports.
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/vsrc_xdcamhd/XDCamHDSource.h"

QVN_VIDEO_SOURCE_EXPORTS("vsrc_xdcamhd", CHDXDCamBufferizedDecoder)
