// The IMX source's exports.
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/vsrc_imx/ImxSource.h"

QVN_VIDEO_SOURCE_EXPORTS("vsrc_imx", CBufferizedVideoImxDecoder)
