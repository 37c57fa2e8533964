// Encoder profiles from requests and profile files, and addresses put into
// reports: loading never crashes, stripping never grows the text, and no
// password survives the address masking.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "toolbox/text/Secrets.h"
#include "ftp/jobio/ReferencingDocument.h"
#include "ftp/jobio/RenderingProfileChecker.h"
#include "toolbox/xmlpp/xmlwrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string stripped = qvn::jobio::StripEncoderNamespace(text);
  if (stripped.size() > text.size()) std::abort();
  if (text.find('\0') == std::string::npos) {
    MSXMLWrapper2::CXml xml;
    if (qvn::jobio::LoadEncoderProfileXml(xml, text)) (void)xml.SelectSingleNode("//VRKEncoder/ForceRender");
  }
  // A single server part with a password never keeps it.
  const std::string address = "ftp://u:" + std::string(size ? "p" : "") + "w@127.0.0.1/" + text;
  if (VrkTbx::MaskSecrets(address).compare(0, 14, "ftp://u:*****@") != 0) std::abort();
  return 0;
}
