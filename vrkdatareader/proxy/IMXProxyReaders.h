#pragma once

// Low-resolution proxies of IMX material in MXF: each edit unit holds a video
// area of fixed-size MPEG picture slots (one picture every ten frames) and
// four audio elements found through the index table's element deltas.

#include <cstdint>
#include <vector>

#include "vrkdatareader/mxf/MXFDataReader.h"

class CIMXProxyDataReader : public CMXFDataReader {
 public:
  static constexpr uint32_t kVideoAreaStart = 0x2400;
  static constexpr uint32_t kVideoAreaSize = 0x5DC00;  // 384000
  static constexpr uint32_t kFramesPerPicture = 10;

  CIMXProxyDataReader(int32_t nDataKind, std::string sName);

  int32_t Initialize(int32_t nMode) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  // The time of the edit unit at file position POSITION.
  virtual double GetPositionTime(uint64_t nPosition) { (void)nPosition; return 0.0; }

  // Edit-rate units (frames) an edit unit covers: 50, or 60 outside the 25 Hz system.
  uint32_t FramesPerUnit() const { return m_nFramesPerUnit; }

 protected:
  bool HaveSegment() const { return m_nCurrentSegment < m_segments.size(); }
  const EssenceSegment& Segment() const { return m_segments[m_nCurrentSegment]; }
  uint64_t PartitionEnd(size_t nSegment) const;
  // The start of the last whole edit unit of segment S; its essence start when it holds none.
  uint64_t LastUnitStart(size_t nSegment) const;
  // The segment holding frame N (N beyond the duration refused unless ATEND); false for none.
  bool SegmentOfFrame(uint64_t n, bool bAtEnd, size_t& nSegment) const;
  // After an edit unit: the next segment when the position has reached the current one's end.
  void FollowSegment();
  // The index table's element deltas (the header's, else the first segment's).
  const std::vector<Vrk_Mxf::DeltaEntry>& Deltas() const;

  uint32_t m_nFramesPerUnit = 50;
};

class CIMXProxyVideoReader : public CIMXProxyDataReader {
 public:
  static constexpr uint32_t kPictureHeaderSize = 18;

  explicit CIMXProxyVideoReader(std::string sName) : CIMXProxyDataReader(1, std::move(sName)) {}

  int32_t Initialize(int32_t nMode) override;
  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo) override;
  // One picture a call (the descriptor's picture header in front of the first).
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  // 1 beyond the clip; 100 when the edit unit is not there.
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;
  int OnPictureDescriptor(const uint8_t* pValue, uint64_t nLength) override;
  double GetPositionTime(uint64_t nPosition) override;

  uint32_t SlotSize() const { return m_nSlotSize; }
  uint32_t PictureIndex() const { return m_nPictureIndex; }
  bool HeaderPending() const { return m_bHeaderPending; }

 private:
  void ResetSlots();
  // The picture of the slot at OFFSET of the buffered unit, less its 0x7F padding.
  uint32_t PictureLength(uint32_t nOffset) const;
  bool SequenceHeaderAt(uint32_t nOffset) const;
  int32_t HandOut(uint8_t* pDest, uint32_t nOffset, uint32_t* pnSize);
  // Steps into the edit unit before the read position: 0, or 100 at the start.
  int32_t EnterPreviousUnit();

  uint8_t m_header[kPictureHeaderSize] = {};
  bool m_bHaveHeader = false;
  uint8_t m_nAspect = 0;
  uint32_t m_nSlotSize = 76800;
  bool m_bHeaderPending = false;
  uint32_t m_nSlotOffset = 0;  // within the edit unit at the read position
  uint32_t m_nAreaLeft = 0;
  uint32_t m_nPictureIndex = 0;
};

class CIMXProxyAudioReader : public CIMXProxyDataReader {
 public:
  static constexpr uint32_t kBytesPerSecond = 16000;

  explicit CIMXProxyAudioReader(std::string sName) : CIMXProxyDataReader(3, std::move(sName)) {}

  int32_t Initialize(int32_t nMode) override;
  int32_t GetAudioChannels(int32_t* pChannels, int32_t nCapacity) override;
  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override;
  // -1 all four elements, 0 to 3 one of them; -2 for any other.
  int32_t SelectDataStream(int32_t nIndex) override;
  // The selected elements of one edit unit, one after the other.
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t GetPictureFormat(int32_t*, int32_t*, uint8_t*) override { return -1; }
  int OnSoundDescriptor(const uint8_t* pValue, uint64_t nLength) override;
  double GetPositionTime(uint64_t nPosition) override;

  int32_t Selected() const { return m_nSelected; }
  uint32_t AudioOffset() const { return m_nAudioOffset; }
  uint32_t AudioLength() const { return m_nAudioLength; }
  uint32_t Descriptors() const { return m_nDescriptors; }
  uint32_t Channels() const { return m_nChannels; }

 private:
  // Reads the selected elements of the unit at UNIT: 0, 100, 101 (size set) or 103.
  int32_t ReadUnit(uint64_t nUnit, uint8_t* pDest, uint32_t nCapacity, uint32_t* pnSize, double* pTime);
  bool SelectRange(int32_t nIndex);

  uint32_t m_nBits = 0;
  uint32_t m_nChannels = 0;
  uint32_t m_nDescriptors = 0;
  int32_t m_nSelected = -1;
  uint32_t m_nAudioOffset = 0;
  uint32_t m_nAudioLength = 0;
};
