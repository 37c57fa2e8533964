/*
 * Reads PCM sample frames from a WAVE or RF64 file, forwards or backwards, and follows a file that
 * grows while it is read. Initialize walks the chunks to find the format and the data, and must
 * succeed before any reading. Positions are file offsets between m_nDataStart and m_nDataEnd,
 * always a whole number of sample frames apart. When a read or a jump meets the end, RefreshExtent
 * looks at the file size again and moves m_nDataEnd if needed.
 */
#include "vrkdatareader/riff/WaveDataReader.h"

#include <algorithm>
#include <cstring>

#include <log4cxx/logger.h>

#include "platform/walk/FileWalk.h"
#include "vrkdatareader/base/ReaderLog.h"

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | (uint64_t(Le32(p + 4)) << 32); }

// KSDATAFORMAT_SUBTYPE_PCM as stored.
constexpr uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

CWaveDataReader::CWaveDataReader(std::string sName) : CVrkDataReader(3, 0x10000, std::move(sName)) {}

// Returns 0 when ready, -1 for a failed read, seek or resize or a format chunk that is too short,
// and 1 for a file that is not supported. The walk ends at the data chunk, so the format and ds64
// chunks count only if they come before it; without a format the tag stays 0xFFFF and is refused
// as not PCM.
int32_t CWaveDataReader::Initialize(int32_t) {
  if (!m_pFileReader) return -1;
  m_nFormatTag = 0xFFFF;
  m_nDataStart = m_nSampleCount = m_nDataEnd = 0;
  if (Seek(0) != 0 || !EnsureBuffered(12)) return -1;
  const bool rf64 = std::memcmp(ReadPointer(), "RF64", 4) == 0;
  m_bRf64 = rf64;
  uint64_t ds64DataSize = 0;
  uint64_t ds64Field = 0;
  uint64_t dataSize = 0;
  bool haveData = false;
  // Chunk by chunk: each is stepped over by its size and pad byte, refilling
  // the window as needed, so a "data" in another chunk's text is not taken.
  uint64_t pos = 12;
  const int64_t fileSize = m_pFileReader->GetFileSize();
  // A negative file size means it is unknown; the walk then has no end of its own and stops at a
  // failed read or when the budget runs out.
  const uint64_t walkEnd = fileSize >= 0 ? uint64_t(fileSize) : UINT64_MAX;
  qvn::platform::WalkBudget budget(fileSize >= 0 ? uint64_t(fileSize) : UINT32_MAX, 8);
  while (!haveData) {
    if (!budget.Step()) {
      LOG4CXX_ERROR(VrkReaderLogger(), "CWaveDataReader::Initialize WaveDataReader " << m_pFileReader->GetFileName()
                                           << " wave file chunks take more steps than the file has chunks !");
      return 1;
    }
    if (Seek(pos) != 0 || !EnsureBuffered(8)) break;
    const uint8_t* p = ReadPointer();
    const uint32_t size = Le32(p + 4);
    if (std::memcmp(p, "fmt ", 4) == 0) {
      // 16 bytes are the plain format and 40 the extensible one; anything beyond is not needed.
      if (size < 16 || !EnsureBuffered(8 + std::min<uint32_t>(size, 40))) return -1;
      // The pointer is taken again because buffering more bytes may have moved the window.
      p = ReadPointer() + 8;
      m_nFormatTag = Le16(p);
      m_nChannels = Le16(p + 2);
      m_nSampleRate = Le32(p + 4);
      m_nByteRate = Le32(p + 8);
      m_nBlockAlign = Le16(p + 12);
      m_nBitsPerSample = Le16(p + 14);
      if (m_nFormatTag == 0xFFFE && size >= 40) {
        m_nExtensionSize = Le16(p + 16);
        m_nValidBits = Le16(p + 18);
        m_nChannelMask = Le32(p + 20);
        std::memcpy(m_subFormat.data(), p + 24, 16);
      }
    } else if (std::memcmp(p, "ds64", 4) == 0) {
      if (size >= 16 && EnsureBuffered(8 + 16)) {
        // After the 8-byte chunk header come the 64-bit RIFF size and then the data size, hence
        // byte 16.
        ds64DataSize = Le64(ReadPointer() + 16);
        ds64Field = pos + 16;
      }
    } else if (std::memcmp(p, "data", 4) == 0) {
      // In an RF64 file a 32-bit size of all ones says that the real size is in ds64. The place of
      // whichever field counts is kept so RefreshExtent can read it again.
      const bool inDs64 = rf64 && size == 0xFFFFFFFF;
      dataSize = inDs64 ? ds64DataSize : size;
      m_nSizeField = inDs64 ? ds64Field : pos + 4;
      m_nDataStart = pos + 8;
      haveData = true;
      break;
    }
    if (!qvn::platform::AdvanceWithin(pos, 8 + uint64_t(size) + (size & 1), walkEnd)) break;
  }
  const std::string name = m_pFileReader->GetFileName();
  if (!haveData) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CWaveDataReader::Initialize WaveDataReader " << name << " wave file has no data chunk !");
    return 1;
  }
  const bool pcm = m_nFormatTag == 1 ||
                   (m_nFormatTag == 0xFFFE && std::memcmp(m_subFormat.data(), kPcmGuid, sizeof kPcmGuid) == 0);
  if (!pcm) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CWaveDataReader::Initialize WaveDataReader " << name
                                         << " wave file is not a pcm format, not supported !");
    return 1;
  }
  if (m_nChannels > kMaxChannels) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CWaveDataReader::Initialize WaveDataReader " << name << " wave file has "
                                         << m_nChannels << " channels, more than the " << kMaxChannels
                                         << " that can be read !");
    return 1;
  }
  // Worked out from channels and bits, not from the block alignment: 2 channels of 24 bits give 6
  // bytes. Fewer than 8 bits give 0, which is refused next.
  m_nFrameSize = uint32_t(m_nChannels) * (m_nBitsPerSample / 8);
  if (m_nFrameSize == 0 || m_nSampleRate == 0) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CWaveDataReader::Initialize WaveDataReader " << name
                                         << " wave file has no sample frames (frame size or rate 0) !");
    return 1;
  }
  // A sample frame is no larger than the format's 16-bit block alignment can
  // say; the frame size sizes the read buffer before any sample is read.
  if (m_nFrameSize > 0xFFFF) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CWaveDataReader::Initialize WaveDataReader " << name << " wave file frame of "
                                         << m_nFrameSize << " bytes (" << m_nChannels << " channels of "
                                         << m_nBitsPerSample << " bits) is too large !");
    return 1;
  }
  m_nKnownFileSize = m_pFileReader->GetFileSize();
  // The division drops a partial frame at the end: 1003 bytes with 4-byte frames are 250 samples,
  // so the data ends 1000 bytes after its start.
  m_nSampleCount = DataExtent(dataSize, m_nKnownFileSize) / m_nFrameSize;
  m_nDataEnd = m_nDataStart + m_nSampleCount * m_nFrameSize;
  if (Seek(m_nDataStart) != 0) return -1;
  // The window takes 24000 sample frames, or 96000 bytes for 16-bit stereo, up to 64 MiB but never
  // less than one frame.
  const uint64_t want = std::min<uint64_t>(uint64_t(m_nFrameSize) * 24000, 64u << 20);
  if (ResizeBuffer(static_cast<uint32_t>(std::max<uint64_t>(want, m_nFrameSize))) != 0) return -1;
  return 0;
}

// Gives the bytes of sample data that can be read. With data from byte 44 in a file of 1044 bytes,
// a declared 600 stays 600, while 5000 is cut to 1000 and 0, a size not filled in yet, also
// becomes 1000.
uint64_t CWaveDataReader::DataExtent(uint64_t nDeclared, int64_t nFileSize) const {
  if (nFileSize < 0) return nDeclared;  // size unknown: trust the header
  const uint64_t onDisk = uint64_t(nFileSize) > m_nDataStart ? uint64_t(nFileSize) - m_nDataStart : 0;
  const bool unset = nDeclared == 0 || (!m_bRf64 && nDeclared == 0xFFFFFFFF);
  return unset ? onDisk : std::min(nDeclared, onDisk);
}

// Does nothing while the file size is unchanged, so it is cheap to call at each end of data.
void CWaveDataReader::RefreshExtent() {
  if (!m_pFileReader || !m_nFrameSize || !m_nSizeField) return;
  const int64_t fileSize = m_pFileReader->GetFileSize();
  if (fileSize < 0 || fileSize == m_nKnownFileSize) return;
  // The header is read beside the window, then the file is put back where
  // the window ends so buffered reading goes on unchanged.
  const uint64_t resume = m_nBufferOffset + m_nBufferFilled;
  // A size field directly before the data is the chunk's own 32-bit one; otherwise it is the
  // 64-bit one in ds64.
  const uint32_t width = m_nSizeField == m_nDataStart - 4 ? 4 : 8;
  uint8_t field[8] = {};
  uint32_t got = 0;
  uint64_t at = m_nSizeField;
  const bool read = m_pFileReader->SetFilePointer(&at) == 0 && m_pFileReader->ReadFile(field, width, &got) == 0 && got == width;
  uint64_t back = resume;
  // The file pointer goes back before the result is looked at, so a failed read does not disturb
  // the window either.
  m_pFileReader->SetFilePointer(&back);
  if (!read) return;
  // Noted only after a good read, so a failure is tried again on the next call.
  m_nKnownFileSize = fileSize;
  const uint64_t declared = width == 4 ? Le32(field) : Le64(field);
  m_nSampleCount = DataExtent(declared, fileSize) / m_nFrameSize;
  m_nDataEnd = m_nDataStart + m_nSampleCount * m_nFrameSize;
}

// The most bytes one call may deliver. Capacity 0 sets no limit, so the caller's buffer must then
// take a full window. A capacity of 10 with 4-byte frames gives 8, and one below a frame gives 0,
// which the callers answer with 100. The frame size must not be 0.
uint32_t CWaveDataReader::UnitSize(uint32_t nCapacity) const {
  uint32_t n = m_nBufferCapacity;
  if (nCapacity && n >= nCapacity) n = nCapacity / m_nFrameSize * m_nFrameSize;
  return n;
}

int32_t CWaveDataReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!pnSize || !ppData || !*ppData) return -1;
  if (!m_nFrameSize) return -1;
  const uint64_t at = ReadPosition();
  if (at >= m_nDataEnd) RefreshExtent();
  if (at >= m_nDataEnd) return 100;
  uint32_t n = UnitSize(nCapacity);
  // A refill may still leave fewer bytes than asked for; the call then delivers the whole frames
  // that are there.
  if (m_nBytesLeft < n) FillBuffer();
  n = std::min(n, m_nBytesLeft);
  n = static_cast<uint32_t>(std::min<uint64_t>(n, m_nDataEnd - at));
  n = n / m_nFrameSize * m_nFrameSize;
  if (n == 0) return 100;
  std::memcpy(*ppData, ReadPointer(), n);
  *pnSize = n;
  // Time of the first sample delivered: 192000 bytes into 16-bit stereo at 48000 Hz is 1 second.
  if (pTime) *pTime = double(at - m_nDataStart) / (double(m_nFrameSize) * m_nSampleRate);
  return SkipBytes(n);
}

// Delivers the block that ends at the read position and leaves the position at its start, so
// repeated calls walk back through the file.
int32_t CWaveDataReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!pnSize || !ppData || !*ppData) return -1;
  if (!m_nFrameSize) return -1;
  const uint64_t at = std::min(ReadPosition(), m_nDataEnd);
  if (at <= m_nDataStart) return 100;
  uint32_t n = UnitSize(nCapacity);
  // This can wrap when the position lies before the window, but the test below catches that case
  // first and the value is worked out again after the refill.
  uint64_t before = at - std::max(m_nBufferOffset, m_nDataStart);
  if (at < m_nBufferOffset || at > m_nBufferOffset + m_nBufferFilled || at - m_nBufferOffset < n ||
      before < n) {
    // The new window is placed to end at the current position, so it holds as much earlier data as
    // possible; near the start it begins with the data instead.
    const uint64_t target = at - m_nDataStart <= m_nBufferCapacity ? m_nDataStart : at - m_nBufferCapacity;
    if (Seek(target) != 0) return 1;
    FillBuffer();
    if (at < m_nBufferOffset || at > m_nBufferOffset + m_nBufferFilled) return 1;
    // The read position goes back to AT, which may be the window's end.
    m_pRead = m_pBuffer + (at - m_nBufferOffset);
    m_nBytesLeft = m_nBufferFilled - static_cast<uint32_t>(at - m_nBufferOffset);
    before = at - std::max(m_nBufferOffset, m_nDataStart);
  }
  n = static_cast<uint32_t>(std::min<uint64_t>(n, before)) / m_nFrameSize * m_nFrameSize;
  if (n == 0) return 100;
  Seek(at - n);
  std::memcpy(*ppData, ReadPointer(), n);
  *pnSize = n;
  if (pTime) *pTime = double(at - n - m_nDataStart) / (double(m_nFrameSize) * m_nSampleRate);
  return 0;
}

int32_t CWaveDataReader::GoToTimeOffset(double* pSeconds) {
  if (*pSeconds < 0) *pSeconds = 0;
  const uint64_t samples = static_cast<uint64_t>(*pSeconds * m_nSampleRate);
  // A target past the known end may exist by now in a growing file; if not, the jump stops at the
  // end.
  if (samples > m_nSampleCount) RefreshExtent();
  return Seek(m_nDataStart + std::min(samples, m_nSampleCount) * m_nFrameSize);
}

int32_t CWaveDataReader::GoToFieldOffset(int32_t nField, int32_t*) {
  // Fields are taken as 50 a second: field 25 is 0.5 s, or sample 24000 at 48000 Hz.
  double t = nField / 50.0;
  return GoToTimeOffset(&t);
}

int32_t CWaveDataReader::GetAudioChannels(int32_t* pChannels, int32_t nCapacity) {
  if (pChannels && nCapacity > 0) pChannels[0] = m_nChannels;
  return m_nChannels;
}

int32_t CWaveDataReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  VrkDataReader::AudioFormat f;
  f.sampleRate = static_cast<int32_t>(m_nSampleRate);
  f.bitsPerSample = m_nBitsPerSample;
  f.channels = m_nChannels;
  f.formatCode = 0;
  formats.assign(1, f);
  return m_nChannels;
}

int32_t CWaveDataReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  if (!m_nDataStart) return -1;
  RefreshExtent();
  if (pIn) *pIn = 0;
  // Samples over 48 are milliseconds at 48000 Hz: 96000 samples give 2000.
  if (pOut) *pOut = static_cast<uint32_t>(m_nSampleCount / 48);
  if (pVideoSystem) *pVideoSystem = -1;
  return 0;
}

int32_t CWaveDataReader::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t*) {
  if (!m_nDataStart) return -1;
  if (pRate) *pRate = static_cast<int32_t>(m_nSampleRate);
  if (pUnitSize) *pUnitSize = m_nBitsPerSample;
  return 0;
}

int32_t CWaveDataReader::GoToDataStart() { return Seek(m_nDataStart); }
int32_t CWaveDataReader::GoToDataEnd() {
  RefreshExtent();
  return Seek(m_nDataEnd);
}
