#include <cstddef>
#include <cstdint>
#include <string>

#include "writers/avid/common/UserComments.h"

// Clip metadata XML turned into user comments: every name the extraction
// makes starts with "Vrk_" and is sanitised; nothing throws.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  UserComments comments;
  ExtractClipMetadataComments(text.c_str(), comments);
  for (const auto& [name, value] : comments.comments) {
    if (name.compare(0, 4, L"Vrk_") != 0) __builtin_trap();
    if (name.find_first_of(L"<>:\"/|?*\u201C") != std::wstring::npos) __builtin_trap();
  }
  return 0;
}
