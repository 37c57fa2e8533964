// A clip-info document ("VRK_Metadatas") read into an archive clip info, then
// written again and read back.
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMXF_Tarro_ClipInfo info;
  try {
    info.LoadXml(std::string(reinterpret_cast<const char*>(data), size), true, (size & 1) != 0, nullptr);
  } catch (const std::exception&) {
    return 0;
  }
  for (int f = 0; f < CMXF_Tarro_ClipInfo::eEnd; ++f) {
    std::string text;
    info.GetStrValueField(f, text, true);
  }
  std::string xml;
  try {
    // Kept extra information is written back as it came; only the writer's
    // own refusals (markup it cannot write) may stop it.
    info.WriteXmlString(xml, false, true);
  } catch (const xmlpp::Exception&) {
    return 0;
  }
  CMXF_Tarro_ClipInfo back;
  back.LoadXml(xml, true, false, nullptr);
  return 0;
}
