#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "codecs/dnxhd/DNxHDEngine.h"
#include "formathandlers/decoders/VideoDecoder.h"

// DNxHD (VC-3) frames through the DNxHD engine. The compressed data handed
// to Decode is 16-byte aligned.
class CDNxHDDecoder : public IVideoDecoder {
 public:
  // Decode answers besides the engine's: a frame shorter than its compression
  // ID's size, or larger than the picture sized on the first frame.
  static constexpr int kShortFrame = -202;
  static constexpr int kFrameLargerThanPicture = -4;

  CDNxHDDecoder();
  ~CDNxHDDecoder() override;

  int SetOutputFourCC(uint32_t fourCC) {
    m_outputFourCC = fourCC;
    return 0;
  }
  int SetDecodeType(int type) {
    m_decodeType = static_cast<int16_t>(type);
    return 0;
  }
  // Reads and keeps the header of the size bytes at frame; null when unread.
  const DNxHDFrameInfo* ReadFrameInfo(const uint8_t* frame, uint32_t size);
  // The target's picture for a frame (the kept one when info is null):
  // MemAlloc's result, or -1 without a valid record.
  int AllocateTarget(int32_t chromaFormat, const DNxHDFrameInfo* info);

  int Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) override;
  int UnpackFields(CVideoTarget* first, CVideoTarget* second, bool topFirst) override;

  bool m_bForceFrameStructure = false;

 private:
  DNxHDEngineHandle m_hEngine = nullptr;
  DNxHDFrameInfo m_info;
  uint32_t m_outputFourCC;
  int16_t m_decodeType = 3;
  // The packed layouts write whole 16-line macroblock rows: a picture whose
  // buffer ends inside the last row is decoded here and copied.
  std::unique_ptr<uint8_t, decltype(&std::free)> m_scratch{nullptr, &std::free};
  size_t m_scratchSize = 0;
};
