// The M-JPEG source's exports: its version function is named
// longGetCodecVersion, so hosts that look up GetCodecVersion find none.
#include <log4cxx/logger.h>

#include <cstdint>
#include <new>

#include "vrkdatareader/targets/VideoSource.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/vsrc_mjpeg/MJPEGSource.h"

extern "C" __attribute__((visibility("default"))) uint32_t longGetCodecVersion() { return kSourceCodecVersion; }

extern "C" __attribute__((visibility("default"))) const char* GetCodecVersionString(char* buffer, unsigned size) {
  return CopySourceCodecVersionString(buffer, size);
}

// Nothing here keeps the new object, so the returned pointer is the host's one handle to it; the
// first argument is ignored.
extern "C" __attribute__((visibility("default"))) IVideoSource* CreateVideoSource(const char*,
                                                                                  const char* creationText) {
  SetSourcePluginName("vsrc_mjpeg");
  RedirectToolboxLogToSource();
  LOG4CXX_INFO(SourceLogger(), SourceCreationBanner("Vsrc_mjpeg"));
  // When memory for the object runs out, the host gets null instead of an exception, and a null
  // creation text is passed on as an empty one.
  return new (std::nothrow) CBufferizedVideoMJPEGDecoder(creationText != nullptr ? creationText : "");
}
