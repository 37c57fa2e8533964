/*
 * Serves the video or the audio part of fixed-size IMX frames, finding a frame by multiplying its
 * number by the frame size. The shared base steps over whole frames and hands over one payload
 * from each; the derived Initialize methods set which bytes that is, so they must run before a
 * read. Times and field numbers assume 25 frames a second.
 */
#include "vrkdatareader/dif/RawIMXDataReader.h"

#include "toolbox/timecode/TimeCode.h"

using qvn::media::VideoDataType;

namespace {
constexpr uint32_t kWindowFrames = 5;
}

CRawIMXDataReader::CRawIMXDataReader(int32_t nDataKind, std::string sName)
    : CFrameStreamReader(nDataKind, kWindowFrames * kFrameSize, std::move(sName)) {}

int32_t CRawIMXDataReader::Initialize(int32_t) {
  if (!m_pFileReader) return -1;
  const int64_t size = CurrentFileSize();
  m_nFileSize = size > 0 ? uint64_t(size) : 0;
  m_nFrameCount = m_nFileSize / kFrameSize;
  return Seek(0);
}

int32_t CRawIMXDataReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  // The payload size is 0 until a derived Initialize has set it, and reads are refused until then.
  if (!ppData || !pnSize || !m_nPayloadSize) return -1;
  // The end of the data is tested before the capacity, so at the end even a small buffer gets 2,
  // not 101.
  if (!EnsureBuffered(kFrameSize)) return 2;
  if (*ppData && nCapacity < m_nPayloadSize) {
    *pnSize = m_nPayloadSize;
    return 101;
  }
  const uint64_t frame = ReadPosition() / kFrameSize;
  HandOver(ppData, ReadPointer() + m_nPayloadOffset, m_nPayloadSize);
  *pnSize = m_nPayloadSize;
  if (pTime) *pTime = 0.04 * double(frame);
  Consume(kFrameSize);
  return 0;
}

int32_t CRawIMXDataReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!ppData || !pnSize || !m_nPayloadSize) return -1;
  // Stepping back leaves the position at the frame returned, so the next forward read gives it
  // again.
  if (ReadPosition() < kFrameSize || !StepBack(kFrameSize)) return 2;
  if (*ppData && nCapacity < m_nPayloadSize) {
    Consume(kFrameSize);  // the position stays where it was
    *pnSize = m_nPayloadSize;
    return 101;
  }
  HandOver(ppData, ReadPointer() + m_nPayloadOffset, m_nPayloadSize);
  *pnSize = m_nPayloadSize;
  if (pTime) *pTime = 0.04 * double(ReadPosition() / kFrameSize);
  return 0;
}

int32_t CRawIMXDataReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  if (nField < 0) nField = 0;
  if (pnReached) *pnReached = nField;
  // Both fields of a frame lead to its start: field 7 goes to frame 3, at byte 859776.
  return Seek(uint64_t(nField / 2) * kFrameSize);
}

int32_t CRawIMXDataReader::GoToTimeOffset(double* pSeconds) {
  if (!pSeconds) return -1;
  const double t = *pSeconds > 0 ? *pSeconds : 0.0;
  const CTimeCode tc = TcFromSeconds(t, VrkTbx::VS_PAL, false);
  return GoToFieldOffset(static_cast<int32_t>(tc.GetFieldCount()), nullptr);
}

int32_t CRawIMXDataReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  if (pIn) *pIn = 0;
  // Two fields a frame, from the count taken when Initialize ran.
  if (pOut) *pOut = static_cast<uint32_t>(2 * m_nFrameCount);
  if (pVideoSystem) *pVideoSystem = 3;
  return 0;
}

int32_t CRawIMXDataReader::GoToDataStart() { return Seek(0); }
int32_t CRawIMXDataReader::GoToDataEnd() { return Seek(m_nFileSize - m_nFileSize % kFrameSize); }

CRawIMXVideoReader::CRawIMXVideoReader(std::string sName)
    : CRawIMXDataReader(VrkDataReader::kDataKindVideo, std::move(sName)) {}

int32_t CRawIMXVideoReader::Initialize(int32_t nMode) {
  const int32_t r = CRawIMXDataReader::Initialize(nMode);
  // 50 Mb/s at 25 frames a second makes 250000 bytes a frame, stored at its start.
  m_nPayloadSize = 250000;
  m_nPayloadOffset = 0;
  return r;
}

bool CRawIMXVideoReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  if (!pInfo) return true;
  pInfo->videoDataType = VideoDataType::kImx50;
  pInfo->resolution = qvn::media::ResolutionCode::kSd576;
  pInfo->aspect = 2;
  pInfo->width = 720;
  pInfo->height = 576;
  return true;
}

// The audio reader is of the video kind too, as the factory makes it.
CRawIMXAudioReader::CRawIMXAudioReader(std::string sName)
    : CRawIMXDataReader(VrkDataReader::kDataKindVideo, std::move(sName)) {}

int32_t CRawIMXAudioReader::Initialize(int32_t nMode) {
  const int32_t r = CRawIMXDataReader::Initialize(nMode);
  // 1920 samples * 8 channels * 2 bytes = 30720; the block ends at byte 280770, inside the frame.
  m_nPayloadSize = 30720;
  m_nPayloadOffset = 250050;
  return r;
}

int32_t CRawIMXAudioReader::GetAudioChannels(int32_t* pChannels, int32_t nCapacity) {
  // One entry of 8 channels, not eight entries of 1; the return value is the channel total.
  if (pChannels && nCapacity > 0) pChannels[0] = 8;
  return 8;
}

int32_t CRawIMXAudioReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  VrkDataReader::AudioFormat f;
  f.sampleRate = 48000;
  f.bitsPerSample = 16;
  f.channels = 8;
  f.formatCode = 0;
  formats.assign(1, f);
  return 8;
}

int32_t CRawIMXAudioReader::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t*) {
  if (pRate) *pRate = 48000;
  if (pUnitSize) *pUnitSize = 16;
  return 0;
}
