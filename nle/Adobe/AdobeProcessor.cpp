/*
 * Extends the FCP export with XMP metadata, which goes either into the movie through a packet file
 * or into a side file next to the media. AddUnfinishedClip creates the clip's record and, for
 * embedding formats, a first packet; AppendWriterInitializationXML gives the writer the packet
 * file's path; AddClip rebuilds the packet from the clip information it is given. The steps share
 * the records in m_clips under m_lock and are tied together by the clip index. Without path
 * mappings, Windows paths are kept and just get forward slashes.
 */
#include "nle/Adobe/AdobeProcessor.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "mediavocab/clipinfo/NameConversions.h"
#include "jobs/model/NLEStatus.h"
#include "nle/Adobe/XmpHelper.h"
#include "nle/FCP/FcpRecords.h"
#include "nle/WriterInfoFactory.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "platform/paths/below_root.h"

namespace {

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("vrknles.fcp"); }

std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Target formats whose movies take the packet inside: QuickTime reference
// and QuickTime.
bool EmbedsPacket(qvn::media::WrapperType targetFormat) {
  return targetFormat == qvn::media::WrapperType::kQuickTime || targetFormat == qvn::media::WrapperType::kQuickTimeReference;
}

}  // namespace

std::string CVrkNLEAdobeGenerator::MakePathUrl(const std::string& path) {
  return m_plainPaths ? path : CVrkNLEFCPGenerator::MakePathUrl(path);
}

CVrkNLEAdobeProcessor::CVrkNLEAdobeProcessor(const MSXMLWrapper2::CXmlNode* root, nle_fcp::IdClock idClock)
    : CVrkNLEFCPProcessor(root, std::move(idClock)) {
  // Just the exact text "false" switches XMP off; "False" or "0" leaves it on.
  m_generateXmp = root->GetAttribute("generateXMP") != "false";
}

CVrkNLEAdobeProcessor::~CVrkNLEAdobeProcessor() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (const auto& clip : m_clips) {
    // Clips with a side file have no packet file and are skipped. Side files belong to the
    // exported media and stay.
    if (clip->xmpPacketFile.empty()) continue;
    std::error_code ec;
    // The error code is ignored, so one file that cannot be removed does not keep the loop from
    // the rest.
    qvn::platform::RemoveBelowRoot(clip->xmpPacketFile, ec);
  }
}

std::unique_ptr<IVrkNLEFCPGenerator> CVrkNLEAdobeProcessor::CreateGenerator() {
  // The generator gets the state of the mappings at this moment; a later change does not reach it.
  return std::make_unique<CVrkNLEAdobeGenerator>(PathMappings().empty(), m_idClock);
}

std::unique_ptr<IFormatWriterInfo> CVrkNLEAdobeProcessor::CreateWriterInfo(const VrkMXFInfoEx& clip,
                                                                           const std::string& writerInfoXml) const {
  return nle_export::CreateFormatWriterInfo(clip, NleKind::kAdobe, writerInfoXml);
}

void CVrkNLEAdobeProcessor::MapMediaPath(const std::string& windowsPath, std::string& mapped) const {
  if (PathMappings().empty()) {
    // Without mappings C:\clips\a.mxf becomes C:/clips/a.mxf and keeps its drive.
    mapped = Slashed(windowsPath);
    return;
  }
  CVrkNLEFCPProcessor::MapMediaPath(windowsPath, mapped);
}

void CVrkNLEAdobeProcessor::MakeLocalFileUrl(const std::string& root, const std::string& windowsPath,
                                             std::string& url) const {
  if (!PathMappings().empty()) {
    CVrkNLEFCPProcessor::MakeLocalFileUrl(root, windowsPath, url);
    return;
  }
  // The root plays no part here, as the path is not placed below it.
  url = Slashed(windowsPath);
  qvn::clipinfo::ReplaceNonAnsiRuns(url, true);
}

bool CVrkNLEAdobeProcessor::IsFileFormatValid(int32_t f) const { return f == 2 || f == 3 || f == 4 || f == 11; }

bool CVrkNLEAdobeProcessor::IsTargetFormatValid(qvn::media::WrapperType t) {
  using qvn::media::WrapperType;
  return t == WrapperType::kMxfXdcam || t == WrapperType::kQuickTime || t == WrapperType::kQuickTimeReference || t == WrapperType::kMxfOp1a;
}

// Both the codec and the wrapper must be accepted. A codec outside the list is refused whatever
// the wrapper.
bool CVrkNLEAdobeProcessor::IsTargetFormatValid(qvn::media::WrapperType t, qvn::media::OvxVideoCodec pictureFormat) {
  using qvn::media::OvxVideoCodec;
  switch (pictureFormat) {
    case OvxVideoCodec::kImx: case OvxVideoCodec::kDnxhd: case OvxVideoCodec::kProRes: case OvxVideoCodec::kDvcProHdP: case OvxVideoCodec::kDvcProHdI: case OvxVideoCodec::kDvcPro50:
    case OvxVideoCodec::kAvcIntra100P: case OvxVideoCodec::kAvcIntra100I: case OvxVideoCodec::kXdcamHd:
      return IsTargetFormatValid(t);
    default:
      return false;
  }
}

// Adds to the full media name, so a.mxf gives a.mxf.xmp. With neither a target name nor a fallback
// the result is empty, which AddClip reports as -1.
std::string CVrkNLEAdobeProcessor::SideFileOf(const VrkMXFInfoEx& clip, const std::string& fallback) {
  const std::string& media = clip.m_szTargetName.empty() ? fallback : clip.m_szTargetName;
  return media.empty() ? std::string() : media + ".xmp";
}

int32_t CVrkNLEAdobeProcessor::AddUnfinishedClip(const VrkMXFInfoEx* clip, const std::string& fileName,
                                                 const std::string& mediaPath, const std::string& metadataPath,
                                                 qvn::media::WrapperType targetFormat) {
  if (clip == nullptr || targetFormat < qvn::media::WrapperType::kUnset) return -3;
  // The mutex is recursive, so the inherited method called under this lock can take it again on
  // the same thread.
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const int32_t index = CVrkNLEFCPProcessor::AddUnfinishedClip(clip, fileName, mediaPath, metadataPath, targetFormat);
  if (index < 0 || !m_generateXmp) return index;
  _sFCPNLEInfos& record = *m_clips[index];
  // Decided once from the target format; AddClip later relies on it to choose between packet file
  // and side file.
  record.xmpEmbedded = EmbedsPacket(targetFormat);
  // A clip with a side file gets its XMP in AddClip, so nothing is written yet.
  if (!record.xmpEmbedded) return index;
  record.xmpPacket = CVrkNLEAdobeXMPHelper::CreateXMPPacket(*clip, false);
  return CVrkNLEAdobeXMPHelper::WriteXMPPacketFile(record.xmpPacketFile, record.xmpPacket) ? index : -1;
}

int32_t CVrkNLEAdobeProcessor::AppendWriterInitializationXML(MSXMLWrapper2::CXml* setup, int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const int32_t inherited = CVrkNLEFCPProcessor::AppendWriterInitializationXML(setup, index);
  if (inherited != 0 || !m_generateXmp) return inherited;
  // The inherited set-up made the clip (or the current one for -1) current.
  if (!ValidIndex(m_currentIndex)) return 0;
  _sFCPNLEInfos& record = *m_clips[m_currentIndex];
  if (!record.xmpEmbedded) return 0;
  MSXMLWrapper2::CXmlNodePtr root = setup->GetRootNode();
  if (!root || root->IsNull()) return -4;
  // The block goes under VrkEncoderCfg when the set-up has one, otherwise directly under the root.
  const auto encoder = setup->SelectSingleNode("//VrkEncoderCfg");
  const auto target = (encoder && !encoder->IsNull() ? encoder : root)->AddChild("VrkBlockWriterCfg");
  if (!target || target->IsNull()) return -4;
  int32_t result = 0;
  // Writes the packet again before the writer starts. A failure gives -1, but a path already held
  // in the record is still passed on.
  if (!CVrkNLEAdobeXMPHelper::WriteXMPPacketFile(record.xmpPacketFile, record.xmpPacket)) result = -1;
  // No file was made: the writer is not sent looking for one.
  if (!record.xmpPacketFile.empty()) target->AddChild("XMPPacketFile")->SetText(record.xmpPacketFile.c_str());
  return result;
}

// Returns the index on success, or 0 for a clip without a record. Errors are -3 for a null clip,
// -5 for an invalid index and -1 when updating or writing fails.
int32_t CVrkNLEAdobeProcessor::AddClip(const VrkMXFInfoEx* clip, const std::string& writerInfoXml, int32_t index,
                                       const std::string& mediaPath, const std::string&) {
  if (clip == nullptr) return -3;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (index == -1) {
    // The clip is done: without XMP there is nothing to write for it.
    if (!m_generateXmp) return 0;
    // A clip without a record: its side file only.
    std::string media = mediaPath;
    if (!writerInfoXml.empty()) {
      try {
        // If this throws, the assignment does not happen and media keeps the caller's path as the
        // fallback.
        media = CreateWriterInfo(*clip, writerInfoXml)->GetVideoFileName(mediaPath);
      } catch (const std::exception& e) {
        LOG4CXX_WARN(Log(), "CVrkNLEAdobeProcessor::AddClip unreadable writer information: " << e.what());
      }
    }
    const std::string side = SideFileOf(*clip, media);
    if (side.empty()) return -1;
    return CVrkNLEAdobeXMPHelper::WriteXMPToFile(CVrkNLEAdobeXMPHelper::CreateXMPPacket(*clip, true), side, false)
               ? 0
               : -1;
  }
  if (!ValidIndex(index)) return -5;
  _sFCPNLEInfos& record = *m_clips[index];
  // Fills in the caller's path before UpdateClipInfo sees the record, but does not replace names
  // it already has.
  if (record.videoFileNames.empty() && !mediaPath.empty()) record.videoFileNames = {mediaPath};
  if (UpdateClipInfo(*clip, writerInfoXml, record) != 0) return -1;
  if (!m_generateXmp) return index;
  // Replaces the packet from AddUnfinishedClip. The flag is false for embedded packets, as it was
  // there, and true for side files.
  record.xmpPacket = CVrkNLEAdobeXMPHelper::CreateXMPPacket(*clip, !record.xmpEmbedded);
  bool written;
  if (record.xmpEmbedded) {
    written = CVrkNLEAdobeXMPHelper::WriteXMPPacketFile(record.xmpPacketFile, record.xmpPacket);
  } else {
    const std::string side = SideFileOf(*clip, record.MediaPath());
    written = !side.empty() && CVrkNLEAdobeXMPHelper::WriteXMPToFile(record.xmpPacket, side, false);
  }
  return written ? index : -1;
}
