#pragma once

// The steps the settings take in the libraries that read them, so that those
// libraries need nothing of the settings themselves.

#include <cstdint>
#include <functional>

namespace qvn {

// What the settings set in libraries above them. The program hands these
// over before Initialize; a step whose callable is unset only logs.
struct SettingsHooks {
  // The QuickTime source handler's reference-movie write-check flag.
  std::function<void(bool)> SetQTRefCheckFileWrite;
  // The QuickTime source handler's reference-movie guard band (bytes).
  std::function<void(uint32_t)> SetQTRefGuardband;
  // Creates the process-wide block cache of the shared file readers.
  std::function<void(uint32_t cacheSize, uint32_t blockSize)> CreateFileCache;
  // Switches file caching on for every shared file reader of the process.
  std::function<void()> EnableFileCaching;
};

}  // namespace qvn
