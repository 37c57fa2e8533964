#include <cstddef>
#include <cstdint>
#include <string>

#include "writers/avid/AvidOPAtomWriterCommon.h"

// A writer configuration and clip metadata (the input split at its first
// NUL): reading them never fails, and the tape name is a text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\0');
  const std::string config = all.substr(0, cut);
  const std::string metadata = cut == std::string::npos ? std::string() : all.substr(cut + 1);
  AvidWriterConfig c;
  AvidOPAtomWriterCommon::ReadWriterConfig(config.c_str(), metadata.c_str(), c);
  // The XPath of the configuration only: the registry is left alone.
  const std::string tape = AvidOPAtomWriterCommon::computeTapeName(metadata.c_str(), "//Tarro_Clip_Infos/Ovx_UmID", c.tapeName);
  if (!c.tapeName.empty() && tape != c.tapeName) __builtin_trap();
  return 0;
}
