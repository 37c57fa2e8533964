// The gateway entry the program exports to the source plug-ins it loads
// (gateway clips are read through the full reader factory, which the
// plug-ins do not carry): this test host exports the same one.

#include <exception>
#include <memory>

#include "mediavocab/codec/MediaRegistry.h"
#include "plugins/sources/readers/GatewayReaderEntry.h"
#include "vrkdatareader/factory/ReaderFactory.h"

using qvn::media::MediaFile;

extern "C" __attribute__((visibility("default"))) CVrkDataReader* QvnOpenGatewayReader(VrkDataReader::MediaInfo* info,
                                                                                      int32_t kind) {
  if (info == nullptr || !qvn::media::IsGatewayClip(info->mediaFileType)) return nullptr;
  try {
    return VrkDataReader::OpenOvxGwDataReader(*info, kind).release();
  } catch (const std::exception&) {
    info->errorCode = 3;
    return nullptr;
  }
}
