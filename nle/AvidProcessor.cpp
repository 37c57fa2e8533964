#include "nle/AvidProcessor.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "jobs/model/NLEStatus.h"
#include "nle/Avid/AvidGenerator.h"
#include "nle/Avid/ClipAaf.h"
#include "nle/AvidClipInfo.h"
#include "nle/Interplay/AvidChecker.h"
#include "nle/WriterInfoFactory.h"
#include "platform/paths/below_root.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("vrknles.avid"); }

// Log texts that embed a path or a host are cut to 1023 characters.
std::string Cut(const std::string& text) { return text.substr(0, 1023); }

std::string LastPartOf(const std::string& path) {
  const std::size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

CVrkNLEAvidProcessor::CVrkNLEAvidProcessor(const MSXMLWrapper2::CXmlNode* root) {
  if (root == nullptr || root->IsNull()) throw NLEStatus(NLEStatus::kNoConfiguration, "Avid: missing configuration");
  const auto target = root->GetChild("EDLTargetPath");
  if (target && !target->IsNull()) {
    m_szEDLTargetPath = target->GetText();
    m_edlActive = true;
    if (target->GetAttribute("isActive") == "false") {
      m_szEDLTargetPath.clear();
      m_edlActive = false;
    }
    m_bEDLFileNameOverwrite = target->GetAttribute("doOverwrite") == "true";
  }
  const auto checkIn = root->GetChild("CheckIn");
  if (checkIn && !checkIn->IsNull()) {
    m_checkIn = checkIn->GetAttribute("isActive") == "true";
    m_user = checkIn->GetAttribute("username");
    m_password = checkIn->GetAttribute("password");
    m_uri = checkIn->GetAttribute("uri");
    if (m_checkIn && m_uri.empty())
      throw NLEStatus(NLEStatus::kNoCheckInTarget, "No attribute \\NLE\\CheckIn\\@uri found !");
    const std::size_t slashes = m_uri.find("//");
    if (slashes != std::string::npos) {
      const std::size_t end = m_uri.find('/', slashes + 2);
      if (end != std::string::npos) m_workgroup = m_uri.substr(slashes + 2, end - slashes - 2);
    }
    if (m_uri.empty() || m_uri.back() != '/') m_uri += '/';
    m_host = checkIn->GetAttribute("host");
    if (m_checkIn && m_host.empty())
      throw NLEStatus(NLEStatus::kNoCheckInTarget, "No attribute \\NLE\\CheckIn\\@host found !");
    if (m_host.size() > 5 && m_host.compare(m_host.size() - 5, 5, "?wsdl") == 0) {
      LOG4CXX_INFO(Log(), "WARNING - Avid Host [" << Cut(m_host)
                                                  << "] should not have \"?wsdl\" suffix and was removed.  Please "
                                                     "remove it from the config!");
      m_host.resize(m_host.size() - 5);
    }
    m_umidMaterialIds = checkIn->GetAttribute("masterIdGeneration", "Random") == "BasedOnUmID";
  }
  const auto selective = root->GetChild("SelectiveTranscodeTargets");
  if (selective) LoadSelectiveTranscodeTargets(selective.get());
}

CVrkNLEAvidProcessor::~CVrkNLEAvidProcessor() {
  m_groups.clear();
  m_clips.clear();
  m_checker.reset();
  m_effects.clear();
  m_generator.reset();
}

CVrkNLEAvidChecker* CVrkNLEAvidProcessor::GetNLEAvidChecker() {
  if (!m_checker) m_checker = MakeChecker();
  return m_checker.get();
}

std::unique_ptr<CVrkNLEAvidChecker> CVrkNLEAvidProcessor::MakeChecker() const {
  return std::make_unique<CVrkNLEAvidChecker>(m_host, m_user, m_password);
}

int CVrkNLEAvidProcessor::InitClipInfo(int32_t index, AvidNLEInfos*& record, const VrkMXFInfoEx* clip,
                                       const std::string& writerInfoXml) {
  std::unique_ptr<AvidNLEInfos> fresh;
  if (index == -1) {
    fresh = std::make_unique<AvidNLEInfos>();
    record = fresh.get();
  } else if (ValidIndex(index)) {
    record = m_clips[index].get();
  } else {
    return -5;
  }
  try {
    std::unique_ptr<IFormatWriterInfo> writer;
    nle_export::CreateFormatWriterInfo(*clip, NleKind::kAvid, writer, writerInfoXml);
    record->info = *clip;
    FillAvidNLEInfos(*record, *clip, *writer);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CVrkNLEAvidProcessor::InitClipInfo failed: " << e.what());
    record = nullptr;
    return -5;
  }
  if (fresh) m_clips.push_back(std::move(fresh));
  return 0;
}

int32_t CVrkNLEAvidProcessor::AddClip(const VrkMXFInfoEx* clip, const std::string& writerInfoXml, int32_t index,
                                      const std::string&, const std::string&) {
  if (clip == nullptr) return -3;
  std::lock_guard lock(m_clipLock);
  AvidNLEInfos* record = nullptr;
  if (const int r = InitClipInfo(index, record, clip, writerInfoXml); r != 0) return r;
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 0;
  if (CreateAAf(record, data, size) != 0) return -1;
  SaveAaf(record, data.get(), size);
  return ClipIdOf(index);
}

int32_t CVrkNLEAvidProcessor::AddClipWithAaf(const VrkMXFInfoEx* clip, const std::string& writerInfoXml,
                                             int32_t index, const uint8_t* aaf, uint32_t length) {
  if (clip == nullptr) return -3;
  std::lock_guard lock(m_clipLock);
  try {
    AvidNLEInfos* record = nullptr;
    if (const int r = InitClipInfo(index, record, clip, writerInfoXml); r != 0) return r;
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    bool marks = false;
    nle::avid::AmendClipAaf(aaf, length, *record, data, size, marks);
    if (!marks) LOG4CXX_ERROR(Log(), "failed to add shorts markers");
    SaveAaf(record, data.get(), size);
    return ClipIdOf(index);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "AddClipWithAaf failed: " << e.what());
    return -1;
  }
}

int CVrkNLEAvidProcessor::CreateAAf(AvidNLEInfos* clip, std::unique_ptr<uint8_t[]>& data, uint32_t& size) {
  m_generator.reset();
  m_generator = std::make_unique<nle::avid::CVrkNLEAvidGenerator>();
  m_generator->Initialize();
  if (clip == nullptr || m_generator->CreateClipMobs(clip) != 0) {
    LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::CheckInClip() failed to create clip mobs");
    return -1;
  }
  m_generator->SaveToBuffer(data, size);
  m_generator.reset();
  return 0;
}

void CVrkNLEAvidProcessor::SaveAaf(AvidNLEInfos* clip, const uint8_t* data, uint32_t size) {
  if (NeedToGenerateEdl() && !SaveAAfToDisk(clip, nullptr, data, size))
    throw NLEStatus(NLEStatus::kFileWrite, "the clip's AAF file could not be written");
  if (m_checkIn) InterplayCheckIn(data, size, clip);
}

bool CVrkNLEAvidProcessor::SaveAAfToDisk(AvidNLEInfos* clip, const char* fileName, const uint8_t* data,
                                         uint32_t size) {
  if (clip == nullptr) return false;
  const bool hasVideo = clip->videoTrackCount > 0 && !clip->videoFileNames.empty();
  const std::string media = hasVideo ? clip->videoFileNames.front()
                                     : (clip->audioFileNames.empty() ? std::string() : clip->audioFileNames.front());
  const std::string folder = !m_szEDLTargetPath.empty() || !m_edlActive ? m_szEDLTargetPath : media;
  std::string name = fileName != nullptr ? std::string(fileName) : folder;
  if (!name.empty()) {
    std::string base = LastPartOf(media);
    base.resize(base.size() >= 4 ? base.size() - 4 : 0);
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) {
      LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::CheckInClip() detected trailing slash in szEDLTargetPath ["
                              << Cut(folder) << "]");
      name += ".aaf";
    } else {
      std::size_t sep = folder.rfind('\\');
      if (sep == std::string::npos || sep == 0) sep = folder.rfind('/');
      if (sep != std::string::npos && sep > 0) name = folder.substr(0, sep + 1) + ".aaf";
    }
    // A name too short to hold ".aaf" has no place for the media's name.
    if (name.size() < 4) {
      LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::CheckInClip() failed to save EDL to file [" << Cut(name) << "]");
      return false;
    }
    name.insert(name.size() - 4, base);
  }
  clip->aafFilePath = name;
  if (!WriteBufferToFile(name, data, size)) {
    LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::CheckInClip() failed to save EDL to file [" << Cut(name) << "]");
    return false;
  }
  return true;
}

bool CVrkNLEAvidProcessor::WriteBufferToFile(const std::string& path, const uint8_t* data, uint32_t size) {
  if (data == nullptr) return false;
  try {
    const std::size_t sep = path.find_last_of("\\/");
    if (sep != std::string::npos && sep > 0) {
      std::error_code ignored;
      qvn::platform::MakeFoldersBelowRoot(LocalPath(path.substr(0, sep + 1)), ignored);
    }
    const std::string local = LocalPath(path);
    qvn::platform::OutFileBelowRoot out;
    if (!local.empty()) out.open(local, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
      LOG4CXX_ERROR(Log(), "Failed to open target AAF file [" << Cut(path) << "]");
      return false;
    }
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.flush();
    if (!out) {
      LOG4CXX_ERROR(Log(), "Failed to write data to AAF file [" << Cut(path) << "]");
      return false;
    }
    return true;
  } catch (const std::exception&) {
    LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::CheckInClip() caught exception while saving AAF file");
    return false;
  }
}

int32_t CVrkNLEAvidProcessor::RemoveClip(int32_t index) {
  if (!ValidIndex(index)) return -1;
  AvidNLEInfos& clip = *m_clips[index];
  if (clip.removed) return 0;
  clip.removed = true;
  if (!clip.aafFilePath.empty()) {
    std::error_code error;
    const std::string local = LocalPath(clip.aafFilePath);
    if (local.empty() || !qvn::platform::RemoveBelowRoot(local, error) || error) {
      LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::RemoveClip() error when deleting AAF file ["
                              << Cut(clip.aafFilePath) << "]");
      return -1;
    }
  }
  clip.aafFilePath.clear();
  return 0;
}

int32_t CVrkNLEAvidProcessor::SetClipInOut(int32_t index, uint32_t in, uint32_t duration, uint32_t markIn,
                                           uint32_t markLength) {
  if (!ValidIndex(index)) return -5;
  AvidNLEInfos& clip = *m_clips[index];
  if (!clip.frameCounted) {
    in /= 2;
    duration /= 2;
    if (markIn != kWhole) markIn /= 2;
    if (markLength != kWhole) markLength /= 2;
  }
  if (clip.locators.CountLocators() > 0 && static_cast<uint32_t>(clip.inPoint) != in)
    clip.locators.OffsetLocators(static_cast<int>(static_cast<uint32_t>(clip.inPoint) - in));
  clip.inPoint = clip.audioIn = static_cast<int>(in);
  clip.duration = duration;
  clip.audioLength = duration * 1920;
  if (markIn == kWhole) markIn = in;
  if (markLength == kWhole) markLength = duration;
  clip.markIn = clip.audioMarkIn = static_cast<int>(markIn);
  clip.markLength = static_cast<int>(markLength);
  clip.audioMarkLength = markLength;
  return 0;
}

int32_t CVrkNLEAvidProcessor::SetClipInOut(int32_t index, int32_t in, int32_t out) {
  const auto first = static_cast<uint32_t>(std::max(0, in));
  const auto last = static_cast<uint32_t>(std::max(in, out));
  return SetClipInOut(index, first, last - first, kWhole, kWhole);
}

int32_t CVrkNLEAvidProcessor::SetClipTrackNames(int32_t index, const std::vector<std::string>& names) {
  if (!ValidIndex(index)) return -5;
  m_clips[index]->trackNames = names;
  return 0;
}

void CVrkNLEAvidProcessor::SetAudioBits(uint8_t bits, int32_t index) {
  if (ValidIndex(index)) m_clips[index]->audioBitsPerSample = bits;
}

int32_t CVrkNLEAvidProcessor::SetCurrentInternalID(int32_t index) {
  if (!ValidIndex(index)) return -1;
  m_currentId = index;
  return 0;
}

std::string CVrkNLEAvidProcessor::GetReferenceId(int32_t index) {
  if (!ValidIndex(index) || !m_clips[index]->checkedIn) return "-1";
  return qvn::avid::FormatUmid(*m_clips[index]->GetMaterialUMID());
}

int32_t CVrkNLEAvidProcessor::AlignAllTracks(int32_t trackCount, int32_t) {
  return m_timeline.AlignTracks(trackCount, 0, -1);
}

int32_t CVrkNLEAvidProcessor::AlignTracks(int32_t first, int32_t last, int32_t position) {
  return m_timeline.AlignTracks(last - first, static_cast<uint32_t>(std::max(0, position)), first);
}

int32_t CVrkNLEAvidProcessor::AlignTrack(int32_t track, int32_t position) {
  return m_timeline.AlignTrack(track, static_cast<uint32_t>(std::max(0, position)));
}

int32_t CVrkNLEAvidProcessor::AddElementToTrack(const _sSeqElem& element, int32_t track, bool fromClip) {
  if (track < 0) return -11;
  return m_timeline.AddElementToTrack(element, track, fromClip);
}

int32_t CVrkNLEAvidProcessor::CompensateOffset(int32_t track, const _sSeqElem& element) {
  m_timeline.CompensateOffset(track, static_cast<uint32_t>(std::max(0, element.length)));
  return 0;
}

int32_t CVrkNLEAvidProcessor::GetTracksCount() { return m_timeline.GetTracksCount(); }

int32_t CVrkNLEAvidProcessor::GetMaxTrackLength() {
  return static_cast<int32_t>(std::min<uint32_t>(m_timeline.GetMaxTrackLength(-1, -1), INT32_MAX));
}

int32_t CVrkNLEAvidProcessor::MuteTrack(int32_t first, int32_t last) { return m_timeline.MuteTrack(first, last); }

int32_t CVrkNLEAvidProcessor::GetLastAVElementLength(int32_t track, int32_t wanted) {
  return m_timeline.GetLastAVElementLength(track, static_cast<uint32_t>(std::max(0, wanted)));
}
