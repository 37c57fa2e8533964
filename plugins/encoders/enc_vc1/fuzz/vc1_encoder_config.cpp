// The configuration walk of the VC-1 encoder over arbitrary XML: every tag is
// offered to the common tag parser and to the VC-1 tags, then the tables the
// encoder reads are consulted, as its Config and Init do.

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/encoders/enc_vc1/VC1ConfigTags.h"
#include "vrktranscoder/encoder/CommonEncoderConfig.h"
#include "vrktranscoder/encoder/XMLEncoderConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  VrkEncoder::CXMLEncoderConfig doc;
  VrkEncoder::CommonEncoderConfig cfg;
  VrkEncoder::VC1TagValues values;
  if (!doc.Initialize(xml.c_str()) || !doc.CheckXMLConfig()) return 0;
  doc.ParseXMLConfig("VrkEncoderCfg", [&](const VrkEncoder::CXMLEncoderConfig::XmlTag& tag) {
    cfg.ParseTag(tag);
    VrkEncoder::ParseVC1Tag(tag, values);
  });
  (void)VrkEncoder::RoundTo1024(cfg.videoRate);
  (void)VrkEncoder::WmaIndexRate(VrkEncoder::WmaRateIndex(cfg.audioRate, 19));
  (void)VrkEncoder::Vc1PixelAspect(cfg.targetResWidth, cfg.targetResHeight, cfg.targetAspectRatio, 256);
  return 0;
}
