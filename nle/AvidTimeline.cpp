// The Avid target's edit: tracks, clip groups, effects and the edit AAF with
// one AAF per group.

#include <log4cxx/logger.h>

#include <algorithm>
#include <set>

#include "jobs/model/NLEStatus.h"
#include "nle/Avid/AvidEffect.h"
#include "nle/Avid/AvidGenerator.h"
#include "nle/AvidProcessor.h"

namespace {

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("vrknles.avid"); }

std::string Cut(const std::string& text) { return text.substr(0, 1023); }

}  // namespace

int CVrkNLEAvidProcessor::BuildAmtInfos(const std::string& clipMetadataXml, sTimeLineInfo& timeline) {
  VrkMXFInfoEx info;
  if (clipMetadataXml.empty() || !info.LoadFromVrkMetadatasXMLString(clipMetadataXml)) return -1;
  AvidNLEInfos record;
  record.info = info;
  ExtractClipMetadataComments(clipMetadataXml.c_str(), record.comments);
  record.clipName = std::wstring(record.comments.clipName.begin(), record.comments.clipName.end());
  if (timeline.comments.empty()) timeline.comments = record.comments.comments;
  m_timelineRecord = std::move(record);
  return 0;
}

int32_t CVrkNLEAvidProcessor::CreateTimeLine(int32_t trackCount) {
  if (trackCount <= 0) return -11;
  m_timeline.Clear();
  m_timeline.AddTracks(trackCount);
  return 0;
}

int32_t CVrkNLEAvidProcessor::AddGroup(const std::vector<int32_t>& ids) {
  if (ids.empty()) return -3;
  std::vector<int32_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t g = 0; g < m_groups.size(); ++g) {
    const auto& members = m_groups[g]->members;
    if (members.size() == sorted.size() &&
        std::equal(sorted.begin(), sorted.end(), members.begin(), [](int32_t id, const auto& m) { return id == m.first; }))
      return static_cast<int32_t>(g);
  }
  auto group = std::make_unique<AvidGroupRecord>();
  for (int32_t id : sorted) {
    const uint32_t in = ValidIndex(id) ? static_cast<uint32_t>(m_clips[id]->inPoint) : 0;
    const uint32_t length = ValidIndex(id) ? m_clips[id]->duration : 0;
    group->AddMember(id, in, in + length);
  }
  m_groups.push_back(std::move(group));
  return static_cast<int32_t>(m_groups.size()) - 1;
}

int32_t CVrkNLEAvidProcessor::UpdateEDLInternalIDs(const std::map<int32_t, int32_t>& ids) {
  for (auto& group : m_groups) {
    std::map<int32_t, std::map<int32_t, int32_t>> renumbered;
    for (auto& [id, tracks] : group->members) {
      const auto it = ids.find(id);
      renumbered.try_emplace(it != ids.end() ? it->second : id, std::move(tracks));
    }
    group->members = std::move(renumbered);
  }
  std::map<int32_t, int32_t> groupIds;
  for (std::size_t i = 0; i < m_groups.size(); ++i) {
    const AvidGroupRecord& a = *m_groups[i];
    if (a.skip) continue;
    for (std::size_t j = 0; j < m_groups.size(); ++j) {
      AvidGroupRecord& b = *m_groups[j];
      if (b.umid == a.umid) continue;
      const bool covers = std::all_of(a.members.begin(), a.members.end(),
                                      [&](const auto& m) { return b.members.count(m.first) != 0; });
      if (!covers) continue;
      b.skip = true;
      groupIds.try_emplace(static_cast<int32_t>(j), static_cast<int32_t>(i));
    }
  }
  return m_timeline.UpdateElementIDs(ids, groupIds);
}

std::shared_ptr<CVrkNLEEffect> CVrkNLEAvidProcessor::CreateEffect(int32_t kind) {
  std::shared_ptr<CVrkNLEEffect> effect = nle::avid::CreateAvidEffect(kind);
  m_effects.push_back(effect);
  return effect;
}

void CVrkNLEAvidProcessor::ResetAvidGenerator() {
  m_generator.reset();
  m_generator = std::make_unique<nle::avid::CVrkNLEAvidGenerator>();
  m_generator->Initialize();
}

void CVrkNLEAvidProcessor::GenerateAndSaveAAF(const std::string& path) {
  if (!m_generator) return;
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 0;
  try {
    m_generator->SaveToBuffer(data, size);
  } catch (const NLEStatus&) {
    LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::GenerateTimeLine() failed to get EDL in memory");
    throw;
  } catch (const std::exception&) {
    LOG4CXX_ERROR(Log(), "Can't closefile (seh ?)");
    throw NLEStatus(NLEStatus::kOtherError, "the edit's AAF could not be saved");
  }
  m_generator.reset();
  if (!path.empty() && NeedToGenerateEdl()) {
    if (!WriteBufferToFile(path, data.get(), size)) {
      LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::EDLCheckIn() failed to save EDL to file [" << Cut(path) << "]");
      throw NLEStatus(NLEStatus::kFileWrite, "the edit's AAF file could not be written");
    }
    // DeleteEDL removes exactly the files written here.
    NoteEDLFile(path);
  }
  if (m_checkIn) EdlCheckIn(data.get(), size);
}

int32_t CVrkNLEAvidProcessor::GenerateTimeLine(const sTimeLineInfo* info) {
  if (info == nullptr) return -1;
  std::string& target = m_szEDLTargetPath;
  if (!target.empty() && (target.back() == '/' || target.back() == '\\')) {
    LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::EDLCheckIn() detected trailing slash in m_szEDLTargetPath ["
                            << Cut(target) << "]");
    if (m_clips.empty() || m_clips[0]->videoFileNames.empty()) {
      LOG4CXX_ERROR(Log(), "Failed to generate timeline  no clip names the edit's file in [" << Cut(target) << "]");
      return -1;
    }
    const std::string& media = m_clips[0]->videoFileNames.front();
    const std::size_t sep = media.find_last_of("\\/");
    std::string base = sep == std::string::npos ? media : media.substr(sep + 1);
    if (base.size() > 4) base.resize(base.size() - 4);
    target += base + ".aaf";
  }
  // The writer finds clips and groups by their ids: every record goes in.
  std::vector<AvidNLEInfos*> clips;
  for (const auto& clip : m_clips) clips.push_back(clip.get());
  std::vector<AvidGroupRecord*> groups;
  for (const auto& group : m_groups) groups.push_back(group.get());
  try {
    if (m_checkIn) {
      for (std::size_t i = 0; i < m_groups.size(); ++i) {
        AvidGroupRecord& group = *m_groups[i];
        if (group.skip) continue;
        ResetAvidGenerator();
        for (const auto& member : group.members) {
          if (!ValidIndex(member.first) || m_clips[member.first]->removed) continue;
          if (m_generator->CreateClipMobs(m_clips[member.first].get()) != 0) {
            LOG4CXX_ERROR(Log(), "Failed to create clip mobs");
            return -7;
          }
        }
        if (m_generator->CreateGroupMobs(&group, &clips) != 0) {
          LOG4CXX_ERROR(Log(), "Failed to create group mobs");
          return -7;
        }
        std::string path = target;
        if (path.size() > 3) path.insert(path.size() - 4, "_Group_Clip_" + std::to_string(i + 1));
        GenerateAndSaveAAF(path);
      }
    }
    ResetAvidGenerator();
    for (AvidNLEInfos* clip : clips)
      if (!clip->removed && m_generator->CreateClipMobs(clip) != 0) {
        LOG4CXX_ERROR(Log(), "Failed to CreateClipMobs");
        return -7;
      }
    for (AvidGroupRecord* group : groups)
      if (!group->skip && m_generator->CreateGroupMobs(group, &clips) != 0) {
        LOG4CXX_ERROR(Log(), "Failed to CreateGroupMobs");
        return -7;
      }
    if (m_generator->CreateCompositionMob(&clips, &groups, &m_timeline, info) != 0) {
      LOG4CXX_ERROR(Log(), "Failed to CreateCompositionMob");
      return -7;
    }
    GenerateAndSaveAAF(target);
  } catch (const NLEStatus& status) {
    LOG4CXX_ERROR(Log(), "Failed to generate timeline  " << status.GetExtraInfo());
    return -7;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), e.what());
    return -7;
  }
  return 0;
}
