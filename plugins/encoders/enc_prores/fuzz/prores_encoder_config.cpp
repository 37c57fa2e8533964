// The configuration walk of the ProRes encoder over arbitrary XML: every tag
// is offered to the common tag parser and to the ProRes tags, as the encoder does.

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/encoders/enc_prores/ProResConfigTags.h"
#include "vrktranscoder/encoder/CommonEncoderConfig.h"
#include "vrktranscoder/encoder/XMLEncoderConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  VrkEncoder::CXMLEncoderConfig doc;
  VrkEncoder::CommonEncoderConfig cfg;
  VrkEncoder::ProResTagValues tags;
  if (!doc.Initialize(xml.c_str()) || !doc.CheckXMLConfig()) return 0;
  doc.ParseXMLConfig("VrkEncoderCfg", [&](const VrkEncoder::CXMLEncoderConfig::XmlTag& tag) {
    cfg.ParseTag(tag);
    VrkEncoder::ParseProResTag(tag, tags);
  });
  (void)VrkEncoder::ProResFourCC(tags.type);
  (void)VrkEncoder::IsServerClipTarget(tags.externalPath);
  return 0;
}
