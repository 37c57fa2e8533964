/*
 * Turns field positions into reader offsets and keeps the reader's first, end and video system in
 * m_first, m_end and m_videoSystem. Seeks go through SeekClamped, which fits the count into those
 * limits, to SeekTo, which makes it relative to m_first. GotoClamped reads the limits beforehand
 * when they are unknown, whereas SeekClamped fails without them. Closing the reader forgets them.
 */
#include "plugins/sources/framework/DataReaderNavigator.h"

#include <algorithm>

#include "toolbox/timecode/VideoSystemTable.h"

CDataReaderNavigator::CDataReaderNavigator(std::string creationText) : IVideoNavigator(std::move(creationText)) {}

CDataReaderNavigator::~CDataReaderNavigator() = default;

void CDataReaderNavigator::CloseReader() {
  if (m_reader) m_reader->Close();
  m_reader.reset();
  m_limitsKnown = false;
  m_first = m_end = 0;
}

bool CDataReaderNavigator::RefreshLimits(bool force) {
  if (!force && m_limitsKnown) return true;
  if (!m_reader) {
    m_limitsKnown = false;
    return false;
  }
  uint32_t first = 0;
  uint32_t end = 0;
  int32_t system = 0;
  if (m_reader->GetInOut(&first, &end, &system) != 0) {
    m_limitsKnown = false;
    return false;
  }
  m_first = first;
  m_end = end;
  m_videoSystem = VrkTbx::ClampVideoSystem(system);
  m_limitsKnown = true;
  return true;
}

int CDataReaderNavigator::GotoReaderEdge(bool end, bool force, CTimeCode* tc) {
  if (tc != nullptr) *tc = CTimeCode();
  if (!m_reader) return -1;
  const int32_t r = end ? m_reader->GoToDataEnd() : m_reader->GoToDataStart();
  if (r != 0) return r;
  if (!RefreshLimits(force)) return -1;
  if (tc == nullptr) return 0;
  if (!end) {
    *tc = CTimeCode(m_first, m_videoSystem);
  } else {
    // The end lies one past the last frame: with end 200 and two fields per frame the last frame
    // is at 198. Data shorter than a frame answers the first position.
    const uint32_t step = static_cast<uint32_t>(TcGetFieldsPerFrame(m_videoSystem));
    *tc = CTimeCode(m_end >= m_first + step ? m_end - step : m_first, m_videoSystem);
  }
  return 0;
}

int CDataReaderNavigator::SeekClamped(uint32_t count, uint32_t* clamped) {
  if (!m_reader || !m_limitsKnown) return -1;
  count = std::clamp(count, m_first, std::max(m_first, m_end));
  if (clamped != nullptr) *clamped = count;
  return SeekTo(count);
}

int CDataReaderNavigator::GotoClamped(CTimeCode tc, CTimeCode* reached) {
  if (!m_reader || !RefreshInOutSys()) return -1;
  uint32_t count = tc.IsValid() ? tc.GetFieldCount() : m_first;
  if (SeekClamped(count, &count) != 0) return -1;
  if (reached != nullptr) *reached = CTimeCode(count, m_videoSystem);
  return 0;
}

int32_t CDataReaderNavigator::SeekTo(uint32_t count) {
  if (!m_reader) return -1;
  int32_t reached = 0;
  // Offsets count from the first position: with first 100, count 130 seeks to 30.
  return m_reader->GoToFieldOffset(static_cast<int32_t>(count - m_first), &reached);
}
