// Clip addresses, key/value lists and FTP values from outside.
#include <cstdint>
#include <string>

#include "vrkdatareader/ovx/OvxClipLink.h"
#include "toolbox/text/Secrets.h"

// Only the link parser gets the prefix put in front; the other three take the bytes as they come.
// Results are dropped, as only a crash counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  OvxClipLink link;
  ParseClipLink("Ovx:\\\\" + text, link);
  SplitLinkKeyValues(text);
  OvxFtpAddress ftp;
  ParseOvxFtpAddress(text, ftp);
  VrkTbx::MaskSecrets(text, VrkTbx::BareServers::kWhole);
  return 0;
}
