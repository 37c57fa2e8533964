// Any text as a clip metadata document: loaded with each clip choice, the
// record saved again must parse and load again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/VrkXmlSerializer.h"
#include "toolbox/xmlpp/xmlpp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CVrkXmlSerializer::Clock fixedClock = [] { return int64_t{1700000000}; };
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (int type : {-1, 0, 1}) {
    VrkMXFInfoEx info;
    info.m_szOtherClipInfos = "<Other_Clip_Infos><FileName>D:\\a\\b.mxf</FileName></Other_Clip_Infos>";
    if (!VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(type, "UMID0001", text, info)) continue;
    VrkMXFInfoEx::ProcessOther_Clip_Infos(info);
    (void)info.GetTCInDate();
    (void)info.GetLongClipName();
    const std::string saved = CVrkXmlSerializer::ToText(*CVrkXmlSerializer::Serialize(info, "", -1, fixedClock));
    VrkMXFInfoEx again;
    if (!VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(-1, "", saved, again)) std::abort();
  }
  return 0;
}
