// The server's clip table read into a Louth clip record, then every field of
// the record shown and written as clip XML again.
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMXF_Tarro_ClipInfo_Louth rec;
  try {
    rec.LoadLouthXml(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }
  for (int f = CMXF_Tarro_ClipInfo_Louth::eOvx_UmID; f < CMXF_Tarro_ClipInfo_Louth::eEnd; ++f) {
    std::string text;
    rec.GetStrValueField(f, text, true);
    rec.GetStrValueField(f, text, false);
  }
  // Every clip the table gives can be written as clip XML (units XML 1.0
  // cannot carry became U+FFFD) and read back: a throw here is a finding.
  std::string xml;
  rec.WriteXmlString(xml, true, true);
  CMXF_Tarro_ClipInfo_Louth back;
  back.LoadXml(xml, true);
  return 0;
}
