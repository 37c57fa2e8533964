// The four limits of a job's source and their passage into the clip
// information of the job and of its destinations.
#include <log4cxx/logger.h>

#include <cstdint>
#include <ctime>

#include "ftp/ovx/OvxFtpClientEx.h"
#include "jobs/metadata/QvnMetadataHandler.h"
#include "jobs/metadata/limits/LimitPoints.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

using qvn::limits::MovePoint;
using qvn::limits::SetJobCode;
using VrkTbx::Log::CoreLog;

bool IsFrameSystem(int32_t system) { return system >= 0 && system <= 5; }

}  // namespace

void CQvnMetadataHandler::SetupDestsClipLimits(QUORVANE_JOB* job, IQvnOvxFtpClient* client) {
  const VrkTbx::VideoSystem vs = VrkTbx::ClampVideoSystem(m_clipInfo.m_nVideoSystem);
  const uint32_t fiveMinutes = CTimeCode(0, 5, 0, 0, false, vs).GetFieldCount();
  const uint32_t fieldsPerDay = TcGetFieldsPerDay(vs);
  if (!job->source.isTrain) {
    job->SetupClipBoundaries();
    job->ResizeGuarbandsIfTheyAreTooLarge(fieldsPerDay, fiveMinutes);
  }
  m_nGrowing = m_clipInfo.m_nFileGrowing;

  if (job->source.isTrain && client != nullptr) {
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " COvxGbJobProcessor::SetupClipLimits() [train] started...");
    if (!client->ConnectRPC(4)) return;
    if (!job->ProtectIn().Date().IsNull()) {
      SetupTrainLimitsDTC(job, client);
    } else {
      SetupTrainLimitsLegacy(job, fieldsPerDay, client);
    }
  } else {
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " [clip] started...");
    if (!job->ProtectIn().Date().IsNull()) {
      if (job->ProtectIn().Date().GetTotalFields() == 2) {
        SetJobCode(job, XStatus_UpdateNotAllowed);
        job->xStatus.AppendMessage("ProtectIn = BACKUP_NOW");
        return;
      }
      SetupClipLimitsDTC(job);
    } else {
      SetupClipLimitsLegacy(job, fieldsPerDay);
    }
  }
  if (job->xStatus.IsError()) return;
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " Calculated _OvxFldIn = [" << _OvxFldIn << "]");
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " Calculated _OvxShortIn = [" << _OvxShortIn << "]");
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " Calculated _OvxShortOut = [" << _OvxShortOut << "]");
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " Calculated _OvxFldOut = [" << _OvxFldOut << "]");
  UpdateMetadatasWithNewLimits(job, client);
}

void CQvnMetadataHandler::SetupClipLimitsDTC(QUORVANE_JOB* job) {
  VrkMXFInfoEx& info = m_clipInfo;
  if (info.GetClipInfoCount() == 0) {
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " Initializing new mxfInfo");
    VrkMXFClipInfo clip;
    clip.SetClipName("");
    clip.m_nShortIn = info.m_nIn;
    clip.m_nShortOut = info.m_nOut;
    clip.m_nOffsetTc = 0;
    info.AddClipInfo(clip);
  }
  const VrkMXFClipInfo* clip = info.GetClipInfo();

  int system = 0;
  std::tm day{};
  int32_t fieldOfDay = -1;
  if (job->GetTimecodesType() == 1) {
    int source = 0;
    fieldOfDay = clip->GetShortInUserTc(&system, &day, &source);
  } else {
    if (job->GetTimecodesType() != 0) {
      LOG4CXX_ERROR(CoreLog(), "[" << m_jobId << "]" << " pJob->GetTimecodesType()=" << job->GetTimecodesType()
                                  << " unkown value !!!");
      LOG4CXX_ERROR(CoreLog(), "[" << m_jobId << "]" << " using ltc");
    }
    fieldOfDay = clip->GetShortInLtc(&system, &day);
  }
  TcDate reference;
  MakeClipTcDate(system, &day, fieldOfDay < 0 ? 0 : fieldOfDay, 0, &reference);
  const std::tm referenceDay = day;

  const QvnJobType type = job->jobType;
  if (job->ProtectIn().Date() < reference && type != QvnJobType::kBackup && type != QvnJobType::kAvidIngest &&
      type != QvnJobType::kOvxTransfer && job->source.code != kSourceCodeGrabOfClip) {
    reference = reference.GetPreviousDay();
  }

  TcDateParts in;
  job->ProtectIn().Date().GetDateTime(in);
  if (in.month == 1 && in.year <= 1970 && in.day <= 2) {
    // Times of day without a date: they are placed on the clip's own day.
    for (QvnJob::Timecode* b : {&job->ProtectIn(), &job->ShortIn(), &job->ShortOut(), &job->ProtectOut()}) {
      if (b->Date().IsNull()) continue;
      const TcDate& given = b->Date();
      TcDate moved(given.m_nStandard, static_cast<uint16_t>(referenceDay.tm_year + 1900),
                   static_cast<uint8_t>(referenceDay.tm_mon + 1), static_cast<uint8_t>(referenceDay.tm_mday), 0, 0, 0,
                   0, 0);
      moved.SetFieldOfDay(given.GetFieldOfDay());
      moved.m_nExtra = given.m_nExtra;
      b->SetDate(moved);
    }
  }

  const auto limit = [&](const QvnJob::Timecode& b) {
    return static_cast<uint32_t>(static_cast<int64_t>(b.Date().DiffFields(reference)) + info.m_nIn);
  };
  _OvxFldIn = limit(job->ProtectIn());
  _OvxShortIn = limit(job->ShortIn());
  _OvxShortOut = limit(job->ShortOut());
  _OvxFldOut = limit(job->ProtectOut());
  m_nGrowing = 1;
}

bool CQvnMetadataHandler::SetupClipLimitsLegacy(QUORVANE_JOB* job, uint32_t fieldsPerDay) {
  const VrkMXFInfoEx& info = m_clipInfo;
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  const uint32_t mediaIn = static_cast<uint32_t>(info.m_nIn);
  const uint32_t mediaOut = static_cast<uint32_t>(info.m_nOut);
  const int32_t offset = clip != nullptr ? clip->m_nOffsetTc : 0;
  const uint32_t firstTc = mediaIn + static_cast<uint32_t>(offset);
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " Calculated ulFieldInTc [" << firstTc << "] = m_ulFldIn [" << mediaIn
                             << "] + lOffsetTc [" << offset << "]");
  // A time of day before the media's first one lies on the next day.
  const auto map = [&](int32_t count) {
    const uint32_t c = static_cast<uint32_t>(count);
    return c + mediaIn - firstTc + (c < firstTc ? fieldsPerDay : 0u);
  };

  const bool inGiven = job->ShortIn().GetFieldCount() != -1 && job->ProtectIn().GetFieldCount() != -1;
  if (inGiven) {
    _OvxShortIn = map(job->ShortIn().GetFieldCount());
    _OvxFldIn = map(job->ProtectIn().GetFieldCount());
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " InPoint and ShortIn defined : Calculated _OvxShortIn ["
                               << _OvxShortIn << "]");
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " InPoint and ShortIn defined : Calculated _OvxFldIn ["
                               << _OvxFldIn << "]");
  } else {
    _OvxFldIn = mediaIn;
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " InPoint not defined : Calculated _OvxFldIn [" << _OvxFldIn
                               << "] as m_ulFldIn [" << mediaIn << "]");
    if (clip != nullptr) {
      _OvxShortIn = static_cast<uint32_t>(clip->m_nShortIn);
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]"
                                 << " InPoint not defined : GetFirstClip() != NULL --> Calculated _OvxShortIn ["
                                 << _OvxShortIn << "] as m_ulShFldIn [" << clip->m_nShortIn << "]");
    } else {
      _OvxShortIn = _OvxFldIn;
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]"
                                 << " InPoint not defined : GetFirstClip() == NULL --> Calculated _OvxShortIn ["
                                 << _OvxShortIn << "] as _OvxFldIn [" << _OvxFldIn << "]");
    }
  }

  const bool outGiven = job->ShortOut().GetFieldCount() != -1 && job->ProtectOut().GetFieldCount() != -1;
  if (outGiven) {
    _OvxShortOut = map(job->ShortOut().GetFieldCount());
    _OvxFldOut = map(job->ProtectOut().GetFieldCount());
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " OutPoint and ShortOut defined : Calculated _OvxShortOut ["
                               << _OvxShortOut << "]");
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " OutPoint and ShortOut defined : Calculated _OvxFldOut ["
                               << _OvxFldOut << "]");
  } else {
    _OvxFldOut = mediaOut;
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " OutPoint not defined : Calculated _OvxFldOut [" << _OvxFldOut
                               << "] as m_ulFldOut [" << mediaOut << "]");
    if (clip != nullptr) {
      _OvxShortOut = static_cast<uint32_t>(clip->m_nShortOut);
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]"
                                 << " OutPoint not defined : GetFirstClip() != NULL --> Calculated _OvxShortOut ["
                                 << _OvxShortOut << "] as m_ulShFldOut [" << clip->m_nShortOut << "]");
    } else {
      _OvxShortOut = _OvxFldOut;
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]"
                                 << " OutPoint not defined :GetFirstClip() == NULL --> Calculated _OvxShortOut ["
                                 << _OvxShortOut << "] as _OvxFldOut [" << _OvxFldOut << "]");
    }
  }
  m_nGrowing = 1;
  return inGiven || outGiven;
}

void CQvnMetadataHandler::UpdateMetadatasWithNewLimits(QUORVANE_JOB* job, IQvnOvxFtpClient* client) {
  VrkMXFInfoEx& info = m_clipInfo;
  if (IsFrameSystem(info.m_nVideoSystem)) {
    if ((_OvxShortIn & 1u) != 0) ++_OvxShortIn;
    if ((_OvxFldIn & 1u) != 0) ++_OvxFldIn;
    if (_OvxShortOut != kUnset && (_OvxShortOut & 1u) != 0) --_OvxShortOut;
    if (_OvxFldOut != kUnset && (_OvxFldOut & 1u) != 0) --_OvxFldOut;
  }

  const uint32_t mediaIn = static_cast<uint32_t>(info.m_nIn);
  const uint32_t mediaOut = static_cast<uint32_t>(info.m_nOut);
  const uint32_t limitIn = info.m_ulMediaLimitIn == VrkMXFInfoEx::kNoField ? mediaIn : info.m_ulMediaLimitIn;
  const uint32_t limitOut =
      info.m_ulMediaLimitOut != VrkMXFInfoEx::kNoField && info.m_ulMediaLimitOut >= mediaOut ? info.m_ulMediaLimitOut
                                                                                             : mediaOut;
  const bool trainBackup = job->IsTrainBackup();
  const bool knownRange = mediaIn != mediaOut;

  if (_OvxFldIn < limitIn || (!trainBackup && knownRange && _OvxFldIn >= mediaOut)) {
    LOG4CXX_ERROR(CoreLog(), "[" << m_jobId << "]" << " _OvxFldIn [" << _OvxFldIn << "] not in  Media Limit  ["
                                << limitIn << ";" << limitOut << "], so limits are outstide the clip !!!");
    SetJobCode(job, XStatus_ClipLimitsError);
  }
  if (_OvxShortIn < _OvxFldIn) {
    LOG4CXX_WARN(CoreLog(), "[" << m_jobId << "]" << " WARNING : _OvxShortIn [" << _OvxShortIn << "] <  _OvxFldIn ["
                               << _OvxFldIn << "] !!! Assigning _OvxShortIn as _OvxFldIn !");
    _OvxShortIn = _OvxFldIn;
  }
  if (!trainBackup) {
    if (_OvxFldOut > limitOut || (knownRange && _OvxFldOut <= mediaIn)) {
      LOG4CXX_ERROR(CoreLog(), "[" << m_jobId << "]" << " [clip/file] : _OvxFldOut [" << _OvxFldOut
                                  << "] not in  Media Limit  [" << limitIn << ";" << limitOut
                                  << "], so limits are outstide the clip !!!");
      SetJobCode(job, XStatus_ClipLimitsError);
    }
    if (_OvxShortOut > _OvxFldOut) {
      LOG4CXX_WARN(CoreLog(), "[" << m_jobId << "]" << " WARNING : _OvxShortOut [" << _OvxShortOut
                                 << "] >  _OvxFldOut [" << _OvxFldOut << "] !!! Assigning _OvxShortOut as _OvxFldOut !");
      _OvxShortOut = _OvxFldOut;
    }
    if (_OvxShortIn >= _OvxFldOut) {
      LOG4CXX_WARN(CoreLog(), "[" << m_jobId << "]" << " WARNING : _OvxShortIn [" << _OvxShortIn << "] >= _OvxFldOut ["
                                 << _OvxFldOut << "] !!! Assigning _OvxShortIn as _OvxFldIn !");
      _OvxShortIn = _OvxFldIn;
    }

    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " [clip/file] : updating m_mxfIno...");
    VrkMXFClipInfo* clip = info.GetClipInfo();
    if (clip != nullptr) {
      const bool unchanged = _OvxFldIn == mediaIn && _OvxFldOut == mediaOut &&
                             _OvxShortIn == static_cast<uint32_t>(clip->m_nShortIn) &&
                             _OvxShortOut == static_cast<uint32_t>(clip->m_nShortOut);
      if (!unchanged) {
        const int64_t offset = static_cast<int64_t>(_OvxFldIn) - static_cast<int64_t>(mediaIn);
        LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " [clip/file] : ulOffset [" << offset << "]");
        // The reference points keep naming the first transferred field.
        MovePoint(clip->m_ShortInLtc, offset);
        MovePoint(clip->m_ShortInLtcOriginal, offset);
        MovePoint(clip->m_ShortInUserTc, offset);
        MovePoint(clip->m_ShortInUserTcOriginal, offset);
        info.m_nIn = static_cast<int32_t>(_OvxFldIn);
        info.m_nOut = static_cast<int32_t>(_OvxFldOut);
        LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " [clip/file] : m_ulFldIn = _OvxFldIn [" << _OvxFldIn
                                   << "] ;  m_ulFldOut = _OvxFldOut [" << _OvxFldOut << "]");
        clip->m_nShortIn = static_cast<int32_t>(_OvxShortIn);
        clip->m_nShortOut = static_cast<int32_t>(_OvxShortOut);
        LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " [clip/file] : m_ulShFldIn = _OvxShortIn [" << _OvxShortIn
                                   << "] ; m_ulShFldOut = _OvxShortOut [" << _OvxShortOut << "]");
      }
    }
  } else if (!UpdateTrainClipInfo(job, client)) {
    return;
  }
  PropagateLimitsToDestinations(job);
}

void CQvnMetadataHandler::PropagateLimitsToDestinations(QUORVANE_JOB* job) {
  const VrkMXFClipInfo* source = m_clipInfo.GetClipInfo();
  for (QUORVANE_DESTINATION& dest : job->Dests) {
    VrkMXFInfoEx info;
    if (!dest.CopyDestMetadata(info)) continue;
    info.m_nFileGrowing = m_nGrowing;
    info.m_ulMediaLimitIn = _OvxFldIn;
    info.m_nIn = static_cast<int32_t>(_OvxFldIn);
    info.m_ulMediaLimitOut = _OvxFldOut;
    info.m_nOut = static_cast<int32_t>(_OvxFldOut);
    VrkMXFClipInfo* clip = info.GetClipInfo();
    if (clip != nullptr && source != nullptr) {
      clip->m_nOffsetTc = source->m_nOffsetTc;
      clip->m_nShortIn = source->m_nShortIn;
      clip->m_nShortOut = source->m_nShortOut;
      clip->m_nShortRef = source->m_nShortRef;
      clip->m_ShortInLtc = source->m_ShortInLtc;
      clip->m_ShortInLtcOriginal = source->m_ShortInLtcOriginal;
      clip->m_ShortInUserTc = source->m_ShortInUserTc;
      clip->m_ShortInUserTcOriginal = source->m_ShortInUserTcOriginal;
    }
    dest.metadataHandler.SetClipInfo(info);
  }
}
