// Reads arbitrary bytes as the playlist mixer's settings text. Reading never
// throws; a text that does not give the settings element leaves the defaults;
// the read values stay in their ranges (the derived discard count is never 0
// when the resync count is not) and the dump is written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "mmemixer/playlist/MMEPlaylistMixerConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CMMEPlaylistMixerConfig cfg;
  cfg.ReadFromXML(text.c_str());
  if (cfg.configText != text.c_str()) std::abort();
  if (cfg.missBeforeDiscard == 0 && cfg.missBeforeHardResync != 0) std::abort();
  std::ostringstream os;
  cfg.Dump(os);
  if (os.str().rfind("CMMEPlaylistMixer::CConfig::\n", 0) != 0) std::abort();
  return 0;
}
