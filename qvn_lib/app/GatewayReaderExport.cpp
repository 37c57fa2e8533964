// The program's gateway entry for the source plug-ins it loads: the full
// reader factory's gateway readers, which the plug-ins cannot carry. Linked
// into the program itself, whose dynamic symbols export this one function.

#include <exception>
#include <memory>

#include "mediavocab/codec/MediaRegistry.h"
#include "plugins/sources/readers/GatewayReaderEntry.h"
#include "qvn_lib/settings/Settings.h"
#include "vrkdatareader/factory/ReaderFactory.h"

using qvn::media::MediaFile;

extern "C" __attribute__((visibility("default"))) CVrkDataReader* QvnOpenGatewayReader(VrkDataReader::MediaInfo* info,
                                                                                      int32_t kind) {
  if (info == nullptr) return nullptr;
  if (!qvn::media::IsGatewayClip(info->mediaFileType)) {
    info->errorCode = 2;
    return nullptr;
  }
  // A silent gateway fails the request after "Ovx Gateway TimeOut", read
  // as each reader is made; a request with its own wait keeps it.
  if (!info->gatewayTimeoutMs) info->gatewayTimeoutMs = qvn::Settings::GetOvxGatewayTimeOutMs();
  // Nothing may leave a C-linkage function as an exception.
  try {
    return VrkDataReader::OpenOvxGwDataReader(*info, kind).release();
  } catch (const std::exception&) {
    info->errorCode = 3;
    return nullptr;
  }
}
