/*
 * Works out the format of a raw DV stream from header bytes of its first frame, then serves it
 * frame by frame in both directions. Initialize sets the frame size, from which positions and
 * counts follow; while it is 0, reads and GoToFieldOffset return -1. The video reader hands over
 * whole frames, while the audio reader picks samples out of a frame through an offset table. The
 * file may still be growing, so the frame count is refreshed near the known end.
 */
#include "vrkdatareader/dif/DVDataReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <log4cxx/logger.h>

#include "platform/sizes/PictureAspect.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "zok/core/params/generic_parameters.h"

using qvn::media::VideoDataType;

namespace {

constexpr uint32_t kInitialBuffer = 1152000;
constexpr double kNtscRate = 60000.0 / 1001.0;

// The mask drops flag bits stored above the tens digit: 0xD9 with mask 0x7 gives 5 * 10 + 9 = 59.
int Bcd(uint8_t v, uint8_t tensMask) { return ((v >> 4) & tensMask) * 10 + (v & 0x0F); }

}  // namespace

CDVDataReader::CDVDataReader(int32_t nDataKind, std::string sName)
    : CFrameStreamReader(nDataKind, kInitialBuffer, std::move(sName)) {}

int32_t CDVDataReader::Initialize(int32_t) {
  if (!m_pFileReader) return -1;
  m_nFrameSize = 0;
  m_nFrameCount = 0;
  m_nStartField = 0;
  m_nAspect = 0;
  if (m_nBufferCapacity < kInitialBuffer && ResizeBuffer(kInitialBuffer) != 0) return -1;
  if (Seek(0) != 0) return 1;
  FillBuffer();
  if (BytesLeft() < 80) return 1;
  const uint8_t* p = ReadPointer();
  if ((p[0] >> 5) != 0) return 1;  // not a header block
  const uint32_t have = BytesLeft();
  if (p[3] & 0x80) {
    m_nVideoSystem = 3;
    m_dRate = 50.0;
  } else {
    m_nVideoSystem = 4;
    m_dRate = kNtscRate;
  }
  const bool pal = m_nVideoSystem == 3;
  const uint8_t stype = have > 451 ? (p[451] & 0x1F) : 0;
  if (stype == 0x14) {
    m_nBitRate = 100;
    m_nFrameSize = pal ? 576000 : 480000;
  } else if (stype == 0x18) {
    m_nBitRate = 100;
    // Systems 3 and 4 become 6 and 7; Interlaced() and the frame rate rely on the progressive
    // systems being 6 or more.
    m_nVideoSystem += 3;
    m_nFrameSize = pal ? 288000 : 240000;
  } else {
    // The second DIF channel of a 50 Mb/s frame sets its FSC bit.
    const uint32_t second = pal ? 144000 : 120000;
    // At 25 Mb/s this offset falls in the header of the next frame, whose bit is clear; a file of
    // one such frame is too short for the test and gives 25 as well.
    m_nBitRate = (have > second + 1 && (p[second + 1] & 0x08)) ? 50 : 25;
    m_nFrameSize = uint32_t(m_nBitRate) * (pal ? 5760 : 4800);
  }
  // An interlaced frame holds two fields: a rate of 50 gives 25 frames a second, while 720p at 50
  // keeps 50.
  m_dFrameRate = m_nVideoSystem < 6 ? m_dRate / 2 : m_dRate;
  if (const uint8_t own = qvn::platform::DvFrameAspectCode(p, have); own != qvn::platform::kAspectUnknown) m_nAspect = own;
  // Timecode of the first subcode pack, read before the window changes.
  const bool tcValid = have > 114 && !(p[7] & 0x80) && p[110] == 0x13;
  const int frames = tcValid ? Bcd(p[111], 0x3) : 0, seconds = tcValid ? Bcd(p[112], 0x7) : 0;
  const int minutes = tcValid ? Bcd(p[113], 0x7) : 0, hours = tcValid ? Bcd(p[114], 0x3) : 0;
  if (ResizeBuffer(5 * m_nFrameSize) != 0) return -1;
  const int64_t size = CurrentFileSize();
  m_nFileSize = size > 0 ? uint64_t(size) : 0;
  m_nFrameCount = m_nFileSize / m_nFrameSize;
  // The zero-based flag is looked at here, so it must be set before Initialize to keep the start
  // field at 0.
  if (!(m_nFlags & kZeroBasedTimecode) && tcValid) {
    const CTimeCode tc(hours, minutes, seconds, frames, false, static_cast<VrkTbx::VideoSystem>(m_nVideoSystem));
    m_nStartField = tc.GetFieldCount();
  }
  return Seek(0) == 0 ? 0 : 1;
}

// The size only grows: a failed query (-1) or a smaller size leaves the last known one in place.
void CDVDataReader::RefreshFrameCount() {
  const int64_t size = CurrentFileSize();
  if (size > 0 && uint64_t(size) > m_nFileSize) m_nFileSize = uint64_t(size);
  if (m_nFrameSize) m_nFrameCount = m_nFileSize / m_nFrameSize;
}

int32_t CDVDataReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  if (!m_nFrameSize) return -1;
  if (nField < 0) nField = 0;
  const uint64_t frame = Interlaced() ? uint64_t(nField) / 2 : uint64_t(nField);
  // A frame equal to the count is allowed and means the end of the data. Anything beyond gets one
  // fresh look at the file size before it is refused.
  if (frame > m_nFrameCount) {
    RefreshFrameCount();
    if (frame > m_nFrameCount) return -1;
  }
  // Interlaced field 7 lies in frame 3, so 6 is reported; in 720p the number is a frame and 7
  // stays 7.
  if (pnReached) *pnReached = static_cast<int32_t>(Interlaced() ? frame * 2 : frame);
  return Seek(frame * m_nFrameSize);
}

int32_t CDVDataReader::GoToTimeOffset(double* pSeconds) {
  if (!pSeconds) return -1;
  if (!(*pSeconds >= 0)) *pSeconds = 0;
  const double f = m_dRate * *pSeconds + 0.5;
  if (f >= 2147483647.0) return -1;
  // Rounds to the nearest field, then down to an even one: 1.025 s at 50 Hz gives 51.75, then 51,
  // then 50, and the caller gets 1.0 s back.
  const int32_t n = static_cast<int32_t>(f) & ~1;
  *pSeconds = n / m_dRate;
  return GoToFieldOffset(n, nullptr);
}

int32_t CDVDataReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  // A file still written answers its range as it is now.
  RefreshFrameCount();
  if (pIn) *pIn = m_nStartField;
  if (pOut) *pOut = static_cast<uint32_t>(m_nStartField + m_nFrameCount * (Interlaced() ? 2 : 1));
  if (pVideoSystem) *pVideoSystem = m_nVideoSystem;
  return 0;
}

int32_t CDVDataReader::GoToDataStart() { return Seek(0); }

int32_t CDVDataReader::GoToDataEnd() {
  if (!m_nFrameSize) return -1;
  return Seek(m_nFileSize - m_nFileSize % m_nFrameSize);
}

// ---- video ----

CDVVideoReader::CDVVideoReader(std::string sName) : CDVDataReader(VrkDataReader::kDataKindVideo, std::move(sName)) {}

bool CDVVideoReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  if (!pInfo) return true;
  pInfo->aspect = static_cast<uint8_t>(m_nAspect);
  if (m_nBitRate != 100) {
    pInfo->progressive = 0;
    pInfo->resolution = m_nVideoSystem == 3 ? qvn::media::ResolutionCode::kSd576 : qvn::media::ResolutionCode::kSd480;
    pInfo->width = 720;
    pInfo->height = m_nVideoSystem == 3 ? 576 : 480;
    pInfo->videoDataType = m_nBitRate == 50 ? VideoDataType::kDvcPro50 : VideoDataType::kDvcPro25;
  } else if (m_nVideoSystem > 5) {
    pInfo->progressive = 1;
    pInfo->resolution = qvn::media::ResolutionCode::kHd720;
    pInfo->videoDataType = VideoDataType::kDvcPro720p;
    pInfo->width = 960;
    pInfo->height = 720;
  } else {
    pInfo->progressive = 0;
    pInfo->resolution = qvn::media::ResolutionCode::kHd1080;
    pInfo->videoDataType = VideoDataType::kDvcPro100;
    pInfo->width = m_nVideoSystem == 3 ? 1440 : 1280;
    pInfo->height = 1080;
  }
  return true;
}

// With a null *ppData the caller gets a pointer into the read window, good only until the window
// is reloaded; otherwise the frame is copied. A buffer too small returns 101 with the needed size
// and no movement.
int32_t CDVVideoReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_nFrameSize || !ppData || !pnSize) return -1;
  if (*ppData && nCapacity < m_nFrameSize) {
    *pnSize = m_nFrameSize;
    return 101;
  }
  if (!EnsureBuffered(m_nFrameSize)) return 100;
  const uint64_t pos = ReadPosition();
  if (pos + m_nFrameSize >= m_nFileSize) RefreshFrameCount();
  HandOver(ppData, ReadPointer(), m_nFrameSize);
  Consume(m_nFrameSize);
  *pnSize = m_nFrameSize;
  if (pTime) *pTime = double(FrameIndexAt(pos)) / m_dFrameRate;
  return 0;
}

// Leaves the position at the start of the returned frame, so repeated calls walk backwards and a
// following GetNextData returns the same frame again.
int32_t CDVVideoReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_nFrameSize || !ppData || !pnSize) return -1;
  if (*ppData && nCapacity < m_nFrameSize) {
    *pnSize = m_nFrameSize;
    return 101;
  }
  if (ReadPosition() < m_nFrameSize) return 100;
  if (!StepBack(m_nFrameSize)) return 100;
  HandOver(ppData, ReadPointer(), m_nFrameSize);
  *pnSize = m_nFrameSize;
  if (pTime) *pTime = double(FrameIndexAt(ReadPosition())) / m_dFrameRate;
  return 0;
}

int32_t CDVVideoReader::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) {
  if (pRate) *pRate = static_cast<int32_t>(std::lround(m_dRate));
  if (pUnitSize) *pUnitSize = static_cast<int32_t>(m_nFrameSize);
  if (pAspect) *pAspect = static_cast<uint8_t>(m_nAspect);
  return 0;
}

// ---- audio ----

CDVAudioReader::CDVAudioReader(std::string sName) : CDVDataReader(VrkDataReader::kDataKindAudio, std::move(sName)) {}

int32_t CDVAudioReader::Initialize(int32_t nMode) {
  const int32_t r = CDVDataReader::Initialize(nMode);
  if (r != 0) return r;
  if (!EnsureBuffered(m_nFrameSize)) return 1;
  const uint8_t* p = ReadPointer();
  // A low nibble of 0x0F in this audio pack byte means no valid audio: the reader is left with no
  // channels and returns 4.
  if ((p[4325] & 0x0F) == 0x0F) {
    LOG4CXX_ERROR(VrkReaderLogger(), "Audio validity flag check FAILED !");
    m_nChannels = 0;
    return 4;
  }
  const bool pal = m_nVideoSystem == 3 || m_nVideoSystem == 6;
  m_nA = pal ? 6 : 5;
  m_nC = pal ? 54 : 45;
  m_nB = pal ? 18 : 15;
  // Each channel takes A DIF sequences of 12000 bytes: as many as the frame holds
  // (2 at 25 Mb/s, 4 at 50, 8 in a 1080 frame, 4 in a 720p frame).
  m_nChannels = std::min<uint32_t>(m_nFrameSize / (m_nA * 12000), kMaxChannels);
  m_table.assign(m_nChannels, {});
  for (uint32_t k = 0; k < m_nChannels; ++k) {
    // Offsets count 16-bit words: sequences are 6000 apart, audio blocks 640, and 244 is the first
    // sample (byte 488, after the 8 leading bytes of block 6). In a 50 Hz stream sample 1 of
    // channel 0 falls in sequence 2, at 12000 + 1920 + 244 = 14164, and sample 54 returns to the
    // block of sample 0, one word on, at 245.
    for (uint32_t j = 0; j < kMaxSamples; ++j) {
      m_table[k][j] = j / m_nC + ((j / 3 + 2 * (j % 3)) % m_nA) * 6000 + k * m_nA * 6000 + ((j % m_nC) / m_nB) * 640 +
                      (j % 3) * 1920 + 244;
    }
  }
  return 0;
}

// At 50 Hz a period of 1/25 s holds 48000 / 25 = 1920 samples. At 29.97 Hz the average is 1601.6,
// so frames vary between 1600 and 1602 and the count has to be read from the frame itself.
uint32_t CDVAudioReader::SamplesInFrame(const uint8_t* p, bool bLog) const {
  uint32_t samples = 1920;
  if (m_nVideoSystem != 3 && m_nVideoSystem != 6) {
    switch (p[4324] & 0x3F) {
      case 20: samples = 1600; break;
      case 24:
        if (bLog) LOG4CXX_WARN(VrkReaderLogger(), "Bad audio samples count value !!");
        break;
      default: samples = 1602; break;
    }
  }
  // A 720p frame carries the samples of half a 1/25 or 1/29.97 s period.
  return m_nVideoSystem > 5 ? samples / 2 : samples;
}

int32_t CDVAudioReader::Extract(const uint8_t* pFrame, uint32_t nSamples, uint8_t* pDest) const {
  uint8_t* out = pDest;
  for (uint32_t j = 0; j < nSamples; ++j) {
    for (uint32_t k = 0; k < m_nChannels; ++k) {
      const uint64_t at = uint64_t(m_table[k][j]) * 2;
      if (at + 2 > m_nFrameSize) return -1;  // never outside the frame
      *out++ = pFrame[at];
      *out++ = pFrame[at + 1];
    }
  }
  return 0;
}

// The samples lie scattered over the frame and have to be gathered, so a caller's buffer is
// required and null returns 102.
int32_t CDVAudioReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_nFrameSize || !pnSize) return -1;
  if (!EnsureBuffered(m_nFrameSize)) return 100;
  if (!ppData || !*ppData) return 102;
  const uint64_t pos = ReadPosition();
  if (pos + m_nFrameSize >= m_nFileSize) RefreshFrameCount();
  const uint8_t* frame = ReadPointer();
  const uint32_t samples = SamplesInFrame(frame, true);
  // The size can change from frame to frame: two channels take 6400 bytes for 1600 samples and
  // 6408 for 1602.
  const uint32_t length = samples * m_nChannels * 2;
  *pnSize = length;
  if (nCapacity < length) return 101;
  if (Extract(frame, samples, *ppData) != 0) return -1;
  if (pTime) *pTime = double(FrameIndexAt(pos)) / m_dFrameRate;
  Consume(m_nFrameSize);
  return 0;
}

int32_t CDVAudioReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_nFrameSize || !pnSize) return -1;
  if (ReadPosition() < m_nFrameSize) return 100;
  if (!ppData || !*ppData) return 102;
  const uint64_t pos = ReadPosition();
  if (!StepBack(m_nFrameSize)) return 100;
  const uint8_t* frame = ReadPointer();
  const uint32_t samples = SamplesInFrame(frame, false);
  const uint32_t length = samples * m_nChannels * 2;
  *pnSize = length;
  if (nCapacity < length) {
    Consume(m_nFrameSize);  // the position stays where it was
    return 101;
  }
  if (Extract(frame, samples, *ppData) != 0) return -1;
  if (pTime) *pTime = double(FrameIndexAt(pos - m_nFrameSize)) / m_dFrameRate;
  return 0;
}

int32_t CDVAudioReader::GetAudioChannels(int32_t* pChannels, int32_t nCapacity) {
  // Each entry is 1, a track of one channel; the return value is the full count even when
  // nCapacity is smaller.
  for (int32_t i = 0; pChannels && i < std::min<int32_t>(int32_t(m_nChannels), nCapacity); ++i) pChannels[i] = 1;
  return static_cast<int32_t>(m_nChannels);
}

int32_t CDVAudioReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  VrkDataReader::AudioFormat f;
  f.sampleRate = 48000;
  f.bitsPerSample = 16;
  f.channels = static_cast<int32_t>(m_nChannels);
  f.formatCode = 0;
  formats.assign(1, f);
  return static_cast<int32_t>(m_nChannels);
}

void CDVAudioReader::SetParameters(std::shared_ptr<zok::IGenericParameters> params) {
  if (params && params->HasBool("is0BasedTC") && params->GetBool("is0BasedTC")) AddFlags(kZeroBasedTimecode);
}

int32_t CDVAudioReader::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t*) {
  if (pRate) *pRate = 48000;
  if (pUnitSize) *pUnitSize = 16;
  return 0;
}
