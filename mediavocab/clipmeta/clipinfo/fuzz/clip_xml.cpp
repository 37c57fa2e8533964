// Clip XML from outside: the clip-info document, a clip element and the
// server's clip table, read and written back. The first byte picks the form.
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/clipinfo/MxfMetaLogger.h"

#include <log4cxx/level.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const bool quiet = [] {
    GetMxfMetaLogger()->setLevel(log4cxx::Level::getOff());
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string out;
  try {
    switch (data[0] % 3) {
      case 0: {
        CMXF_Tarro_ClipInfo info;
        info.LoadXml(text, (data[0] & 0x80) != 0, (data[0] & 0x40) != 0, nullptr);
        info.WriteXmlString(out, true, true);
        for (int f = 0; f < CMXF_Tarro_ClipInfo::eEnd; ++f) info.GetStrValueField(f, out, true);
        break;
      }
      case 1: {
        CMXF_Tarro_ClipInfo_Louth rec;
        rec.LoadXml(text, true);
        rec.WriteXmlString(out, false, true);
        break;
      }
      default: {
        CMXF_Tarro_ClipInfo_Louth rec;
        rec.LoadLouthXml(text);
        for (int f = CMXF_Tarro_ClipInfo_Louth::eOvx_UmID; f < CMXF_Tarro_ClipInfo_Louth::eEnd; ++f) {
          rec.GetStrValueField(f, out, true);
        }
        rec.WriteXmlString(out, true, false);
        break;
      }
    }
  } catch (const std::exception&) {
    // Malformed or foreign documents are refused with an exception.
  }
  return 0;
}
