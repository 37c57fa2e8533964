#pragma once

// Readers of MXF files whose essence is frame-wrapped in constant-size edit
// units (D-10 and OP1a with a constant edit-unit byte count). Edit unit n
// lies at essence start + n x edit-unit byte count.

#include <cstdint>
#include <vector>

#include "vrkdatareader/mxf/MXFDataReader.h"
#include "vrkdatareader/mxf/VideoPreloader.h"

class CIMXDataReader : public CMXFDataReader {
 public:
  // Initialize result when the edit-unit byte count cannot be found.
  static constexpr int32_t kNoEditUnitSize = 123;

  CIMXDataReader(int32_t nDataKind, std::string sName);

  int32_t Initialize(int32_t nMode) override;
  int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;
  bool UsesKeyedIndex() override { return true; }

  uint64_t EditUnitsFromSize();
  bool IsGrowing() const { return m_bGrowing; }

 protected:
  // Time in seconds of the unit at file offset OFFSET.
  double UnitTime(uint64_t nOffset) const;
  // Refreshes duration and end offset of a growing file: false when the
  // file has not grown beyond the known end.
  bool RefreshGrowing();

  bool m_bGrowing = false;
};

class CIMXVideoReader : public CIMXDataReader, public CVideoPreloader {
 public:
  explicit CIMXVideoReader(std::string sName = {});
  ~CIMXVideoReader() override;

  int32_t Close() override;
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;
  // Without the read-ahead thread every refill reads on the caller's thread.
  void SetReadAhead(bool bOn) { m_bReadAhead = bOn; }

  int32_t Initialize(int32_t nMode) override;
  int OnPictureDescriptor(const uint8_t* pValue, uint64_t nLength) override;
  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t SkipNextData() override;
  int32_t SkipPrevData() override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;

  uint32_t PictureElementOffset() const { return m_nPictureOffset; }

  // Index lookups for the format handler; offsets are Vrk_Mxf::kNoIndexOffset
  // when the index does not cover the unit.
  const Vrk_Mxf::IndexSegment* FindIndexSegment(uint64_t nEditUnit, uint32_t nBodySID) const;
  uint64_t GetEditUnitOffset(uint64_t nEditUnit) const;
  uint64_t GetElementOffset(uint64_t nEditUnit, uint32_t nDeltaIndex) const;

 private:
  int32_t EnsureEditUnit();
  int32_t StepBack();
  // Seeks with the read-ahead settled: its data is kept only when the seek
  // stayed inside the window.
  int32_t SeekSettled(uint64_t nOffset);
  // Drops read-ahead data; the file reader goes back to the window's end.
  void DropReadAhead();

  bool m_bReadAhead = true;
  int32_t Deliver(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime);

  uint32_t m_nPictureOffset = 0;
  std::vector<uint8_t> m_descriptor;
  VrkDataReader::VideoInfo m_info;
};

class CIMXAudioReader : public CIMXDataReader {
 public:
  static constexpr int kMaxElements = 16;
  // Channels of one AES3 element (SMPTE 331M); larger counts are cut to it.
  static constexpr int kAes3Channels = 8;

  explicit CIMXAudioReader(std::string sName = {});

  int32_t Initialize(int32_t nMode) override;
  int OnSoundDescriptor(const uint8_t* pValue, uint64_t nLength) override;
  int32_t GetAudioChannels(int32_t* pChannels, int32_t nCapacity) override;
  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override;
  int32_t SelectDataStream(int32_t nIndex) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;

  uint32_t ElementCount() const { return m_nElements; }
  int32_t ChannelsPerElement() const { return m_nChannels; }
  uint32_t BitsPerSample() const { return m_nBits; }

 private:
  int32_t Decode(uint8_t* pOut, uint32_t nCapacity, uint32_t* pnSize);
  int32_t UnpackAes3(uint8_t* pOut, uint32_t nCapacity, uint32_t* pnSize);
  int32_t PlainCopy(uint8_t* pOut, uint32_t nCapacity, uint32_t* pnSize);

  uint32_t m_nSelectedOffset = 0;
  uint32_t m_nSelectedSize = 0;
  int32_t m_nSelected = -1;
  uint32_t m_nElements = 0;
  uint32_t m_offsets[kMaxElements] = {};
  uint32_t m_sizes[kMaxElements] = {};
  uint32_t m_nBits = 16;
  uint32_t m_nSampleRate = 48000;
  int32_t m_nChannels = -1;
};
