// The configuration walk of the MPEG encoder over arbitrary XML: every tag is
// offered to the common tag parser and to the MPEG tags, then the values the
// encoder derives from them are computed, as its Config does.

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/encoders/enc_mpeg2/MPEG2ConfigTags.h"
#include "vrktranscoder/encoder/CommonEncoderConfig.h"
#include "vrktranscoder/encoder/XMLEncoderConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  VrkEncoder::CXMLEncoderConfig doc;
  VrkEncoder::CommonEncoderConfig cfg;
  VrkEncoder::MPEG2TagValues values;
  if (!doc.Initialize(xml.c_str()) || !doc.CheckXMLConfig()) return 0;
  doc.ParseXMLConfig("VrkEncoderCfg", [&](const VrkEncoder::CXMLEncoderConfig::XmlTag& tag) {
    cfg.ParseTag(tag);
    VrkEncoder::ParseMPEG2Tag(tag, values);
  });
  (void)VrkEncoder::RoundGopLength(values.gopN, values.gopM);
  (void)VrkEncoder::Mpeg1VideoFilter(cfg.videoRate);
  (void)VrkEncoder::DefaultOutputBufferSize(cfg.videoRate);
  (void)VrkEncoder::AudioRateIndex(cfg.audioRate);
  const std::string description = VrkEncoder::DescriptionPath(xml.substr(0, 64));
  (void)VrkEncoder::StreamFilePath(description, ".m2v");
  (void)VrkEncoder::DescriptionBaseName(description);
  return 0;
}
