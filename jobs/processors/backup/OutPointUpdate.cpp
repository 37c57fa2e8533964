/*
 * Moves the OUT of a backup that is already running. Receive stores the new OUT under the mutex,
 * and Apply works on the copy that Get returns, so the lock is not held while the job is changed.
 * Apply has three ways to a media OUT: the date-timecode distance from the protect IN, the time of
 * day counted from the clip's first timecode, or the field distance from the protect IN. A change
 * ends in FinishOutUpdate, while the kStopNow returns leave that step to the caller.
 */
#include "jobs/processors/backup/OutPointUpdate.h"

#include <log4cxx/logger.h>

#include <ctime>
#include <string>

#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/clipmeta/info/VrkMXFClipInfo.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace QvnBackup {
namespace {

using VrkTbx::Log::BackupLog;

std::string Id(const QUORVANE_JOB& job) { return "[" + std::to_string(job.GetJobId()) + "]"; }

std::string DateText(const TcDate& date) {
  char text[32] = {};
  date.ToString(text, sizeof text);
  return text;
}

// A date of exactly 2 total fields is a marker and not a time: Apply answers it with kStopNow, as
// it does a field count of -2.
bool IsStopNowDate(const TcDate& date) { return !date.IsNull() && date.GetTotalFields() == 2; }

// The protect IN as a date-timecode, from the first clip's original short IN.
bool ProtectInFromClip(QUORVANE_JOB& job) {
  const VrkMXFClipInfo* clip = job.metaDataHandler.GetClipInfo().GetClipInfo();
  if (clip == nullptr) return false;
  const bool user = job.destTCMode == 3 || (job.destTCMode == 1 && clip->m_byPrimaryTc == 1);
  int vs = 0, source = 1;
  std::tm date{};
  // The getters also fill in the video system and recording date that MakeClipTcDate needs below.
  // A negative field means there is no timecode to use, and the job's protect IN then stays as it
  // was.
  const int32_t field = user ? clip->GetShortInUserTcOriginal(&vs, &date, &source) : clip->GetShortInLtcOriginal(&vs, &date);
  if (field < 0) return false;
  TcDate in;
  MakeClipTcDate(vs, &date, field, user ? source : 1, &in);
  job.ProtectIn().SetDate(in);
  return true;
}

}  // namespace

bool PendingOutPoint::Receive(QUORVANE_JOB* running, QUORVANE_JOB& update) {
  if (running == nullptr) {
    LOG4CXX_ERROR(BackupLog(), Id(update) << "No job to update !");
    return false;
  }
  QUORVANE_JOB& job = *running;
  if (!job.ShortOut().Date().IsNull())
    LOG4CXX_INFO(BackupLog(), Id(update) << " current ShortOut  =" << job.ShortOut().GetFieldCount()
                                         << " TcDate=" << DateText(job.ShortOut().Date()));
  if (!job.ProtectOut().Date().IsNull())
    LOG4CXX_INFO(BackupLog(), Id(update) << " current ProtectOut=" << job.ProtectOut().GetFieldCount()
                                         << " TcDate=" << DateText(job.ProtectOut().Date()));
  QUORVANE_JOB& u = update;
  // Held until the return, so that Apply cannot pick up a new OUT together with the previous
  // timecode type.
  std::lock_guard<std::mutex> lock(m_mutex);
  // The first value given wins: field counts before date-timecodes, and the short OUT before the
  // protect OUT. Since -1 alone means not given, the stop-now count of -2 passes through here like
  // a position.
  if (u.ShortOut().GetFieldCount() != -1) m_values.fieldOut = u.ShortOut().GetFieldCount();
  else if (u.ProtectOut().GetFieldCount() != -1) m_values.fieldOut = u.ProtectOut().GetFieldCount();
  else if (!u.ShortOut().Date().IsNull()) m_values.dateOut = u.ShortOut().Date();
  else if (!u.ProtectOut().Date().IsNull()) m_values.dateOut = u.ProtectOut().Date();
  m_values.timecodeType = u.timecodesType;
  if (!job.ProtectIn().Date().IsNull() && job.ProtectIn().GetFieldCount() != -1 && !m_values.dateOut.IsNull())
    m_values.fieldOut = m_values.dateOut.DiffFields(u.ProtectIn().Date()) + job.ProtectIn().GetFieldCount();
  LOG4CXX_INFO(BackupLog(), Id(update) << " _newSrcFieldOutTC=" << m_values.fieldOut);
  return true;
}

PendingOutPoint::Values PendingOutPoint::Get() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_values;
}

PendingOutPoint::Outcome PendingOutPoint::Apply(QUORVANE_JOB& job) const {
  // One snapshot serves the whole call, so an update arriving meanwhile cannot mix its values into
  // this one.
  const Values v = Get();
  CQvnMetadataHandler& limits = job.metaDataHandler;
  if (IsStopNowDate(v.dateOut)) return Outcome::kStopNow;
  // A date-timecode counts only together with its type; with a type of -1 the field count is used
  // instead.
  if (!v.dateOut.IsNull() && v.timecodeType != -1) {
    LOG4CXX_INFO(BackupLog(), Id(job) << " Update Job using DTC.");
    job.ProtectOut().SetDate(v.dateOut);
    job.ShortOut().SetDate(v.dateOut);
    job.timecodesType = v.timecodeType;
    // The distance below needs a start date, so a missing protect IN is first derived from the
    // clip and stored in the job, where later updates find it.
    if (job.ProtectIn().Date().IsNull() && !ProtectInFromClip(job)) {
      // Without a start to count from the OUT cannot be placed; the backup keeps its OUT.
      LOG4CXX_WARN(BackupLog(), Id(job) << " Update Job : no protect IN timecode to place the DTC OUT");
      return Outcome::kUnchanged;
    }
    // An OUT earlier than the IN cannot be placed, so the backup is ended at once. The check must
    // precede the subtraction, whose negative result would be cast to unsigned.
    if (job.ProtectOut().Date() < job.ProtectIn().Date()) return Outcome::kStopNow;
    // The distance between the two dates is laid onto the media field IN: an OUT 500 fields after
    // the protect IN, with _OvxFldIn at 1000, gives 1500.
    limits._OvxFldOut = limits._OvxShortOut =
        static_cast<uint32_t>(job.ProtectOut().Date().DiffFields(job.ProtectIn().Date())) + limits._OvxFldIn;
  } else {
    if (v.fieldOut == -1) {
      LOG4CXX_WARN(BackupLog(), Id(job) << " Update Job couldn't process because OUT legacy TC was not set, nor OUT "
                                           "DTC + its type.");
      return Outcome::kUnchanged;
    }
    LOG4CXX_INFO(BackupLog(), Id(job) << " Update Job : New pJob->metaDataHandler.******Out().GetFieldCount() ["
                                      << v.fieldOut << "] (were [" << job.ShortOut().GetFieldCount() << " - "
                                      << job.ProtectOut().GetFieldCount() << "]");
    job.ShortOut().SetFieldCount(v.fieldOut);
    job.ProtectOut().SetFieldCount(v.fieldOut);
    // The stop-now count must be caught before the arithmetic below treats -2 as a position.
    if (job.ShortOut().GetFieldCount() == -2) return Outcome::kStopNow;
    if (job.ProtectIn().GetFieldCount() < 0 || job.ShortIn().GetFieldCount() < 0) {
      // The backup's IN was not given as a position: the OUT is placed the
      // way a position given at the start is, from the clip's first
      // timecode (a time of day before it lies on the next day).
      const VrkMXFInfoEx& info = limits.GetClipInfo();
      const VrkMXFClipInfo* clip = info.GetClipInfo();
      const auto mediaIn = static_cast<uint32_t>(info.m_nIn);
      // Time of day of the media IN. The sum is unsigned, yet a negative offset still works
      // because it wraps back: 2,000,000 with an offset of -200,000 gives 1,800,000.
      const uint32_t firstTc = mediaIn + static_cast<uint32_t>(clip != nullptr ? clip->m_nOffsetTc : 0);
      const auto count = static_cast<uint32_t>(v.fieldOut);
      const uint32_t day = TcGetFieldsPerDay(static_cast<VrkTbx::VideoSystem>(info.m_nVideoSystem));
      // With a media IN of 1000 and a first timecode of 1,800,000, a count of 1,800,500 becomes
      // field 1500. A count of 500 lies before the first timecode, so a day of 4,320,000 is added
      // and the result is 2,521,500.
      limits._OvxFldOut = limits._OvxShortOut = count + mediaIn - firstTc + (count < firstTc ? day : 0u);
      LOG4CXX_INFO(BackupLog(), Id(job) << " Update Job : New _OvxFldOut [" << limits._OvxFldOut << "]");
      FinishOutUpdate(job);
      return Outcome::kChanged;
    }
    // A short OUT below the short IN belongs to the next day, so a day is added to both OUT counts
    // to keep the subtraction below from going backwards.
    if (static_cast<uint32_t>(job.ShortOut().GetFieldCount()) < static_cast<uint32_t>(job.ShortIn().GetFieldCount())) {
      const int32_t day = static_cast<int32_t>(
          TcGetFieldsPerDay(static_cast<VrkTbx::VideoSystem>(limits.GetClipInfo().m_nVideoSystem)));
      job.ShortOut().SetFieldCount(job.ShortOut().GetFieldCount() + day);
      job.ProtectOut().SetFieldCount(job.ProtectOut().GetFieldCount() + day);
      LOG4CXX_INFO(BackupLog(), Id(job) << " Update Job : New pJob->metaDataHandler.ShortOut().GetFieldCount() ["
                                        << job.ShortOut().GetFieldCount() << "]");
    }
    // With _OvxFldIn at 1000, a protect IN of 4,319,000 and an OUT of 500 moved up by a day to
    // 4,320,500, the new limit is 2500.
    limits._OvxFldOut = limits._OvxShortOut = limits._OvxFldIn +
                                              static_cast<uint32_t>(job.ShortOut().GetFieldCount()) -
                                              static_cast<uint32_t>(job.ProtectIn().GetFieldCount());
  }
  LOG4CXX_INFO(BackupLog(), Id(job) << " Update Job : New _OvxFldOut [" << limits._OvxFldOut << "]");
  FinishOutUpdate(job);
  return Outcome::kChanged;
}

void AlignLimitsToFrames(QUORVANE_JOB& job) {
  CQvnMetadataHandler& limits = job.metaDataHandler;
  const int32_t vs = limits.GetClipInfo().m_nVideoSystem;
  if (vs < 0 || vs > 5) return;
  // A limit of 1501 becomes 1500 and an even one stays. The all-ones value is odd too and has to
  // be excepted, or it would turn into an ordinary number.
  for (uint32_t* out : {&limits._OvxShortOut, &limits._OvxFldOut})
    if (*out != 0xFFFFFFFFu && (*out & 1u) != 0) --*out;
}

void SetDestinationsOut(QUORVANE_JOB& job) {
  const CQvnMetadataHandler& limits = job.metaDataHandler;
  for (QUORVANE_DESTINATION& dest : job.Dests) {
    VrkMXFInfoEx info;
    // The change is made on a copy and handed back through SetClipInfo; a destination that has no
    // metadata to copy is passed over.
    if (!dest.CopyDestMetadata(info)) continue;
    info.m_ulMediaLimitOut = limits._OvxFldOut;
    info.m_nOut = static_cast<int32_t>(limits._OvxFldOut);
    if (VrkMXFClipInfo* clip = info.GetClipInfo()) clip->m_nShortOut = static_cast<int32_t>(limits._OvxShortOut);
    info.m_nFileGrowing = 1;  // the OUT is known
    dest.metadataHandler.SetClipInfo(info);
  }
}

void FinishOutUpdate(QUORVANE_JOB& job) {
  // The rounding comes first because the destinations take their OUT from the job's limits and
  // would otherwise keep an odd field.
  AlignLimitsToFrames(job);
  SetDestinationsOut(job);
}

}  // namespace QvnBackup
