// The configuration walk of the AAC encoder over arbitrary XML: every tag is
// offered to the common tag parser and to the AAC tags, as the encoder does.

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/encoders/enc_aac/AACConfigTags.h"
#include "vrktranscoder/encoder/CommonEncoderConfig.h"
#include "vrktranscoder/encoder/XMLEncoderConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  VrkEncoder::CXMLEncoderConfig doc;
  VrkEncoder::CommonEncoderConfig cfg;
  VrkEncoder::AACTagValues aac;
  if (!doc.Initialize(xml.c_str()) || !doc.CheckXMLConfig()) return 0;
  doc.ParseXMLConfig("VrkEncoderCfg", [&](const VrkEncoder::CXMLEncoderConfig::XmlTag& tag) {
    cfg.ParseTag(tag);
    VrkEncoder::ParseAACTag(tag, aac);
  });
  if (aac.bitsPerSample != 16 && aac.bitsPerSample != 24) __builtin_trap();
  (void)VrkEncoder::AACOutputChannels(aac, 6);
  return 0;
}
