// The WAV writer's configuration text: channels map and broadcast flag read
// from arbitrary text, the map's groups and the numbered file names.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/files/WaveFormatWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const auto factory = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  CWaveFormatWriter writer(factory, 16, false, "");
  writer.ConfigWriter(text.c_str(), nullptr);
  const auto groups = ParseChannelsMap(writer.ChannelsMap());
  for (const auto& g : groups)
    if (g.empty() || g.size() > 8) __builtin_trap();
  ParseChannelsMap(text);
  NumberedWaveName(text, groups.size());
  return 0;
}
