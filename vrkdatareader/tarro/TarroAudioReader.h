#pragma once

// The audio of an archive file, one field at a time, as interleaved 24-bit
// samples. Only the descriptor and the audio area of each block are read.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vrkdatareader/tarro/TarroDataReader.h"

namespace TarroAudioReader {

// One field's audio in a block's audio area: a slot per channel (an unused
// byte, a big-endian sample count, 3-byte samples).
class IFieldAudioReader {
 public:
  IFieldAudioReader(int nChannels, uint32_t nSlotSize) : m_nChannels(nChannels), m_nSlotSize(nSlotSize) {}
  virtual ~IFieldAudioReader() = default;
  void SetData(const uint8_t* pArea, uint32_t nSize) {
    m_pArea = pArea;
    m_nAreaSize = nSize;
  }
  // 0, 101 when the capacity is too small, -1 without an area or for a field outside it.
  virtual int ReadField(uint32_t i, uint8_t* pBuffer, uint32_t nCapacity, uint32_t* pnSize) = 0;

 protected:
  // The sample count of a slot, bounded by the slot.
  uint32_t SlotSamples(uint32_t count) const { return std::min<uint32_t>(count, (m_nSlotSize - 3) / 3); }
  int m_nChannels;
  uint32_t m_nSlotSize;
  const uint8_t* m_pArea = nullptr;
  uint32_t m_nAreaSize = 0;
};

// 2 MB table blocks: the last field comes first in the area, every 32-bit word byte-reversed.
class C2MBFieldAudioReader : public IFieldAudioReader {
 public:
  using IFieldAudioReader::IFieldAudioReader;
  int ReadField(uint32_t i, uint8_t* pBuffer, uint32_t nCapacity, uint32_t* pnSize) override;
};

// BAVD blocks: fields in order, bytes as stored.
class C8MBFieldAudioReader : public IFieldAudioReader {
 public:
  using IFieldAudioReader::IFieldAudioReader;
  int ReadField(uint32_t i, uint8_t* pBuffer, uint32_t nCapacity, uint32_t* pnSize) override;
};

}  // namespace TarroAudioReader

class CTarroAudioReader : public CTarroDataReader {
 public:
  // The most channels delivered (one interleaved track, four audio groups):
  // a file of more groups is refused, not read as that many over fields
  // interleaved for all of them.
  static constexpr int kMaxChannels = 16;

  explicit CTarroAudioReader(const std::string& sName);
  ~CTarroAudioReader() override;

  int32_t Initialize(int32_t nMode) override;
  int32_t Close() override;
  int32_t GetAudioChannels(int32_t* pChannels, int32_t nCapacity) override;
  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnApplied) override;
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;

  bool ReadCurrentBlock();
  int Channels() const { return m_nChannels; }
  uint32_t SlotSize() const { return m_nSlotSize; }
  uint32_t BytesPerField() const { return m_nBytesPerField; }

 private:
  int ReadField(uint8_t* pBuffer, uint32_t nCapacity, uint32_t* pnSize, double* pTime);
  uint32_t FieldsInBlock() const { return m_pBlock->GetEndField() - m_pBlock->GetFirstField(); }

  int m_nChannels = 0;
  uint32_t m_nSlotSize = 2944;
  uint32_t m_nBytesPerField = 0;
  int32_t m_nFieldPos = 0;
  std::unique_ptr<TarroAudioReader::IFieldAudioReader> m_pFieldReader;
  std::vector<uint8_t> m_area;
};
