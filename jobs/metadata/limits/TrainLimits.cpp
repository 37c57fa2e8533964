// Limits of a clip the server is still recording, from the server's
// conversions between timecodes and fields of the train.
#include <log4cxx/logger.h>

#include <chrono>

#include "ftp/ovx/OvxFtpClientEx.h"
#include "jobs/metadata/QvnMetadataHandler.h"
#include "jobs/metadata/limits/LimitPoints.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

using qvn::limits::SetJobCode;
using qvn::limits::StorePoint;
using VrkTbx::Log::CoreLog;

constexpr uint16_t kRpcTarget = 5000;
// Each conversion starts from this value, and a call that returns 0 but leaves it in place counts
// as not found, so both the return code and the field are tested.
constexpr uint32_t kNotFound = 0xFFFFFFFFu;
constexpr uint8_t kLtcTable = 1;
constexpr uint8_t kUserTable = 0;

// Total field counts of 2 and 3 are markers held in a date, not points in time. They must be
// recognised before a date goes into DiffFields or a conversion call.
bool IsBackupNow(const TcDate& d) { return !d.IsNull() && d.GetTotalFields() == 2; }
bool IsInfinite(const TcDate& d) { return !d.IsNull() && d.GetTotalFields() == 3; }

}  // namespace

// Sets the four limits from dated boundaries. The protect IN is anchored to a field of the train,
// and the other points are placed by their distance in fields from that anchor. m_nOut must still
// hold the train head when this runs.
void CQvnMetadataHandler::SetupTrainLimitsDTC(QUORVANE_JOB* job, IQvnOvxFtpClient* client) {
  const VrkTbx::VideoSystem vs = VrkTbx::ClampVideoSystem(m_clipInfo.m_nVideoSystem);
  const uint32_t fps = static_cast<uint32_t>(TcGetFieldsPerSecond(vs));
  const uint8_t table = job->GetTimecodesType() == 1 ? kUserTable : kLtcTable;
  const char camera = job->camera;
  const uint32_t head = static_cast<uint32_t>(m_clipInfo.m_nOut);
  uint32_t base = 0;

  if (IsBackupNow(job->ProtectIn().Date())) {
    // Both INs start 1200 fields behind the head, so a head of 10000 gives 8800. A short IN in the
    // job plays no part on this path.
    _OvxFldIn = _OvxShortIn = head - 1200;
    // A real OUT is later measured as a distance from the protect IN, which still holds the
    // marker. The chosen field is therefore converted to a date and stored in the job first. An
    // infinite OUT needs no such date.
    if (!IsInfinite(job->ProtectOut().Date())) {
      uint32_t tod = 0;
      TcDate date;
      const int16_t r = client->RpcField2Tc(table, camera, static_cast<int32_t>(_OvxShortIn), tod, date, kRpcTarget);
      char text[TcDate::kTextLength + 1];
      date.ToString(text, sizeof text);
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " RpcField2Tc returned [" << r
                                 << "] and computed pJob->metaDataHandler.ProtectIn().GetTimecode() = [" << text
                                 << "]");
      job->ProtectIn().SetDate(date);
    }
    base = _OvxFldIn;
  } else {
    bool found = false;
    for (int attempt = 0; attempt < 5 && !found; ++attempt) {
      // The wait comes before each retry and not after a failure, so five attempts cost at most
      // four seconds of waiting.
      if (attempt > 0) WaitFor(std::chrono::milliseconds(1000));
      uint32_t field = kNotFound;
      const int16_t r = client->RpcTc2Field(table, camera, job->ProtectIn().Date(), field, kRpcTarget);
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " RpcTc2Field(" << int(table) << ", " << camera << ") returned ["
                                 << r << "] at loop #[" << attempt << "] and computed ulIn = [" << field
                                 << "] when train head was [" << head << "]");
      if (r == 0 && field != kNotFound) {
        base = field;
        found = true;
      }
    }
    if (!found) {
      // Leaving here keeps all four limits and m_nGrowing as they were before the call.
      SetJobCode(job, XStatus_ClipInformationError);
      return;
    }
    _OvxFldIn = _OvxShortIn = base;
    if (!job->ShortIn().Date().IsNull()) {
      // The cast keeps a negative distance correct, because unsigned addition wraps: a short IN
      // 100 fields before the protect IN gives base - 100.
      _OvxShortIn = base + static_cast<uint32_t>(job->ShortIn().Date().DiffFields(job->ProtectIn().Date()));
    }
  }

  if (IsInfinite(job->ProtectOut().Date())) {
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]"
                               << " pJob->ProtectOUT().GetTimecode() = Backup Infinite ---> using DefaultBackupDurationMinutes ["
                               << job->DefaultBackupDurationMinutes << "]");
    // With 50 fields per second and a default of 10 minutes, the OUT lies 50 * 10 * 60 = 30000
    // fields after the short IN. Both OUTs are equal, and a short OUT in the job is not looked at.
    _OvxFldOut = _OvxShortOut = _OvxShortIn + fps * static_cast<uint32_t>(job->DefaultBackupDurationMinutes) * 60u;
    m_nGrowing = 2;
  } else {
    const TcDate& in = job->ProtectIn().Date();
    _OvxFldOut = _OvxShortOut = base + static_cast<uint32_t>(job->ProtectOut().Date().DiffFields(in));
    if (!job->ShortOut().Date().IsNull()) {
      _OvxShortOut = base + static_cast<uint32_t>(job->ShortOut().Date().DiffFields(in));
    }
    m_nGrowing = 1;
  }
}

// Finds the distance between field numbers and times of day from the head, whose field and time
// are both known, and places the short IN with it. With the head at field 10000 and time 3000, a
// short IN at time 2000 has offset 7000 and becomes field 9000.
int32_t CQvnMetadataHandler::OffsetTCFromFieldOut(QUORVANE_JOB* job, const TcDate& head) {
  const uint32_t fieldsPerDay = TcGetFieldsPerDay(VrkTbx::ClampVideoSystem(m_clipInfo.m_nVideoSystem));
  const uint32_t headTod = head.GetFieldOfDay();
  const uint32_t s = static_cast<uint32_t>(job->ShortIn().GetFieldCount());
  uint32_t offset = static_cast<uint32_t>(m_clipInfo.m_nOut) - headTod;
  // Example with 4320000 fields per day, the head at field 10000 and time 3000, and a short IN at
  // 4319000: the offset is 7000 - 4320000 = -4313000 and the short IN becomes field 6000. That is
  // 4000 fields before the head, 1000 up to midnight and 3000 after it. An equal time also counts
  // as the day before.
  if (s >= headTod) offset -= fieldsPerDay;  // the short IN was recorded the day before
  _OvxShortIn = s + offset;
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " ShortIn: " << _OvxShortIn << " - TCIn: " << s
                             << " - Offset: " << static_cast<int32_t>(offset));
  return static_cast<int32_t>(offset);
}

// Sets the limits from times of day, which carry no date, so each step must decide on which side
// of midnight a point lies. The short IN comes first, the short OUT is counted from it, and the
// protect points are placed around those two.
void CQvnMetadataHandler::SetupTrainLimitsLegacy(QUORVANE_JOB* job, uint32_t fieldsPerDay, IQvnOvxFtpClient* client) {
  const VrkTbx::VideoSystem vs = VrkTbx::ClampVideoSystem(m_clipInfo.m_nVideoSystem);
  const uint32_t fps = static_cast<uint32_t>(TcGetFieldsPerSecond(vs));
  const char camera = job->camera;
  const uint32_t head = static_cast<uint32_t>(m_clipInfo.m_nOut);
  const uint32_t first = static_cast<uint32_t>(m_clipInfo.m_nIn);
  const int32_t shortInCount = job->ShortIn().GetFieldCount();
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " ShortIn TC = [ " << shortInCount << " ] ShortOut TC = [ "
                             << job->ShortOut().GetFieldCount() << " ] m_ulFldOut = " << head << " = 0x" << std::hex
                             << head << std::dec);

  uint32_t s = static_cast<uint32_t>(shortInCount);
  if (shortInCount == -1 || shortInCount == -2) {
    const uint32_t t10 = CTimeCode(0, 0, 10, 0, false, vs).GetFieldCount();
    // Takes the point ten seconds behind the head, or the first field when the train is shorter
    // than that. At 50 fields per second and first field 1000, a head of 5000 gives 4500 and a
    // head of 1400 gives 1000. Comparing with an addition keeps head - t10 from wrapping below
    // zero.
    _OvxShortIn = first + t10 < head ? head - t10 : first;
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]"
                               << " pJob->metaDataHandler.ShortIn().GetFieldCount() == -1 (train in not defined) or == "
                                  "-2 (start from now) ==> _OvxShortIn = ["
                               << _OvxShortIn << "]");
    // An OUT given as a time of day is counted from the short IN's own.
    uint32_t tod = 0;
    TcDate date;
    if (client->RpcField2Tc(kLtcTable, camera, static_cast<int32_t>(_OvxShortIn), tod, date, kRpcTarget) == 0) {
      s = tod;
    }
  } else {
    uint32_t field = kNotFound;
    int16_t r = client->RpcTc2Field(kLtcTable, camera, shortInCount, field, kRpcTarget);
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " RpcTc2Field(1, " << camera << ", " << shortInCount
                               << ", ...) returned [" << r << "]");
    if (r != 0) SetJobCode(job, XStatus_ClipInformationError);
    // Only an answered call without a field is repeated; a failing return code ends the loop at
    // once. The field found here only shows that the timecode is on the train, since the short IN
    // itself is computed from the head below.
    for (int n = 0; n < 5 && r == 0 && field == kNotFound; ++n) {
      WaitFor(std::chrono::milliseconds(1000));
      r = client->RpcTc2Field(kLtcTable, camera, shortInCount, field, kRpcTarget);
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " RpcTc2Field returned [" << r << "] at loop #[" << n
                                 << "] : tc = [" << field << "].");
    }
    if (field == kNotFound) SetJobCode(job, XStatus_ClipInformationError);

    // Checks the computed short IN by converting it back to a time of day. A timecode jump between
    // it and the head makes the two differ, and the whole computation is then repeated, up to five
    // times.
    for (int attempt = 5; attempt > 0; --attempt) {
      uint32_t headTod = 0;
      TcDate headDate;
      r = client->RpcField2Tc(kLtcTable, camera, static_cast<int32_t>(head), headTod, headDate, kRpcTarget);
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " RpcField2Tc returned [" << r << "]");
      const int32_t offset = OffsetTCFromFieldOut(job, headDate);
      uint32_t tod = 0;
      TcDate date;
      client->RpcField2Tc(kLtcTable, camera, static_cast<int32_t>(_OvxShortIn), tod, date, kRpcTarget);
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " RpcField2Tc(" << _OvxShortIn << ") ->tc: " << tod);
      if (tod == s) {
        // The stored offset runs the other way, from field to time: with offset 7000, field 9000
        // plus -7000 gives time 2000 again.
        if (VrkMXFClipInfo* clip = m_clipInfo.GetClipInfo()) clip->m_nOffsetTc = -offset;
        break;
      }
      LOG4CXX_WARN(CoreLog(), "[" << m_jobId << "]" << " WARNING : initial TC IN [" << s
                                 << "] doesn't match with computed TC IN [" << tod
                                 << "]. Timecode jump or backup in the future ?");
      // After the last mismatch the most recently computed short IN is kept and the clip's offset
      // stays unchanged.
      if (attempt == 1) break;
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " Wait for 1 second... (" << attempt - 1 << " attempts left)");
      WaitFor(std::chrono::milliseconds(1000));
    }
  }

  const int32_t shortOutCount = job->ShortOut().GetFieldCount();
  if (shortOutCount == -1 || shortOutCount == -3) {
    _OvxShortOut = _OvxShortIn + fps * static_cast<uint32_t>(job->DefaultBackupDurationMinutes) * 60u;
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " Computed _OvxShortOut [" << _OvxShortOut << "] as _OvxShortIn ["
                               << _OvxShortIn << "] + default backup duration ["
                               << job->DefaultBackupDurationMinutes * 60 << "] * framerate");
    m_nGrowing = 2;
  } else {
    const uint32_t e = static_cast<uint32_t>(shortOutCount);
    // An OUT not later than the IN belongs to the next day. With 4320000 fields per day, an IN at
    // 4319000 and an OUT at 1000 lie 1000 + 1000 = 2000 fields apart; equal times give a whole
    // day.
    const bool sameDay = e > s;
    _OvxShortOut = sameDay ? _OvxShortIn + e - s : _OvxShortIn + fieldsPerDay - s + e;
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " Computed _OvxShortOut [" << _OvxShortOut << "] as _OvxShortIn ["
                               << _OvxShortIn << "] + (pJob->ShortOut() [" << e << "])"
                               << (sameDay ? " - in and out within the same day"
                                           : " - in before midnight, out after midnight"));
    m_nGrowing = 1;
  }
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " Starting Backup [_OvxShortIn ; _OvxShortOut] : [" << _OvxShortIn
                             << " ; " << _OvxShortOut << "]");

  const int32_t pi = job->ProtectIn().GetFieldCount();
  _OvxFldIn = _OvxShortIn;
  // An undefined protect IN, or one equal to the short IN, leaves the field IN on the short IN.
  if (shortInCount != -1 && pi != -1 && pi != shortInCount) {
    const uint32_t si = static_cast<uint32_t>(shortInCount), p = static_cast<uint32_t>(pi);
    _OvxFldIn += p - si;
    // Example: short IN at 1000, protect IN at 4319500 and 4320000 fields per day give 4318500 -
    // 4320000 = -1500, so the field IN lies 1500 fields earlier.
    if (si < p) _OvxFldIn -= fieldsPerDay;  // the protect in lies on the day before
  }
  const int32_t po = job->ProtectOut().GetFieldCount();
  _OvxFldOut = _OvxShortOut;
  if (shortOutCount != -1 && po != -1 && po != shortOutCount) {
    const uint32_t so = static_cast<uint32_t>(shortOutCount), p = static_cast<uint32_t>(po);
    _OvxFldOut += p - so;
    if (p < so) _OvxFldOut += fieldsPerDay;  // the protect out lies on the next day
  }
}

// Writes the computed limits into the clip information, so one of the setup methods must have
// filled them first. The server is asked for the short IN in both timecode tables. Without a clip
// record there is nothing to update and the result is true.
bool CQvnMetadataHandler::UpdateTrainClipInfo(QUORVANE_JOB* job, IQvnOvxFtpClient* client) {
  VrkMXFClipInfo* clip = m_clipInfo.GetClipInfo();
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " [train] : updating m_mxfInfo... (Primary_TC="
                             << (clip != nullptr ? int(clip->m_byPrimaryTc) : -1)
                             << ", pJob->destTCMode = " << job->destTCMode << ")");
  if (clip == nullptr) return true;
  if (client == nullptr || !client->ConnectRPC(1)) return false;
  // Distance from the field IN to the short IN. The server is asked about the short IN, and the
  // dates are then moved back by this much.
  const int32_t back = static_cast<int32_t>(_OvxShortIn - _OvxFldIn);

  uint32_t ltc = 0;
  TcDate ltcDate;
  const int16_t r = client->RpcField2Tc(kLtcTable, clip->m_cCamera, static_cast<int32_t>(_OvxShortIn), ltc, ltcDate,
                                        kRpcTarget);
  if (r != 0) {
    LOG4CXX_ERROR(CoreLog(), "[" << m_jobId << "]" << " [train] failed to get ShortIN : iRet [" << r << "]");
    SetJobCode(job, XStatus_ClipIdentifiersError);
    return false;
  }
  // The clip is first changed here, after the conversion succeeded, so a failed one leaves it as
  // it was.
  m_clipInfo.m_nIn = static_cast<int32_t>(_OvxFldIn);
  clip->m_nShortIn = static_cast<int32_t>(_OvxShortIn);
  ltcDate.SubtractFields(back);
  // Despite its name this point gets the date of the field IN, the first field of the range.
  StorePoint(clip->m_ShortInLtc, ltcDate);
  StorePoint(clip->m_ShortInLtcOriginal, ltcDate);
  const bool userPrimary = job->destTCMode == 3 || (job->destTCMode == 1 && clip->m_byPrimaryTc == 1);
  // The offset turns a field into its time of day: time 2000 at field 9000 gives -7000.
  if (!userPrimary) clip->m_nOffsetTc = static_cast<int32_t>(ltc - _OvxShortIn);
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " [train] : RpcField2Tc(TOD,m_OvxShortIn = " << _OvxShortIn
                             << " ) ---> tc = " << ltc << " ---> OffsetTC = " << clip->m_nOffsetTc);

  uint32_t user = 0;
  TcDate userDate;
  client->RpcField2Tc(kUserTable, clip->m_cCamera, static_cast<int32_t>(_OvxShortIn), user, userDate, kRpcTarget);
  if (userPrimary) clip->m_nOffsetTc = static_cast<int32_t>(user - _OvxShortIn);
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " [train] : RpcField2Tc(USR,m_OvxShortIn = " << _OvxShortIn
                             << " ---> OffsetTC = " << clip->m_nOffsetTc);
  userDate.SubtractFields(back);
  StorePoint(clip->m_ShortInUserTc, userDate);
  StorePoint(clip->m_ShortInUserTcOriginal, userDate);

  // Until this line m_nOut was the train head, which the setup methods read. They cannot be run
  // again on this clip information afterwards and give the same result.
  m_clipInfo.m_nOut = static_cast<int32_t>(_OvxFldOut);
  clip->m_nShortOut = static_cast<int32_t>(_OvxShortOut);
  clip->m_nShortRef = 0;
  return true;
}
