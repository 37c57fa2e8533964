// The configuration walk of the MPEG-4 encoder over arbitrary XML: every tag
// is offered to the common tag parser and to the MPEG-4 tags, then the
// tables the encoder reads are consulted, as its Config and Init do.

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/encoders/enc_mp4/MP4ConfigTags.h"
#include "vrktranscoder/encoder/CommonEncoderConfig.h"
#include "vrktranscoder/encoder/XMLEncoderConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  VrkEncoder::CXMLEncoderConfig doc;
  VrkEncoder::CommonEncoderConfig cfg;
  VrkEncoder::MP4TagValues values;
  if (!doc.Initialize(xml.c_str()) || !doc.CheckXMLConfig()) return 0;
  doc.ParseXMLConfig("VrkEncoderCfg", [&](const VrkEncoder::CXMLEncoderConfig::XmlTag& tag) {
    cfg.ParseTag(tag);
    VrkEncoder::ParseMP4Tag(tag, values);
  });
  (void)VrkEncoder::AacIndexRate(VrkEncoder::AacRateIndex(cfg.audioRate, 19));
  (void)VrkEncoder::Mp4PixelAspect(cfg.targetResWidth, 3, cfg.targetAspectRatio == 3);
  return 0;
}
