#pragma once

// The re-decoding video decoder a frame writer drives: compressed sample
// containers in, containers of raw pictures out. Decoders are made by a maker
// the program hands down (one per source video codec).

#include <cstdint>
#include <functional>
#include <memory>

#include "mediavocab/codec/MediaCodes.h"
#include "zok/core/media/sample_container.h"

class CVideoDecoderEx {
 public:
  virtual ~CVideoDecoderEx() = default;
  virtual bool Decode(const std::shared_ptr<const zok::ISampleContainer>& frame) = 0;
  // The pictures of the last Decode (empty when none yet); they stay valid
  // until the next Decode.
  virtual std::shared_ptr<zok::ISampleContainer> GetDecodedFrames() = 0;
  // What the decoder still holds once the input has ended.
  virtual std::shared_ptr<zok::ISampleContainer> FlushFrames() = 0;

  // Decode every super-slow-motion phase, not only phase 0.
  std::uint8_t decodeAllSslmPhases = 0;

  // Null when the maker has no decoder for the type.
  using Maker = std::function<std::shared_ptr<CVideoDecoderEx>(qvn::media::OvxVideoCodec codec)>;
  // Null when MAKER is empty or makes none.
  static std::shared_ptr<CVideoDecoderEx> Create(const Maker& maker, qvn::media::OvxVideoCodec codec) {
    return maker ? maker(codec) : nullptr;
  }
};
