// Clip addresses, key/value lists and FTP values from outside.
#include <cstdint>
#include <string>

#include "vrkdatareader/ovx/OvxClipLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  OvxClipLink link;
  ParseClipLink("Ovx:\\\\" + text, link);
  SplitLinkKeyValues(text);
  OvxFtpAddress ftp;
  ParseOvxFtpAddress(text, ftp);
  MaskFtpPassword(text);
  return 0;
}
