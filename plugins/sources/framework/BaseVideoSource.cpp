/*
 * Holds the pool shared by video sources and the base's handling of time codes: relabelling one
 * for another video system, and storing the limits together with the derived out limit less one
 * frame.
 */
#include "plugins/sources/framework/BaseVideoSource.h"

#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/framework/SourcePool.h"
#include "toolbox/timecode/VideoSystemTable.h"

CGlobalVTPool& SourceVideoPool() {
  // Built on the first call; every caller gets this same pool.
  static CGlobalVTPool pool;
  return pool;
}

CBaseVideoSource::CBaseVideoSource() = default;

CBaseVideoSource::~CBaseVideoSource() = default;

void CBaseVideoSource::RetagTimeCode(CTimeCode& out, const CTimeCode& tc, VrkTbx::VideoSystem vs) {
  out = tc;
  // Otherwise out stays a plain copy of tc.
  if (out.IsValid() && out.HasVideoSystem()) out.SetVideoSystem(vs);
}

void CBaseVideoSource::SetLimits(const CTimeCode* in, const CTimeCode* out) {
  m_limitIn = in != nullptr ? *in : CTimeCode();
  m_limitOut = out != nullptr ? *out : CTimeCode();
  if (m_limitIn.IsValid()) {
    m_limitIn.EnableHundredths(false);
    m_limitIn.SetSecondField(false);
  }
  if (m_limitOut.IsValid()) {
    // The subtraction counts in fields, so one frame is the number of fields per frame in the out
    // limit's own video system.
    m_limitOutMinusFrame = m_limitOut - TcGetFieldsPerFrame(m_limitOut.GetVideoSystem());
  }
  if (SourceLogger()->isInfoEnabled()) {
    char a[CTimeCode::kTextSize];
    char b[CTimeCode::kTextSize];
    LOG4CXX_INFO(SourceLogger(), "INFO\t CBaseVideoSource::SetLimits - " << m_limitIn.Format(a, 2) << " "
                                                                          << m_limitOut.Format(b, 2));
  }
}
