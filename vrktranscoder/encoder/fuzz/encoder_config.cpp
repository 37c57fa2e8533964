// The configuration walk over arbitrary XML, with every tag offered to the
// common tag parser and the values read back through their users.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vrktranscoder/encoder/CommonEncoderConfig.h"
#include "vrktranscoder/encoder/XMLEncoderConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  VrkEncoder::CXMLEncoderConfig doc;
  VrkEncoder::CommonEncoderConfig cfg;
  if (!doc.Initialize(xml.c_str()) || !doc.CheckXMLConfig()) return 0;
  doc.ParseXMLConfig("VrkEncoderCfg", [&cfg](const VrkEncoder::CXMLEncoderConfig::XmlTag& tag) {
    cfg.ParseTag(tag);
    (void)VrkEncoder::ResolveFrameRate(cfg.frameRate, 6);
  });
  cfg.ResetClipMetadata();
  return 0;
}
