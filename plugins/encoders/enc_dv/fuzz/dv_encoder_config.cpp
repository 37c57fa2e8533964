// The configuration walk of the DV encoder over arbitrary XML: every tag is
// offered to the common tag parser and to the DV tags, as the encoder does.

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/encoders/enc_dv/DVConfigTags.h"
#include "vrktranscoder/encoder/CommonEncoderConfig.h"
#include "vrktranscoder/encoder/XMLEncoderConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  VrkEncoder::CXMLEncoderConfig doc;
  VrkEncoder::CommonEncoderConfig cfg;
  VrkEncoder::DVTagValues dv;
  if (!doc.Initialize(xml.c_str()) || !doc.CheckXMLConfig()) return 0;
  doc.ParseXMLConfig("VrkEncoderCfg", [&](const VrkEncoder::CXMLEncoderConfig::XmlTag& tag) {
    cfg.ParseTag(tag);
    VrkEncoder::ParseDVTag(tag, dv);
    (void)VrkEncoder::ResolveFrameRate(cfg.frameRate, 6);
  });
  cfg.ResetClipMetadata();
  return 0;
}
