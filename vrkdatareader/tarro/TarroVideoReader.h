#pragma once

// The video of an archive file, element by element, forward or backward. A
// whole block is read at a time; forward, a thread of the reader reads the
// next block into the other half of a double buffer meanwhile.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Thread.h"
#include "toolbox/file/FileIoCommon.h"
#include "vrkdatareader/tarro/TarroDataReader.h"

class CTarroVideoReader : public CTarroDataReader {
 public:
  static constexpr uint32_t kAllChannels = 0x10000000;
  static constexpr uint32_t kKeepPrivateData = 0x2000000;

  explicit CTarroVideoReader(const std::string& sName);
  ~CTarroVideoReader() override;

  // The codec readers convert the bare essence: they never keep the private data blocks.
  void SetFlags(uint32_t nFlags) override;
  void AddFlags(uint32_t nFlags) override;

  int32_t Initialize(int32_t nMode) override;
  int32_t Close() override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t SkipNextData() override;
  int32_t SkipPrevData() override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnApplied) override;
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;
  // A new array (array delete) of the current block's descriptor bytes; the result is their length.
  int32_t GetEssenceHeader(void** ppHeader) override;
  bool GetDataDescriptor(void** ppData, int32_t* pnSize) override;
  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo) override;
  // The fields per element; the aspect-ratio code and the channels handed out per frame through the outputs.
  int32_t GetPictureFormat(int32_t* pChannels, int32_t* pUnused, uint8_t* pAspect) override;

  // 0; 1 a failed wait; 2 a short read; 3 a block whose first or last element is missing; -1 a read error.
  int LoadCurrentBlock();
  double GetPositionSeconds();
  uint32_t ElementIndex() const { return m_nElementIndex; }
  uint32_t ElementCount() const { return m_nElementCount; }

 protected:
  CTarroVideoReader(const std::string& sName, bool bBareEssence);
  // The element the reader stands on, after its private data blocks; null
  // when there is none or a private data block is malformed (BAD set then).
  const uint8_t* CurrentEssence(uint32_t* pnSize, bool* pbBadPrivateData);
  // The next or previous element in the block, not copied (a pointer into the block buffer).
  int32_t ReadElement(bool bNext, const uint8_t*& data, uint32_t& size, double* pTime);
  // Moves back over COUNT elements read forward (or on over elements read backward).
  void UndoElements(bool bNext, uint32_t nCount);

 private:
  void PrefetchThread();
  void WaitPrefetch();
  void RequestPrefetch();
  uint32_t Step() const;
  int32_t Deliver(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime);

  uint32_t m_nElementCount = 0;
  uint32_t m_nElementIndex = 0;
  qvn::platform::Thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_bReadRequest = false, m_bBlockDone = false, m_bStop = false;
  bool m_bPrefetchPending = false;
  VrkTbx::CZeroedBuffer m_buffers;  // two blocks, the one read and the one read ahead
  int m_nHalf = 0;
  int m_halfResult[2] = {0, 0};
  uint32_t m_halfBytes[2] = {0, 0};
  uint8_t* m_pCurrentData = nullptr;
  uint32_t m_nElemsPerFrame = 0;
  uint32_t m_nFieldsPerElement = 1;
  bool m_bBareEssence = false;
};

// Moves DATA past the private data blocks at its start; false (nothing
// moved) when one of them is malformed.
bool SkipPrivateDataBlocks(const uint8_t*& data, uint32_t& size);
