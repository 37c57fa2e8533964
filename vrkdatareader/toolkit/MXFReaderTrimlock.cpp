#include "vrkdatareader/toolkit/MXFReaderTrimlock.h"

#include <cstring>

#include "vrkdatareader/base/ReaderLog.h"

using namespace qvn::platform::mxftk;

CMXFVideoReaderTrimlock::CMXFVideoReaderTrimlock(std::string sName)
    : CVrkDataReader(VrkDataReader::kDataKindVideo, 0, std::move(sName)), m_toolkit(CreateMxfToolkit()) {}

int32_t CMXFVideoReaderTrimlock::Initialize(int32_t) {
  if (!m_pFileReader) return -1;
  std::string path;
  m_pFileReader->GetFileName(path);
  return InitializePath(path);
}

int32_t CMXFVideoReaderTrimlock::InitializePath(const std::string& sPath) {
  m_file.reset();
  m_nPosition = 0;
  if (sPath.size() >= 4) {
    std::string ext = sPath.substr(sPath.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".xml") return -1;
  }
  m_file = m_toolkit->Open(sPath, {});
  for (const std::string& e : m_toolkit->TakeErrors())
    LOG4CXX_ERROR(VrkReaderLogger(), "CMXFVideoReaderTrimlock::Initialize: " << e);
  if (!m_file || m_file->EditUnitCount() == 0) {
    m_file.reset();
    return -1;
  }
  for (const TrackInfo& t : m_file->MaterialPackage().tracks)
    if (t.kind == TrackKind::Picture && t.editRate > 0) m_dEditRate = t.editRate;
  return 0;
}

int32_t CMXFVideoReaderTrimlock::ReadUnit(int64_t nUnit, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize,
                                          double* pTime) {
  EditUnit u;
  if (!m_file || !m_file->GetEditUnit(nUnit, u)) return kVrkNoMoreData;
  if (ppData && *ppData && nCapacity < u.size) {
    if (pnSize) *pnSize = u.size;
    return kVrkBufferTooSmall;
  }
  // A short read gives 1 and keeps the position.
  if (m_file->ReadEditUnit(nUnit, m_unit) != 0) return 1;
  if (ppData && *ppData) {
    std::memcpy(*ppData, m_unit.data(), m_unit.size());
  } else if (ppData) {
    *ppData = m_unit.data();
  }
  if (pnSize) *pnSize = static_cast<uint32_t>(m_unit.size());
  if (pTime) *pTime = static_cast<double>(u.displayPosition) / m_dEditRate;
  return kVrkOk;
}

int32_t CMXFVideoReaderTrimlock::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  const int32_t r = ReadUnit(m_nPosition, ppData, nCapacity, pnSize, pTime);
  if (r == kVrkOk) ++m_nPosition;
  return r;
}

int32_t CMXFVideoReaderTrimlock::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (m_nPosition <= 0) return kVrkNoMoreData;
  const int32_t r = ReadUnit(m_nPosition - 1, ppData, nCapacity, pnSize, pTime);
  if (r == kVrkOk) --m_nPosition;
  return r;
}

int32_t CMXFVideoReaderTrimlock::SkipNextData() {
  if (!m_file || m_nPosition + 1 > DurationUnits()) return kVrkNoMoreData;
  ++m_nPosition;
  return kVrkOk;
}

int32_t CMXFVideoReaderTrimlock::SkipPrevData() {
  if (!m_file || m_nPosition <= 0) return kVrkNoMoreData;
  --m_nPosition;
  return kVrkOk;
}

int32_t CMXFVideoReaderTrimlock::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  if (!m_file) return kVrkNotOpen;
  const int64_t frame = nField < 0 ? 0 : nField / 2;
  if (frame >= DurationUnits()) return kVrkNoMoreData;
  const int64_t start = m_file->DecodeStartOf(frame);
  m_nPosition = start >= 0 ? start : frame;
  if (pnReached) *pnReached = static_cast<int32_t>(m_nPosition * 2);
  return kVrkOk;
}

int32_t CMXFVideoReaderTrimlock::GoToDataStart() {
  m_nPosition = 0;
  return m_file ? kVrkOk : kVrkNotOpen;
}

int32_t CMXFVideoReaderTrimlock::GoToDataEnd() {
  m_nPosition = DurationUnits();
  return m_file ? kVrkOk : kVrkNotOpen;
}
