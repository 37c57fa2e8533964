/*
 * Joins the navigator to the reordering buffered decoder: the base class drives the reading, and
 * the overrides here add the play limits, the clip's range and the copying of each decoded picture
 * into the caller's targets. The range and format queries hold the navigator's lock while they use
 * it.
 */
#include "plugins/sources/vsrc_xdcamhd/XDCamHDSource.h"

#include "plugins/sources/framework/SourceOptions.h"

CHDXDCamBufferizedDecoder::CHDXDCamBufferizedDecoder(std::string creationText)
    : IReorderBufferizedDecoder(&m_navigator, &m_param), m_navigator(""), m_text(std::move(creationText)) {}

// Closes while m_navigator and m_param still exist: the base has pointers to both, and members are
// destroyed before the base.
CHDXDCamBufferizedDecoder::~CHDXDCamBufferizedDecoder() { Close(); }

// Keeps the result inside the play limits, which are checked only when the caller asks for the
// time code reached. With limits at frames 5 and 20, a fetch that lands on frame 1 is sent to 5,
// and one that lands on 20 or later to 20.
int CHDXDCamBufferizedDecoder::FetchTC(const CTimeCode* wanted, CTimeCode* reached) {
  CTimeCode fetched;
  const int r = IReorderBufferizedDecoder::FetchTC(wanted, &fetched);
  if (r != 0) return r;
  if (reached != nullptr) *reached = fetched;
  if (reached != nullptr && m_limitIn.IsValid() && fetched < m_limitIn) return GotoTC(&m_limitIn, reached);
  if (reached != nullptr && m_limitOut.IsValid() && fetched >= m_limitOut) return GotoTC(&m_limitOut, reached);
  return 0;
}

int CHDXDCamBufferizedDecoder::GetTcIn(CTimeCode* in, CTimeCode* out, bool*) {
  if (!IsOpen()) return -1;
  m_navigator.Lock();
  // Marks the range as unread before it is asked for, so that the end of a growing clip is not
  // taken from an earlier query.
  if (m_refreshLimits) m_navigator.m_limitsKnown = false;
  uint32_t first = 0, end = 0;
  const int r = m_navigator.GetRange(first, end);
  if (r == 0) {
    if (in != nullptr) *in = CTimeCode(first, m_navigator.m_videoSystem);
    if (out != nullptr) *out = CTimeCode(end, m_navigator.m_videoSystem);
  }
  m_navigator.Unlock();
  if (in != nullptr) *in = ConvertTimeCodeForward(m_helper, *in, false);
  if (out != nullptr) *out = ConvertTimeCodeForward(m_helper, *out, false);
  return r;
}

int CHDXDCamBufferizedDecoder::GetFormatValue() {
  m_navigator.Lock();
  const int v = m_navigator.GetFirstFieldIndex();
  m_navigator.Unlock();
  return v;
}

// Copies the picture of the navigator's last read, so it has to run before another read replaces
// m_frame. Without a picture the targets are left untouched.
void CHDXDCamBufferizedDecoder::DecodeFrame(CVideoTarget* first, CVideoTarget* second, int token) {
  if (!m_navigator.HasPicture() || first == nullptr) return;
  CYUVFrame* picture = m_navigator.m_frame.GetFrame();
  if (picture == nullptr) return;
  const bool twoFields = m_navigator.HasTwoFields() != 0;
  // Coded pictures carry lines below the active picture (1088 for 1080, 736 for 720).
  int lines = 0;
  // A negative count is the number of lines to drop: 720 - 736 = -16, or 1080 - 1088 = -8 for two
  // fields of 540. Zero keeps the full height.
  if (!twoFields && picture->height > 720) lines = 720 - static_cast<int>(picture->height);
  if (twoFields && picture->height > 1080) lines = 1080 - static_cast<int>(picture->height);
  m_helper.ConvertFrame(&m_navigator.m_frame, m_skipField, first, m_skipField ? nullptr : second, m_helper.ownOptions,
                        twoFields && !m_skipField, token, lines, 0);
}
