// Destinations templates: every folder read is non-empty, at most 1024
// bytes, free of control characters, and there are never more than the
// bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvn_lib/core/DropTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto folders = qvn::drop::DestinationsTemplateFolders(text);
  if (!folders) return 0;
  if (folders->empty() || folders->size() > qvn::drop::kMaxTemplateDestinations) __builtin_trap();
  for (const std::string& f : *folders) {
    if (f.empty() || f.size() > 1024) __builtin_trap();
    for (char c : f)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
  }
  return 0;
}
