#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "writers/avid/common/FormatWriterInfo.h"

// Writer records as the NLE processors read them: whatever reads back has
// sanitised comment names and consistent strict and default accessors.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  XmlFormatWriterInfo info;
  try {
    info.Analyse(text);
  } catch (const std::runtime_error&) {
  }
  for (const auto& [name, value] : info.GetUserComments().comments)
    if (name.find_first_of(L"<>:\"/|?*\u201C") != std::wstring::npos) __builtin_trap();
  try {
    if (info.GetVideoWidth() != info.GetVideoWidth(-7)) __builtin_trap();
  } catch (const std::runtime_error&) {
    if (info.GetVideoWidth(-7) != -7) __builtin_trap();
  }
  if (!info.GetOPAtomVideoUMID(0, "").empty() && info.GetOPAtomVideoUMID(0) != info.GetOPAtomVideoUMID(0, ""))
    __builtin_trap();
  return 0;
}
