#pragma once

#include <cstdint>

#include "formathandlers/decoders/VideoDecoder.h"
#include "zok/core/prores/ProRes.h"

struct ProResFrameHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t chromaFormat = 0;  // 2 or 3
  bool progressive = false;
  uint8_t aspectCode = 0;     // 1 to 4, else 0
  uint32_t frameRateCode = 0; // 1 to 8, else 0
  bool valid = false;
  uint8_t matrixCoefficients = 0;
  bool bare = false;          // no 8-byte size and "icpf" prefix: the server layout
  uint32_t fourCC = 0;        // always 'UYVY'
  uint32_t headerSize = 0;
  uint32_t firstPictureSize = 0;
};

// ProRes frames in the standard layout, or bare (the server layout: frame
// header and picture without the prefix; an interlaced frame as two bare
// fields in two calls), into 8-bit 'UYVY' pictures.
class CProResDecoder : public IVideoDecoder {
 public:
  static constexpr uint32_t kMinWorkBytes = 0xFC000;

  CProResDecoder();
  ~CProResDecoder() override;

  int Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) override;
  int UnpackFields(CVideoTarget* first, CVideoTarget* second, bool topFirst) override;
  virtual int DecodeStandardFrame(const uint8_t* frame, uint32_t size, CTimeCode timeCode);

  // True when the header of the `size` bytes at frame was read.
  static bool ParseFrameHeader(ProResFrameHeader& header, const uint8_t* frame, uint32_t size);
  // Wraps a bare frame into the standard layout in out (outCapacity bytes);
  // with append, adds a bare second field's picture to the first field already
  // built there. 0, -1 invalid header, -2 unreadable input, too small output
  // or an already prefixed source.
  static int BuildStandardFrame(const uint8_t* src, uint32_t size, uint8_t* out, uint32_t outCapacity, bool append);
  int PrepareTarget(const ProResFrameHeader& header, bool singleField, const CTimeCode& timeCode);

  bool m_bSingleField = false;
  // Workers of the decoder, read when it is first opened; 0: one per processor.
  int m_nWorkers = 0;

 private:
  int EnsureWorkBuffer(uint32_t need);

  uint32_t m_workCapacity = 0;
  uint8_t* m_pWork = nullptr;
  uint32_t m_fieldCounter = 0;
  WPRDecoderHandle m_hDecoder = nullptr;
  WPRFrameDescription m_output;
};
