// The exports of the source of video no plug-in reads.
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/novideo/NoVideoSource.h"

QVN_VIDEO_SOURCE_EXPORTS("novideo", CNoVideoSource)
