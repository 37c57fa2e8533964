/*
 * Reads 24-bit audio from a block-structured file and delivers it one field at a time, with the
 * channels interleaved. Initialize works out the slot geometry, picks the field reader that fits
 * the block layout and loads block 0; it must succeed before any data is read. ReadCurrentBlock
 * loads a block's info table and its whole audio area, and ReadField then cuts single fields out
 * of that memory. The position is the pair m_nCurrentBlock and m_nFieldPos, which the Get and GoTo
 * methods move, loading another block when a step crosses a block boundary.
 */
#include "vrkdatareader/tarro/TarroAudioReader.h"

#include <stdexcept>

#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/base/ReaderLog.h"

namespace TarroAudioReader {

// Fields lie backwards in this layout: field 0 is the last one in the area. Returns -1 when there
// is no area or the field lies outside it, and 101 when the buffer is too small.
int C2MBFieldAudioReader::ReadField(uint32_t i, uint8_t* pBuffer, uint32_t nCapacity, uint32_t* pnSize) {
  if (m_pArea == nullptr) return -1;
  // The products are formed in 64 bits so that a large field index cannot wrap round and pass the
  // range check.
  const uint64_t fieldBytes = uint64_t{m_nSlotSize} * static_cast<uint32_t>(m_nChannels);
  if (fieldBytes == 0 || (uint64_t{i} + 1) * fieldBytes > m_nAreaSize) return -1;
  // With 4 slots of 2944 bytes a field takes 11776 bytes, so in an area of 117760 bytes field 0
  // starts at 105984 and field 9 at 0.
  const uint8_t* field = m_pArea + m_nAreaSize - (uint64_t{i} + 1) * fieldBytes;
  // Byte k of the slot as stored before the word reversal.
  auto at = [](const uint8_t* slot, uint32_t k) { return slot[(k & ~3u) + (3 - (k & 3u))]; };
  // Each group of four bytes is stored reversed, so at(field, 1) reads index 2 and at(field, 2)
  // reads index 1. Together they form a big-endian value from the first channel's slot, and the
  // resulting sample count is used for every channel.
  const uint32_t n = SlotSamples((uint32_t{at(field, 1)} << 8) | at(field, 2));
  const uint32_t size = n * static_cast<uint32_t>(m_nChannels) * 3;
  // The size is reported before the capacity check, so a caller that gets 101 knows how large a
  // buffer to bring.
  if (pnSize != nullptr) *pnSize = size;
  if (nCapacity < size) return 101;
  for (int c = 0; c < m_nChannels; ++c) {
    const uint8_t* slot = field + uint64_t(c) * m_nSlotSize;
    // Channel c starts 3 * c bytes in and advances by one sample of every channel. With 4
    // channels, channel 1 lands at bytes 3, 15, 27 and so on.
    uint8_t* out = pBuffer + 3 * c;
    for (uint32_t k = 0; k < n; ++k, out += 3 * m_nChannels)
      for (uint32_t b = 0; b < 3; ++b) out[b] = at(slot, 3 + 3 * k + b);
  }
  return 0;
}

// Same contract and output as the reader above, but here fields lie in ascending order and bytes
// are stored unreversed, so samples can be copied straight from offset 3 of each slot.
int C8MBFieldAudioReader::ReadField(uint32_t i, uint8_t* pBuffer, uint32_t nCapacity, uint32_t* pnSize) {
  if (m_pArea == nullptr) return -1;
  const uint64_t fieldBytes = uint64_t{m_nSlotSize} * static_cast<uint32_t>(m_nChannels);
  if (fieldBytes == 0 || (uint64_t{i} + 1) * fieldBytes > m_nAreaSize) return -1;
  const uint8_t* field = m_pArea + uint64_t{i} * fieldBytes;
  const uint32_t n = SlotSamples((uint32_t{field[1]} << 8) | field[2]);
  const uint32_t size = n * static_cast<uint32_t>(m_nChannels) * 3;
  if (pnSize != nullptr) *pnSize = size;
  if (nCapacity < size) return 101;
  for (int c = 0; c < m_nChannels; ++c) {
    const uint8_t* samples = field + uint64_t(c) * m_nSlotSize + 3;
    uint8_t* out = pBuffer + 3 * c;
    for (uint32_t k = 0; k < n; ++k, out += 3 * m_nChannels, samples += 3) std::copy(samples, samples + 3, out);
  }
  return 0;
}

}  // namespace TarroAudioReader

CTarroAudioReader::CTarroAudioReader(const std::string& sName) : CTarroDataReader(3, sName) {}

CTarroAudioReader::~CTarroAudioReader() { Close(); }

int32_t CTarroAudioReader::Close() {
  m_pFieldReader.reset();
  m_nChannels = 0;
  m_nBytesPerField = 0;
  return CTarroDataReader::Close();
}

// Passes on the base class's error code, returns 1 for an unusable number of audio groups and 110
// when the first block cannot be read.
int32_t CTarroAudioReader::Initialize(int32_t nMode) {
  if (int32_t r = CTarroDataReader::Initialize(nMode); r != 0) return r;
  m_nCurrentBlock = 0;
  m_nFieldPos = 0;
  const int32_t groups = m_pClipInfo->nb_audio_tracks;
  // Zero groups is accepted: the reader then works with no channels and delivers empty fields.
  if (groups < 0 || groups > kMaxChannels / 4) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CTarroAudioReader::Initialize " << m_sFileName << " has " << groups
                                         << " audio groups of 4 channels, more than the " << kMaxChannels / 4
                                         << " (" << kMaxChannels << " channels) that can be read !");
    Close();
    return 1;
  }
  m_nChannels = 4 * groups;
  const int vs = m_pClipInfo->video_system;
  // Both sizes are multiples of 4, which the word reversal relies on. After the 3 leading bytes a
  // slot has room for 809 or 980 whole samples.
  m_nSlotSize = (vs == 4 || vs == 5 || vs == 7 || vs == 8) ? 2432 : 2944;
  m_nBytesPerField = static_cast<uint32_t>(m_nChannels) * m_nSlotSize;
  if (m_pClipInfo->block_type == 2)
    m_pFieldReader = std::make_unique<TarroAudioReader::C8MBFieldAudioReader>(m_nChannels, m_nSlotSize);
  else
    m_pFieldReader = std::make_unique<TarroAudioReader::C2MBFieldAudioReader>(m_nChannels, m_nSlotSize);
  return ReadCurrentBlock() ? 0 : 110;
}

// Loads the block that m_nCurrentBlock names and returns false on failure. On the normal path
// m_nFieldPos is left alone, so callers set it once the load has succeeded.
bool CTarroAudioReader::ReadCurrentBlock() {
  // GoToDataStart calls back into this method, but with block 0, so the recursion ends there. The
  // result is still false because the requested block does not exist.
  if (m_nCurrentBlock < 0) {
    GoToDataStart();
    return false;
  }
  if (m_nCurrentBlock >= m_nBlockCount) {
    // Without an index the block count may be out of date, so ReadLastBlock runs before the block
    // is judged to be past the end.
    if (!m_bIndexed) ReadLastBlock();
    if (m_nCurrentBlock >= m_nBlockCount) {
      m_nCurrentBlock = m_nBlockCount;
      return false;
    }
  }
  try {
    uint64_t pos = 0;
    if (m_bIndexed) {
      uint32_t first = 0;
      if (m_pClipInfo->GetIndexEntry(static_cast<uint32_t>(m_nCurrentBlock), &first, &pos) != 0)
        throw std::runtime_error("CMXF_Tarro_AudioDataReader::GetCurData - _mxfClipInfo.GetBlockInfo Failed.");
    } else {
      // Without an index, blocks are taken to be of equal size and to follow each other from
      // m_nDataStart.
      pos = m_nDataStart + uint64_t(m_nCurrentBlock) * m_pClipInfo->block_size;
    }
    const uint32_t type = static_cast<uint32_t>(m_pClipInfo->block_type);
    // For type 1 the info table is the last 2048 bytes of a 2 MiB block: 0x1FF800 + 0x800 =
    // 0x200000. Otherwise it is the first 32 KiB.
    const uint32_t infoOffset = type == 1 ? 0x1FF800u : 0u;
    m_info.assign(type == 1 ? 2048u : 0x8000u, 0);
    if (m_pMxfReader->SetFilePos(pos + infoOffset) != 0) {
      m_bOpen = false;
      LOG4CXX_ERROR(VrkReaderLogger(), "*** SetFilePos(" << pos + infoOffset << ") FAILED !!");
      throw std::runtime_error("SetFilePos failed");
    }
    uint32_t got = 0;
    if (m_pMxfReader->ReadData(m_info.data(), static_cast<uint32_t>(m_info.size()), &got) != 0 ||
        got < m_info.size()) {
      m_bOpen = false;
      LOG4CXX_ERROR(VrkReaderLogger(), "*** ReadInfoTable FAILED !!");
      throw std::runtime_error("ReadInfoTable FAILED");
    }
    if (m_pBlock->SetBlockInfo(m_info.data()) != 0) throw std::runtime_error("SetBlockInfo FAILED");
    // emplace keeps an entry that already exists, so reading a block again does not change what
    // was noted for it.
    if (!m_bIndexed) m_known.emplace(m_nCurrentBlock, std::make_pair(m_pBlock->GetFirstField(), FieldsInBlock()));
    if (m_nChannels > 0) {
      const uint64_t size = uint64_t{m_nBytesPerField} * FieldsInBlock();
      // Checked before the buffer is allocated, so a bad field count in the info table cannot ask
      // for more than a block's worth of memory.
      if (size > m_pClipInfo->block_size) throw std::runtime_error("audio larger than the block");
      uint64_t start = pos + m_pBlock->GetDataOffset();
      // In type 1 the audio ends at the data offset instead of starting there, which matches the
      // reader that counts fields from the end of the area.
      if (type == 1) start -= size;
      if (m_pMxfReader->SetFilePos(start) != 0) {
        m_bOpen = false;
        LOG4CXX_ERROR(VrkReaderLogger(), "*** SetFilePos(" << start << ") FAILED !!");
        throw std::runtime_error("SetFilePos FAILED");
      }
      m_area.assign(size, 0);
      if (m_pMxfReader->ReadData(m_area.data(), static_cast<uint32_t>(size), &got) != 0) {
        m_bOpen = false;
        LOG4CXX_ERROR(VrkReaderLogger(), "*** ReadData(" << size << ") FAILED !!");
        throw std::runtime_error("ReadData FAILED");
      }
      // Must follow every refill, because assign may move the buffer and invalidate the earlier
      // pointer.
      m_pFieldReader->SetData(m_area.data(), got);
    }
    return true;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(VrkReaderLogger(), "ERROR - " << e.what() << " (" << m_nCurrentBlock << ")");
    return false;
  }
}

// Reads the field at the current position without moving it. The time is filled in even when the
// read itself fails.
int CTarroAudioReader::ReadField(uint8_t* pBuffer, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  int r = 0;
  if (m_nChannels > 0) {
    r = m_pFieldReader->ReadField(static_cast<uint32_t>(m_nFieldPos), pBuffer, nCapacity, pnSize);
  } else if (pnSize != nullptr) {
    *pnSize = 0;
  }
  if (pTime != nullptr) {
    // Time counts from file_field_in: a block starting at field 100, position 5 and an in point of
    // 90 give 15 fields. Fields before the in point count as 0, which also keeps the unsigned cast
    // from wrapping.
    const int64_t fields = int64_t{m_pBlock->GetFirstField()} + m_nFieldPos - m_pClipInfo->file_field_in;
    *pTime = TcToSeconds(CTimeCode(static_cast<unsigned>(std::max<int64_t>(0, fields)),
                                   VrkTbx::ClampVideoSystem(m_pClipInfo->video_system)));
  }
  return r;
}

int32_t CTarroAudioReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_pClipInfo) return -1;
  if (ppData == nullptr || *ppData == nullptr) return kVrkNoBuffer;
  if (m_nFieldPos >= static_cast<int32_t>(FieldsInBlock())) {
    ++m_nCurrentBlock;
    if (m_nCurrentBlock >= m_nBlockCount) {
      if (m_bIndexed) return kVrkNoMoreData;
      ReadLastBlock();
      if (m_nCurrentBlock >= m_nBlockCount) return kVrkNoMoreData;
    }
    if (!ReadCurrentBlock()) return 110;
    m_nFieldPos = 0;
  }
  int r = ReadField(*ppData, nCapacity, pnSize, pTime);
  // The position advances only on success, so a call that returned 101 can be repeated with a
  // larger buffer and gets the same field.
  if (r == 0) ++m_nFieldPos;
  return r;
}

int32_t CTarroAudioReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_pClipInfo) return -1;
  if (ppData == nullptr || *ppData == nullptr) return kVrkNoBuffer;
  if (m_nFieldPos <= 0) {
    if (m_nCurrentBlock <= 0) return kVrkNoMoreData;
    --m_nCurrentBlock;
    if (!ReadCurrentBlock()) return 110;
    // One past the last field, so that the decrement below lands on it: with 10 fields the
    // position becomes 10, then 9.
    m_nFieldPos = static_cast<int32_t>(FieldsInBlock());
  }
  // Stepping back comes before reading, so GetNextData after a successful GetPrevData returns the
  // same field again.
  --m_nFieldPos;
  return ReadField(*ppData, nCapacity, pnSize, pTime);
}

int32_t CTarroAudioReader::GoToFieldOffset(int32_t nField, int32_t* pnApplied) {
  // The base class gets nullptr so that *pnApplied is written only once the block has been loaded
  // as well.
  if (int32_t r = CTarroDataReader::GoToFieldOffset(nField, nullptr); r != 0) return r;
  if (m_nCurrentBlock < 0 || !ReadCurrentBlock()) return 110;
  // Turns the clip offset into a position within the block: offset 25 with an in point of 100 and
  // a block starting at field 120 gives 5.
  m_nFieldPos = nField + m_pClipInfo->file_field_in - static_cast<int32_t>(m_pBlock->GetFirstField());
  if (pnApplied != nullptr) *pnApplied = nField;
  return 0;
}

int32_t CTarroAudioReader::GoToDataStart() {
  if (!m_pClipInfo) return -1;
  if (m_nCurrentBlock != 0) {
    m_nCurrentBlock = 0;
    if (!ReadCurrentBlock()) return 110;
  }
  m_nFieldPos = 0;
  return 0;
}

int32_t CTarroAudioReader::GoToDataEnd() {
  if (!m_pClipInfo) return -1;
  if (!m_bIndexed) ReadLastBlock();
  // One past the last block with nothing loaded; a following GetPrevData steps into the last block
  // and reads its last field.
  m_nCurrentBlock = m_nBlockCount;
  m_nFieldPos = 0;
  return 0;
}

// Returns the full channel count whatever nCapacity is, so a null array can be passed to ask for
// the count first.
int32_t CTarroAudioReader::GetAudioChannels(int32_t* pChannels, int32_t nCapacity) {
  for (int32_t i = 0; pChannels != nullptr && i < nCapacity && i < m_nChannels; ++i) pChannels[i] = 1;
  return m_nChannels;
}

int32_t CTarroAudioReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  formats.clear();
  for (int i = 0; i < m_nChannels; ++i) {
    VrkDataReader::AudioFormat f;
    f.sampleRate = 48000;
    f.bitsPerSample = 0;
    f.channels = 1;
    f.formatCode = 0;
    formats.push_back(f);
  }
  return m_nChannels;
}
