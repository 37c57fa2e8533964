#pragma once

#include <cstdint>
#include <memory>

#include "formathandlers/decoders/VideoDecoder.h"
#include "zok/core/parsers/h264_parser.h"

// H.264 / AVC access units into packed 4:2:2 pictures ('YUY2') through the
// codec layer; also the two header analyses of the core's H.264 parser,
// which need no decoder.
class CH264Decoder : public IVideoDecoder {
 public:
  enum H264Error {
    kLibraryUnavailable = -6,  // the codec cannot be loaded or its decoder opened
    kStatusError = -7,         // the decoder reports an error
    kAllocationFailed = -8,    // the target's frame cannot be allocated
    kNoTarget = -9,            // a picture is ready but no target is set
  };

  CH264Decoder();
  ~CH264Decoder() override;

  // 0 a picture delivered; -1 none from this frame (or an unexpected
  // exception); an H264Error.
  int Decode(const uint8_t* frame, uint32_t size, CTimeCode timeCode) override;

  // Streaming use, pictures leaving in the library's display order: push one
  // access unit, then pull until no picture is ready.
  // Takes the bytes of one unit (*pushed: the count taken) and clears the
  // end-of-stream flag. 0, or kLibraryUnavailable.
  int PushData(const uint8_t* data, uint32_t count, uint32_t* pushed);
  // Decodes what was pushed; a ready picture goes into m_pTarget and *ready
  // becomes 1 (else 0). With the end-of-stream flag set, each call hands out
  // one of the pictures the library still holds. 0, or an H264Error.
  int PullPicture(uint8_t* ready);
  void SetEndOfStream(bool endOfStream) { m_bEndOfStream = endOfStream; }
  // Pictures as 4:2:2 planes (YYUV: luma, then both chroma planes half as
  // wide) instead of packed YUY2. Set before the first picture.
  void SetPlanarOutput(bool planar);
  // Decodes on that many frame threads (0: one per core) from the next
  // open; pictures then leave a few pushes later. Before the first push.
  void SetFrameThreads(int threads);
  bool IsEndOfStream() const { return m_bEndOfStream; }

  // 0, or -2 stream not supported, -3 a start code inside a field, -4 not
  // enough data, -1 anything else.
  int AnalyseHeader(const uint8_t* bytes, uint32_t length, zok::h264_header_struct& header);
  int AnalyseSequenceParameterSets(const uint8_t* bytes, uint32_t length, zok::h264_header_struct& header);

  struct H264Impl;

 private:
  std::unique_ptr<H264Impl> m_pImpl;
  bool m_bEndOfStream = false;
};
