/*
 * Open tries two navigators in turn and leaves m_pNavigator on the one last tried. GetTcIn reads
 * its range through that pointer, and DecodeFrame takes its picture from the same choice through
 * SelectedFrame. Both therefore depend on Open having run first.
 */
#include "plugins/sources/vsrc_h264/H264BufferizedDecoder.h"

#include "plugins/sources/framework/SourceLog.h"

CH264BufferizedDecoder::CH264BufferizedDecoder(std::string creationText)
    : IReorderBufferizedDecoder(nullptr, &m_param), m_navigator(""), m_zokNavigator(""), m_text(std::move(creationText)) {}

CH264BufferizedDecoder::~CH264BufferizedDecoder() {
  // Close runs in the body, while the navigator members that m_pNavigator may point to still
  // exist.
  Close();
  m_pNavigator = nullptr;
}

bool CH264BufferizedDecoder::Open(const char* path, const char* options) {
  LOG4CXX_INFO(SourceLogger(), "Opening media '" << LoggedMedia(path) << "' with args='" << (options ? options : "")
                                                  << "'");
  m_pNavigator = &m_navigator;
  if (IReorderBufferizedDecoder::Open(path, options)) return true;
  // If this attempt fails too, the pointer stays set, so a non-null m_pNavigator doesn't prove the
  // source is open.
  m_pNavigator = &m_zokNavigator;
  return IReorderBufferizedDecoder::Open(path, options);
}

int CH264BufferizedDecoder::GetTcIn(CTimeCode* in, CTimeCode* out, bool*) {
  if (m_pNavigator == nullptr || !IsOpen()) return -1;
  m_pNavigator->Lock();
  uint32_t first = 0, end = 0;
  const int r = m_pNavigator->GetRange(first, end);
  // Either output may be null; on a nonzero result both stay untouched.
  if (r == 0) {
    if (in != nullptr) *in = CTimeCode(first, m_pNavigator->m_videoSystem);
    if (out != nullptr) *out = CTimeCode(end, m_pNavigator->m_videoSystem);
  }
  m_pNavigator->Unlock();
  return r;
}

CVideoTarget* CH264BufferizedDecoder::SelectedFrame() {
  if (m_pNavigator == &m_zokNavigator) return m_zokNavigator.HasPicture() ? &m_zokNavigator.m_frame : nullptr;
  return m_navigator.HasPicture() ? &m_navigator.m_frame : nullptr;
}

void CH264BufferizedDecoder::DecodeFrame(CVideoTarget* first, CVideoTarget* second, int token) {
  CVideoTarget* frame = SelectedFrame();
  if (frame == nullptr || first == nullptr) return;
  const CYUVFrame* picture = frame->GetFrame();
  if (picture == nullptr || picture->buffer == nullptr) return;
  // With progressive 0 and m_skipField false, both targets are passed; otherwise second is
  // replaced by null.
  const bool pair = picture->progressive == 0 && !m_skipField;
  m_helper.ConvertFrame(frame, m_skipField, first, pair ? second : nullptr, m_helper.ownOptions, pair,
                        token, 0, 0);
}
