/*
 * Adapts the framework's video input, which does the decoding, to the navigator calls. Open
 * creates the input, asks it for raw pictures and has RefreshInOutSys work out the limits in
 * fields. Read is where a sample becomes the frame target and where m_current and m_back move on
 * to it; GetPrevFrame and GetFrameAt get there through Reach, which seeks with Goto and then reads
 * forward. Helpers report trouble by raising exceptions, and the public calls that use the input
 * turn these into result codes.
 */
#include "plugins/sources/vsrc_h264/VideoH264NavigatorZOK.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "plugins/sources/framework/SourceLog.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "vrkdatareader/targets/VideoTargetSample.h"
#include "zok/core/media/check.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/video_info.h"
#include "zok/core/params/generic_parameters.h"
#include "zokservices/factory/FactoryExports.h"

CVideoH264NavigatorZOK::CVideoH264NavigatorZOK(std::string creationText) : IVideoNavigator(std::move(creationText)) {
  m_frame.timeCode = CTimeCode();
}

CVideoH264NavigatorZOK::~CVideoH264NavigatorZOK() { Close(); }

void CVideoH264NavigatorZOK::CheckSource() const { zok::CheckNotNull("CVideoH264NavigatorZOK source ", m_source); }

// Follows the chain from the source to its first video stream and raises at the first missing
// link, so callers get a usable pointer or an exception.
std::shared_ptr<const zok::IVideoParameters> CVideoH264NavigatorZOK::FirstVideoParameters() const {
  zok::CheckNotNull("No source", m_source);
  const std::shared_ptr<zok::IInfoContainer> container = m_source->GetDefaultOutput();
  zok::CheckNotNull("No infoContainer from source", container);
  const auto videos = container->GetVideoInfoList();
  // The null pointer is passed on purpose to raise the framework's error, since front() on an
  // empty list would be undefined.
  if (videos.empty()) zok::CheckNotNull("empty video info list", std::shared_ptr<const zok::IVideoInfo>());
  zok::CheckNotNull("empty video info", videos.front());
  const auto parameters = videos.front()->GetParameters();
  zok::CheckNotNull("empty video info", parameters);
  return parameters;
}

// The result is counted in m_videoSystem, which therefore has to be settled before any stamp is
// converted.
CTimeCode CVideoH264NavigatorZOK::ToTimeCode(int64_t stamp, const zok::TimeScale& scale) const {
  return zok::TimeCodeFromTimeStamp(stamp, scale.numerator, scale.denominator, m_videoSystem, 1);
}

int CVideoH264NavigatorZOK::Open(const char* path, int fileType) {
  Close();
  try {
    auto parameters = zok::CreateGenericParameters();
    m_source = zok::CreateVideoInput(path != nullptr ? path : "", fileType, m_text, parameters);
    zok::CheckNotNull("h264 video source could not be opened", m_source);
    const std::shared_ptr<zok::IInfoContainer> defaults = m_source->GetDefaultOutput();
    zok::CheckNotNull("No infoContainer from source", defaults);
    const auto videos = defaults->GetVideoInfoList();
    if (videos.empty()) zok::CheckNotNull("empty video info list", std::shared_ptr<const zok::IVideoInfo>());
    zok::CheckNotNull("empty video info", videos.front());
    zok::CheckNotNull("empty video info", videos.front()->GetParameters());
    // This source reads H.264 alone; other codecs have their own sources.
    zok::CheckEqual(static_cast<int>(videos.front()->GetParameters()->GetVideoCodecFamily()), "not H.264 video",
                    static_cast<int>(zok::VCodecFamily_H264));
    // The request copies the stream's own description into raw parameters, so the output keeps the
    // properties of the source while asking for uncompressed pictures.
    auto raw = std::make_shared<zok::RawVideoParameters>();
    raw->DeepCopyFrom(videos.front()->GetParameters());
    auto request = zok::CreateInfoContainer();
    request->AddInfo(zok::CreateVideoInfo(raw, videos.front()->GetChannelInfo()));
    m_source->DefineOutput(request);
    // RefreshInOutSys catches its own exceptions, so its failure arrives as false and the source
    // has to be dropped here rather than in the handler below.
    if (!RefreshInOutSys()) {
      m_source.reset();
      return 0;
    }
    LOG4CXX_INFO(SourceLogger(), "H.264 media '" << LoggedMedia(path) << "' opened through the video input, fields "
                                                << m_first << " to " << m_end << ", video system " << m_videoSystem);
    return 1;
  } catch (const std::exception& e) {
    LOG4CXX_INFO(SourceLogger(), "*** CVideoH264NavigatorZOK : unexpected : IsOpen failed." << e.what());
    m_source.reset();
    return 0;
  }
}

// With no source, CheckSource raises and the handler answers 0, so asking a closed navigator is
// allowed but leaves a line in the log.
int CVideoH264NavigatorZOK::IsOpen() {
  try {
    CheckSource();
    return m_source->IsOpen() ? 1 : 0;
  } catch (const std::exception& e) {
    LOG4CXX_INFO(SourceLogger(), "*** CVideoH264NavigatorZOK : unexpected : IsOpen failed." << e.what());
    return 0;
  }
}

void CVideoH264NavigatorZOK::Close() {
  try {
    m_sample.reset();
    m_source.reset();
    m_limitsKnown = false;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(SourceLogger(), "*** CVideoH264NavigatorZOK : unexpected error : close failed." << e.what());
  }
}

int CVideoH264NavigatorZOK::Read(bool forward, CTimeCode* tc, int* token) {
  const std::shared_ptr<const zok::ISampleContainer> container =
      forward ? m_source->GetNextSample() : m_source->GetPrevSample();
  // The end is reported before any member changes: m_current, m_back and the frame target still
  // describe the last picture read.
  if (!container) return kEnd;
  const auto videos = container->GetVideoSampleList(nullptr, nullptr);
  zok::CheckGreater(videos.size(), "getnext failed", size_t(0));
  const std::shared_ptr<const zok::IVideoSample>& sample = videos.front();
  zok::CheckNotNull("empty video sample", sample);
  if (!zok::VideoSampleToTarget(*sample, m_frame)) zok::CheckTrue(false, "video sample to target failed");
  // The sample is kept only once its conversion has succeeded; HasPicture relies on this pointer.
  m_sample = sample;
  const zok::TimeLimits& limits = sample->GetTimeLimits();
  m_current = ToTimeCode(limits.start, limits.timeScale);
  m_back = m_current.GetFieldCount();
  m_frame.timeCode = m_current;
  if (CVideoFrameInfos* infos = m_frame.GetInfos()) infos->time = TcToSeconds(m_current);
  if (tc != nullptr) *tc = m_current;
  if (token != nullptr) *token = 1;
  return 0;
}

int CVideoH264NavigatorZOK::GetNextFrame(CTimeCode* tc, int* token) {
  try {
    CheckSource();
    return Read(true, tc, token);
  } catch (const zok::SourceReadError& e) {
    LOG4CXX_ERROR(SourceLogger(), "*** CVideoH264NavigatorZOK : the file could not be read, GetNextFrame " << e.what());
    return kVrkReadFailed;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(SourceLogger(), "*** CVideoH264NavigatorZOK : unexpected error, GetNextFrame" << e.what());
    return -1;
  }
}

// The input steps back by compressed sample, which only an intra picture
// survives: the picture before is reached from its entry point instead.
int CVideoH264NavigatorZOK::GetPrevFrame(CTimeCode* tc, int* token) {
  try {
    CheckSource();
    const uint32_t step = static_cast<uint32_t>(TcGetFieldsPerFrame(m_videoSystem));
    // This also keeps the unsigned subtraction below from wrapping. With m_first 0 and two fields
    // per frame, a position of 50 leads to field 48, and a position of 0 gives kEnd.
    if (m_back < m_first + step) return kEnd;
    const int r = Reach(CTimeCode(m_back - step, m_videoSystem), token);
    // The caller gets the timecode of the picture actually decoded, which Read left in m_current,
    // and not the one computed for the search.
    if (r == 0 && tc != nullptr) *tc = m_current;
    return r;
  } catch (const zok::SourceReadError& e) {
    LOG4CXX_ERROR(SourceLogger(), "*** CVideoH264NavigatorZOK : the file could not be read, GetPrevFrame " << e.what());
    return kVrkReadFailed;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(SourceLogger(), "*** ASRC_DV : unexpected error, GetPrevFrame" << e.what());
    return -1;
  }
}

int CVideoH264NavigatorZOK::Reach(const CTimeCode& tc, int* token) {
  const int r = Goto(tc, nullptr);
  if (r != 0) return r;
  // The input lands on the entry point before the time: decode on to it.
  for (uint32_t read = 0;; ++read) {
    const int got = Read(true, nullptr, token);
    if (got != 0) return got;
    // Stops at the first picture whose span reaches beyond tc. With two fields per frame and tc at
    // field 51, the picture at 48 ends at 50 and is passed over, and the one at 50 ends at 52 and
    // is kept.
    if (m_current.GetFieldCount() + TcGetFieldsPerFrame(m_videoSystem) > tc.GetFieldCount()) return 0;
    // Guards against stamps that never reach tc. The bound is in fields while the loop counts
    // pictures, so with two fields per frame it leaves ample room for a full run through the
    // media.
    if (read > m_end - m_first) return kEnd;
  }
}

int CVideoH264NavigatorZOK::GetFrameAt(CTimeCode tc, int* token) {
  try {
    CheckSource();
    // m_end is exclusive: with limits of 0 to 200, field 199 is still read and 200 gives kEnd.
    // While the limits are unknown the test is skipped.
    if (m_limitsKnown && tc.IsValid() && tc.GetFieldCount() >= m_end) return kEnd;
    return Reach(tc, token);
  } catch (const zok::SourceReadError& e) {
    LOG4CXX_ERROR(SourceLogger(), "*** CVideoH264NavigatorZOK : the file could not be read, GetFrameAt " << e.what());
    return kVrkReadFailed;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(SourceLogger(), "*** ASRC_DV : unexpected error, GetFrameAt" << e.what());
    return -1;
  }
}

int CVideoH264NavigatorZOK::Goto(CTimeCode tc, CTimeCode* reached) {
  try {
    CheckSource();
    // The position reached is expressed in the system tc carries, or in that of the media when tc
    // names none.
    const VrkTbx::VideoSystem system = tc.GetVideoSystem() != VrkTbx::VS_NONE ? tc.GetVideoSystem() : m_videoSystem;
    // The input seeks in its own time base: the timecode's time (hundredths
    // included) in units of it, kept inside the media.
    const zok::TimeLimits limits = m_source->GetTimeLimits();
    const zok::TimeScale scale = limits.timeScale;
    const double seconds = TcToSeconds(tc);
    // A unit lasts numerator / denominator seconds, so 2 s at 1/25 is unit 50. The small addition
    // keeps a product such as 49.9999999999 from being floored to 49.
    int64_t units = static_cast<int64_t>(std::floor(seconds * scale.denominator / scale.numerator + 1e-6));
    // The last valid unit is one before the end: start 0 and duration 200 allow 0 to 199. The
    // inner max covers an empty duration, where the upper bound would fall below the lower one,
    // which std::clamp does not allow.
    units = std::clamp<int64_t>(units, limits.start, std::max<int64_t>(limits.start, limits.start + limits.duration - 1));
    const zok::MediaTime got = m_source->GotoTime(zok::MediaTime(units, scale));
    const CTimeCode at =
        zok::TimeCodeFromTimeStamp(got.time, got.timeScale.numerator, got.timeScale.denominator, system, 1);
    // Taken from where the input landed, not from tc: if a seek to field 50 lands on 40,
    // GetPrevFrame steps back from 40.
    m_back = at.GetFieldCount();
    if (reached != nullptr) *reached = at;
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(SourceLogger(), "*** ASRC_DV : unexpected error, Goto" << e.what());
    return -1;
  }
}

int CVideoH264NavigatorZOK::GotoFirstTc(CTimeCode* tc) {
  try {
    CheckSource();
    m_source->GotoStart();
    // Nothing lies before this position, so GetPrevFrame then returns kEnd.
    m_back = m_first;
    if (tc != nullptr) {
      const zok::TimeLimits limits = m_source->GetTimeLimits();
      *tc = ToTimeCode(limits.start, limits.timeScale);
    }
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(SourceLogger(), "*** ASRC_DV : unexpected error, GotoFirstTc" << e.what());
    return -1;
  }
}

int CVideoH264NavigatorZOK::GotoLastTc(CTimeCode* tc) {
  try {
    CheckSource();
    m_source->GotoEnd();
    // From the exclusive end one step back is the last picture: with m_end 200 and two fields per
    // frame, GetPrevFrame looks for field 198.
    m_back = m_end;
    if (tc != nullptr) {
      const zok::TimeLimits limits = m_source->GetTimeLimits();
      *tc = ToTimeCode(limits.start + limits.duration, limits.timeScale);
    }
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(SourceLogger(), "*** ASRC_DV : unexpected error, GotoLastTc" << e.what());
    return -1;
  }
}

// Works out the video system first, because both limits are converted with it. On failure
// m_limitsKnown is cleared, so GetFrameAt no longer compares against m_end.
bool CVideoH264NavigatorZOK::RefreshInOutSys() {
  try {
    CheckSource();
    m_videoSystem = VrkTbx::ClampVideoSystem(FirstVideoParameters()->GetVideoSystem());
    if (m_videoSystem == VrkTbx::VS_NONE) m_videoSystem = VrkTbx::VS_PAL;
    const zok::TimeLimits limits = m_source->GetTimeLimits();
    // Positions are fields of the video system, whatever the media's time base.
    m_first = ToTimeCode(limits.start, limits.timeScale).GetFieldCount();
    m_end = ToTimeCode(limits.start + limits.duration, limits.timeScale).GetFieldCount();
    m_limitsKnown = true;
    return true;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(SourceLogger(), "*** ASRC_DV : unexpected error, RefreshInOutSys" << e.what());
    m_limitsKnown = false;
    return false;
  }
}

// Asks the source each time instead of keeping a flag. A closed or unreadable source counts as
// progressive, without a log entry.
int CVideoH264NavigatorZOK::HasTwoFields() {
  try {
    return FirstVideoParameters()->GetScanMode() == zok::scan_mode_Interlaced ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}
