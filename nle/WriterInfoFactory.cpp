#include "nle/WriterInfoFactory.h"

#include "jobs/model/NleProcessor.h"

namespace nle_export {
namespace {

class ClipWriterInfo : public FormatWriterInfoContainer {
 public:
  explicit ClipWriterInfo(const VrkMXFInfoEx& clip) {
    if (!clip.m_szTargetName.empty()) {
      m_stringProperties["VideoFileName"] = clip.m_szTargetName;
      m_videoFileNames.push_back(clip.m_szTargetName);
    }
    m_intProperties["VideoFiles"] = clip.GetVideoCount() > 0 ? 1 : 0;
    m_intProperties["AudioFiles"] = clip.m_nAudioChannels > 0 ? clip.m_nAudioChannels : clip.m_byNumberOfAudioTracks;
  }
};

}  // namespace

std::unique_ptr<IFormatWriterInfo> CreateFormatWriterInfo(const VrkMXFInfoEx& clip, int nleKind,
                                                          const std::string& writerInfoXml) {
  if (writerInfoXml.empty()) return std::make_unique<ClipWriterInfo>(clip);
  std::unique_ptr<XmlFormatWriterInfo> info;
  if (nleKind == CVrkNLEProcessor::kFinalCut)
    info = std::make_unique<FcpXmlFormatWriterInfo>();
  else
    info = std::make_unique<XmlFormatWriterInfo>();
  info->Analyse(writerInfoXml);
  return info;
}

}  // namespace nle_export
