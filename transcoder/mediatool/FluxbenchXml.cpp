/*
 * Fills an information record from the XML output of the media tool. Values are looked up by path,
 * and a plain field whose node is missing keeps what it held before, so the caller's defaults
 * survive. Text that does not load gives kToolFailed, while a loaded document gives 0 however many
 * nodes it lacks.
 */
#include "transcoder/mediatool/VrkFluxbench.h"

#include <algorithm>

#include "toolbox/xmlpp/xmlwrapper.h"

// Reading the media tool's XML output.

namespace {

bool Present(MSXMLWrapper2::CXml& doc, const char* xpath) {
  auto n = doc.SelectSingleNode(xpath);
  return n && !n->IsNull();
}

// def is handed to a node that exists; it does not replace the value of field when the node is
// missing.
void ReadInt(MSXMLWrapper2::CXml& doc, const char* xpath, std::int32_t& field, int def = 0) {
  if (auto n = doc.SelectSingleNode(xpath); n && !n->IsNull()) field = n->GetIntValue(def);
}
void ReadText(MSXMLWrapper2::CXml& doc, const char* xpath, std::string& field, const char* def = "") {
  if (auto n = doc.SelectSingleNode(xpath); n && !n->IsNull()) field = n->GetText(def);
}

}  // namespace

// Codes 0 to 8 index the table, so 3 gives 25.0 and 0 gives 0.0. For other codes rate stays
// untouched, which lets ReadResultingXml ignore the result and keep the record's earlier rate.
bool FluxbenchFrameRate(int systemCode, double& rate) {
  static constexpr double rates[] = {0.0, 23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0};
  if (systemCode < 0 || systemCode > 8) return false;
  rate = rates[systemCode];
  return true;
}

int VrkFluxbenchIPCClient::ReadResultingXml(const std::string& xml, VrkFluxbenchInfo& info) {
  MSXMLWrapper2::CXml doc;
  if (!doc.LoadXml(xml.c_str())) return kToolFailed;
  return ReadResultingXml(doc, info);
}

int VrkFluxbenchIPCClient::ReadResultingXml(MSXMLWrapper2::CXml& doc, VrkFluxbenchInfo& info) {
  ReadInt(doc, "//infos/fileTypeId", info.fileTypeId);
  ReadInt(doc, "//infos/type", info.type);
  ReadInt(doc, "//infos/dataTypeId", info.dataTypeId);
  ReadInt(doc, "//infos/aspectratio", info.aspectRatio);
  ReadText(doc, "//infos/videocodec", info.videoCodecName, "none");
  const bool hasAudio = Present(doc, "//infos/nbaudio");
  ReadInt(doc, "//infos/nbaudio", info.audioCount);
  std::int32_t sampleRate = 48000;
  ReadInt(doc, "//infos/AudioSampleRate", sampleRate, 48000);
  if (hasAudio) {
    std::string codecName = "none";
    std::int32_t codecCode = 1000;
    ReadText(doc, "//infos/audiocodec", codecName, "none");
    ReadInt(doc, "//infos/AudioCodecType", codecCode, 1000);
    const auto streams = doc.SelectNodes("//infos/audioStreams/audioStream");
    // The count is taken from the XML as it stands, so it is limited to 0 to 16 entries here: -1
    // fills none and 20 fills 16. info.audioCount itself keeps the number read.
    const int count = std::min(std::max(info.audioCount, 0), 16);
    for (int i = 0; i < count; ++i) {
      auto& entry = info.audio[static_cast<std::size_t>(i)];
      // Codec and sample rate are read once for the whole file, so the entries share them and
      // differ only in audioStream.
      entry.codecName = codecName;
      entry.codecCode = codecCode;
      // Entry i describes the i-th stream.
      auto node = streams ? streams->GetItem(static_cast<std::size_t>(i)) : nullptr;
      // There may be fewer stream nodes than nbaudio says; the entries left over get 0.
      entry.audioStream = (node && !node->IsNull()) ? node->GetIntValue(0) : 0;
      entry.sampleRate = sampleRate;
    }
  }
  ReadInt(doc, "//infos/tcin_incl", info.tcIn);
  ReadInt(doc, "//infos/tcduration", info.tcDuration);
  if (Present(doc, "//infos/system")) {
    ReadInt(doc, "//infos/system", info.systemCode);
    FluxbenchFrameRate(info.systemCode, info.frameRate);
  }
  ReadInt(doc, "//infos/scanmode", info.scanMode);
  ReadInt(doc, "//infos/fileFormat", info.fileFormat);
  ReadInt(doc, "//infos/videoCodec", info.videoCodecCode);
  ReadInt(doc, "//infos/videoresolution", info.videoResolution);
  ReadInt(doc, "//infos/width", info.width);
  ReadInt(doc, "//infos/height", info.height);
  ReadText(doc, "//infos/metadata", info.metadata);
  return 0;
}

