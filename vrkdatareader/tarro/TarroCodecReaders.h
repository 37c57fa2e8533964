#pragma once

// Archive-file video readers that hand a codec's fields on in the codec's
// standard frame form: the stored elements go through the same conversions
// as the gateway readers'. All of them strip the private data blocks.

#include <cstdint>
#include <string>
#include <vector>

#include "vrkdatareader/essence/EssenceHelpers.h"
#include "vrkdatareader/tarro/TarroVideoReader.h"

// DNxHD (VC-3): both fields of a frame (one for a single-field header), each
// padded back to the full VC-3 field size.
class CTarroDNxHDVideoReader : public CTarroVideoReader, public CDNxHDFieldPadding {
 public:
  // The bytes of the reader's own buffer: two fields of any VC-3 compression the server stores.
  static constexpr uint32_t kOwnBufferSize = 4u << 20;

  CTarroDNxHDVideoReader(int32_t nUnused, const std::string& sName);
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;

 private:
  // One element copied to DEST and padded there: 0 with its padded size, or
  // 101 with the padded size when that exceeds CAPACITY.
  int32_t ReadPadded(bool bNext, uint8_t* dest, uint32_t capacity, uint32_t& size, double* pTime, bool& single);
  std::vector<uint8_t> m_own;
};

// DVCPRO 50 and DVCPRO HD: the DIF blocks of the stored frame put back in the
// standard order by the installed frame helpers.
class CTarroDVCProVideoReader : public CTarroVideoReader {
 public:
  CTarroDVCProVideoReader(int32_t nUnused, const std::string& sName);
  // -12 no element, -13 a malformed private data block, 45 a frame the helpers do not understand.
  int32_t Initialize(int32_t nMode) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  uint32_t FrameSize() const { return m_nFrameSize; }

 private:
  int32_t Convert(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime);
  std::vector<uint8_t> m_frame;
  uint32_t m_nFrameSize = 0;
  int m_nAspect = 0;
};

// ProRes: the stored pictures of a frame (one per field) joined into one
// standard frame.
class CTarroProResVideoReader : public CTarroVideoReader, public CVrkProResHelper {
 public:
  CTarroProResVideoReader(int32_t nUnused, const std::string& sName);
  // -12 no element, -13 a malformed private data block, 45 no frame header.
  int32_t Initialize(int32_t nMode) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;

 private:
  bool m_bReady = false;
};

// AVC-Intra: the stored frame with its frame header rebuilt for the clip's
// format; the parameter sets come with the first frame read.
class CTarroAVCIntraVideoReader : public CTarroVideoReader {
 public:
  CTarroAVCIntraVideoReader(int32_t nUnused, const std::string& sName);
  int32_t Initialize(int32_t nMode) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int FormatIndex() const { return m_nFormatIndex; }

 private:
  int32_t Convert(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime);
  std::vector<uint8_t> m_frame;
  int m_nFormatIndex = 22;
  bool m_bFirstFrame = true;
};
