// Audio source option texts: open options, layout groups fitted to a channel
// count, the older channel map. No crash, the map keeps its 16 entries, a
// fitted group never names a channel at or past the count.
#include <log4cxx/logger.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/sources/framework/AudioOpenOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return true;
  }();
  (void)quiet;
  if (size < 1) return 0;
  const unsigned channels = data[0] % 17;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  CAudioOpenOptions o;
  std::string error;
  if (!ReadAudioOpenOptions("/m/clip.mxf", text.c_str(), o, error) && error.empty()) std::abort();
  AudioLayoutGroups groups = o.groups;
  FitLayoutGroups(groups, channels);
  for (const CAudioLayout::Group& g : groups)
    for (size_t i = 0; i < g.channels.size() && i < g.channelCount; ++i)
      if (g.channels[i] >= channels) std::abort();
  int map[17];
  map[16] = 12345;
  for (int i = 0; i < 16; ++i) map[i] = i;
  ParseLegacyAudioMap(text, map);
  if (map[16] != 12345) std::abort();
  return 0;
}
