// Codec texts: any bytes split into a plug-in name without ';' and options
// that join back to the text; lower-casing keeps the length; a plug-in's log
// path for a closed channel is empty.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mmemixer/CodecManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string c = text.substr(0, text.find('\0'));
  std::string dll = "x", options = "y";
  SplitCodecString(c.c_str(), dll, options);
  if (dll.find(';') != std::string::npos) std::abort();
  const bool split = c.find(';') != std::string::npos;
  if ((split ? dll + ";" + options : dll) != c) std::abort();
  if (!split && !options.empty()) std::abort();
  std::string lower = dll;
  ToLowerInPlace(lower.data());
  if (lower.size() != dll.size()) std::abort();
  for (size_t i = 0; i < lower.size(); ++i) {
    if (lower[i] != static_cast<char>(std::tolower(static_cast<unsigned char>(dll[i])))) std::abort();
  }
  if (!PluginLogPath(dll.c_str(), "fuzz-no-such-channel").empty()) std::abort();
  return 0;
}
