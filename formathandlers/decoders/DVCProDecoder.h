#pragma once

#include <cstdint>

#include "formathandlers/decoders/VideoDecoder.h"
#include "platform/codec/intra/IntraCodecs.h"

struct DvFrameDetails {
  uint32_t frameType = 0;  // 1 progressive, 2 interlaced
  uint32_t height = 0;
  uint32_t width = 0;
  bool interlaced = false;
};

// DV, DVCPRO 50 and DVCPRO HD frames in the standard DIF layout into 'YUY2'
// pictures through the codec layer's DV decoder.
class CVDVCProDecoder : public IVideoDecoder {
 public:
  // requiresDv100: the decoder must handle DVCPRO HD.
  explicit CVDVCProDecoder(bool requiresDv100 = false);
  ~CVDVCProDecoder() override;

  // Reads and keeps the facts of the size bytes at frame; with no frame, the
  // kept ones. Null when none are known.
  DvFrameDetails* GetCompressedFrameDetails(const uint8_t* frame, uint32_t size);
  int AllocateTarget(int32_t chromaFormat, const DvFrameDetails* details);

  int Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) override;
  int IsTopFieldFirst() override { return m_bTopFieldFirst ? 1 : 0; }
  int UnpackFields(CVideoTarget* first, CVideoTarget* second, bool topFirst) override;

  bool IsAvailable() const { return m_bAvailable; }
  bool IsFastMode() const { return m_bFastMode; }

  bool m_bSingleField = false;

 private:
  bool m_bTopFieldFirst = true;
  bool m_bAvailable = false;
  qvn::platform::codec::DvDecoder* m_hDecoder = nullptr;
  DvFrameDetails m_details;
  bool m_bRequiresDv100;
  bool m_bFastMode = false;
};
