#pragma once

// Between a frame writer and its decoder: the frame restricted to the video
// stream the writer's view names, decoded, and the decoder's output
// restricted the same way.

#include <memory>

#include "transcoder/base/VideoDecoderEx.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"

class CFrameDecoderStage {
 public:
  // Throws std::runtime_error("Invalid decoder") for an empty decoder.
  explicit CFrameDecoderStage(std::shared_ptr<CVideoDecoderEx> decoder);

  // The description must hold exactly one video stream with parameters, else
  // std::runtime_error("Invalid config").
  void SetSourceInfo(const std::shared_ptr<const zok::IInfoContainer>& info);
  bool Decode(const std::shared_ptr<const zok::ISampleContainer>& frame);
  std::shared_ptr<zok::ISampleContainer> GetDecodedFrame();
  std::shared_ptr<zok::ISampleContainer> Flush();

  CVideoDecoderEx& Decoder() const { return *m_pDecoder; }

 private:
  std::shared_ptr<zok::ISampleContainer> Restrict(const std::shared_ptr<const zok::ISampleContainer>& frame) const;

  std::shared_ptr<CVideoDecoderEx> m_pDecoder;
  std::shared_ptr<const zok::IVideoInfo> m_video;
};
