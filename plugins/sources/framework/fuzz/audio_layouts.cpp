// The "--audio" layout option: any bytes parse without a crash into groups
// whose kind and channel count agree, each channel a number below 100 or the
// muted mark; writing the groups out again and parsing gives the same list.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/sources/framework/BaseAudioSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CAudioLayoutSuffixes parser;
  const AudioLayoutGroups groups = parser.Parse(text.c_str());
  std::string again = "--audio";
  for (const auto& g : groups) {
    const unsigned want = g.kind == CAudioLayout::kStereo ? 2 : g.kind == CAudioLayout::k51 ? 6 : 1;
    if (g.kind < 0 || g.kind > 2 || g.channelCount != want || g.channels.size() != want) std::abort();
    again += g.kind == CAudioLayout::kStereo ? "_stereo" : g.kind == CAudioLayout::k51 ? "_audio51" : "_mono";
    for (uint16_t c : g.channels) {
      if (c != CAudioLayoutSuffixes::kMuted && c >= 100) std::abort();
      again += c == CAudioLayoutSuffixes::kMuted ? std::string("_m") : "_" + std::to_string(c);
    }
  }
  const AudioLayoutGroups reparsed = parser.Parse(again.c_str());
  if (reparsed.size() != groups.size()) std::abort();
  for (size_t i = 0; i < groups.size(); ++i) {
    if (reparsed[i].kind != groups[i].kind || reparsed[i].channels != groups[i].channels) std::abort();
  }
  return 0;
}
