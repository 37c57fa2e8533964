// The configuration walk of the MP3 encoder over arbitrary XML: the common
// tags, then the LAME settings they give.

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/encoders/enc_mp3/MP3Settings.h"
#include "vrktranscoder/encoder/CommonEncoderConfig.h"
#include "vrktranscoder/encoder/XMLEncoderConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  VrkEncoder::CXMLEncoderConfig doc;
  VrkEncoder::CommonEncoderConfig cfg;
  if (!doc.Initialize(xml.c_str()) || !doc.CheckXMLConfig()) return 0;
  doc.ParseXMLConfig("VrkEncoderCfg", [&](const VrkEncoder::CXMLEncoderConfig::XmlTag& tag) { cfg.ParseTag(tag); });
  for (int channels : {0, 1, 2, 16}) {
    const auto s = VrkEncoder::ResolveMP3Settings(cfg, channels);
    if (s.channels > 2 || s.kbps > 320 || (s.kbps != 0 && s.kbps < 8)) __builtin_trap();
  }
  return 0;
}
