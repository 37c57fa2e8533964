/*
 * Keeps one record per clip and turns each add, update or removal into a request to the database
 * updater. A record's position in the list is the index callers hold, so records stay in place
 * until destruction. AddUnfinishedClip queues its insert and returns without an outcome, while
 * AddClip and RemoveClip wait for theirs.
 */
#include "nle/TolvoProcessor.h"

#include <log4cxx/logger.h>

#include "jobs/model/NLEStatus.h"
#include "mediavocab/settings/UserSettings.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("vrknles.tolvo"); }

int32_t ThresholdFromRegistry() {
  const auto threshold = qvn::settings::MinFieldsBeforeVmdbReference();
  if (threshold.created)
    LOG4CXX_INFO(Log(), "Created key [" << threshold.name << "] with value [" << threshold.value << "]");
  return threshold.value;
}

}  // namespace

CVrkNLETolvoProcessor::CVrkNLETolvoProcessor(const MSXMLWrapper2::CXmlNode* root, CVmdbUpdater& updater)
    : m_updater(updater) {
  if (root == nullptr || root->IsNull()) throw NLEStatus(NLEStatus::kNoConfiguration, "Tolvo: missing configuration");
  // Without a "Referencing" node the user, password and dsn stay empty, and construction still
  // succeeds.
  if (const auto referencing = root->GetChild("Referencing"); referencing && !referencing->IsNull()) {
    m_user = referencing->GetAttribute("username");
    m_password = referencing->GetAttribute("password");
    m_dsn = referencing->GetAttribute("dsn");
  }
  if (const auto selective = root->GetChild("SelectiveTranscodeTargets"))
    LoadSelectiveTranscodeTargets(selective.get());
  m_threshold = ThresholdFromRegistry();
}

CVrkNLETolvoProcessor::~CVrkNLETolvoProcessor() {
  // Forgetting an id also drops its queued requests that have not started. Registrations already
  // made in the database stay there.
  for (const auto& clip : m_clips) m_updater.ForgetMedia(clip->mediaId);
}

bool CVrkNLETolvoProcessor::DatabaseReady() {
  if (m_updater.IsDLLLoaded()) return true;
  LOG4CXX_ERROR(Log(), "Vmdb not available !");
  return false;
}

int CVrkNLETolvoProcessor::Request(const TolvoClipRecord& clip, int action, bool wait) {
  return m_updater.QueueMediaUpdate(clip.mediaId, wait, clip.highMedia.c_str(), clip.lowMedia.c_str(),
                                    clip.highXml.c_str(), clip.lowXml.c_str(), action, m_dsn, m_user, m_password);
}

int32_t CVrkNLETolvoProcessor::AddClip(const VrkMXFInfoEx*, const std::string& fileName, int32_t index,
                                       const std::string& mediaPath, const std::string& metadataPath) {
  if (index == -1 && mediaPath.empty()) return -3;
  if (!DatabaseReady()) return -7;
  if (!fileName.empty()) return -99;
  std::unique_ptr<TolvoClipRecord> added;
  // Points at either the listed record or the new one. It stays valid after the move into the
  // list, because moving a unique_ptr leaves the object where it is.
  TolvoClipRecord* clip = nullptr;
  if (index != -1) {
    if (index < 0 || index >= static_cast<int32_t>(m_clips.size())) return -5;
    clip = m_clips[index].get();
  } else {
    added = std::make_unique<TolvoClipRecord>();
    added->mediaId = m_updater.NextMediaId();
    clip = added.get();
  }
  // An empty path keeps what the record already has, so a finished clip can be updated with only
  // one of the two.
  if (!mediaPath.empty()) clip->highMedia = mediaPath;
  if (!metadataPath.empty()) clip->highXml = metadataPath;
  if (added) {
    m_clips.push_back(std::move(added));
    index = static_cast<int32_t>(m_clips.size()) - 1;
  }
  // The updater turns an update of an unregistered media into insert-and-update, so this one
  // action serves new and known clips. It runs ahead of the queue; an insert still queued for this
  // id then finds the media registered and does nothing.
  const int result = Request(*clip, CVmdbUpdater::kUpdate, true);
  // A zero result alone is not taken as proof: the high media must also be marked registered, and
  // the low one too when the clip has one.
  const bool registered = result == 0 && m_updater.GetMediaStatus(clip->mediaId, false) &&
                          (clip->lowMedia.empty() || m_updater.GetMediaStatus(clip->mediaId, true));
  return registered ? index : -1;
}

int32_t CVrkNLETolvoProcessor::AddUnfinishedClip(const VrkMXFInfoEx* info, const std::string&,
                                                 const std::string& mediaPath, const std::string& metadataPath,
                                                 qvn::media::WrapperType) {
  if (info == nullptr || mediaPath.empty()) return -3;
  if (!DatabaseReady()) return -7;
  auto clip = std::make_unique<TolvoClipRecord>();
  clip->mediaId = m_updater.NextMediaId();
  clip->highMedia = mediaPath;
  clip->highXml = metadataPath;
  // The request copies the paths, so the record can move into the list while the worker runs. The
  // outcome shows later through GetMediaStatus.
  Request(*clip, CVmdbUpdater::kInsert, false);
  m_clips.push_back(std::move(clip));
  return static_cast<int32_t>(m_clips.size()) - 1;
}

int32_t CVrkNLETolvoProcessor::RemoveClip(int32_t index) {
  if (!DatabaseReady()) return -7;
  // The index -1 stands for no clip, so there is nothing to delete.
  if (index == -1) return 0;
  if (index < 0 || index >= static_cast<int32_t>(m_clips.size())) return -1;
  // The record stays listed after a delete: removing index 1 of three leaves index 2 valid.
  if (Request(*m_clips[index], CVmdbUpdater::kDelete, true) == 0) return 0;
  LOG4CXX_ERROR(Log(), "Error deleting clip reference !");
  return -1;
}
