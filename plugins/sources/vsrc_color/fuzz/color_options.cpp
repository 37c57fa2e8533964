// The colour source's "path" and option text: the bytes up to the first
// newline are the path, the rest the options. Small pictures are opened and
// their targets locked: the options start with a small size of their own,
// which the input's size options replace, and a picture of more than 64 Ki
// pixels (each width and height up to the limit still fits) is not filled.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/sources/vsrc_color/VideoColorInserter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string path = input.substr(0, cut);
  const std::string options = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  const std::string optionText = "--width 64 --height 48 " + std::string(options.c_str());  // up to a zero, as a C text
  ColorSpec::FromPath(path.c_str());
  ColorPictureSettings settings;
  settings.Read(optionText.c_str());
  if (uint32_t{settings.width} * settings.height > 65536u) return 0;
  auto* source = new CVideoColorInserter("fuzz");
  source->Open(path.c_str(), optionText.c_str());
  for (uint32_t field : {settings.inPoint, settings.inPoint + 1, settings.inPoint + settings.duration}) {
    const CTimeCode tc(field, settings.videoSystem);
    if (source->LockVideoTarget(&tc, 0) != nullptr) source->UnlockVideoTarget();
  }
  source->SelfDelete();
  return 0;
}
