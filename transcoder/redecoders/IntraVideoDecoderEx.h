#pragma once

// The shared frame of the intra-frame re-decoding decoders: the compressed
// frames of one codec variant are decoded into one picture per
// super-slow-motion phase, and one output container of raw samples, built at
// the first frame, is pointed at those pictures after every good pass.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "transcoder/base/VideoDecoderEx.h"
#include "transcoder/redecoders/VideoDecoderExUtils.h"
#include "zok/core/media/video_sample.h"

class IntraVideoDecoderEx : public CVideoDecoderEx {
 public:
  using RawSamples = std::vector<std::shared_ptr<zok::IVideoSample>>;

  ~IntraVideoDecoderEx() override = default;

  // True when the container was decoded, or was the one decoded last.
  // Failures are logged under the class's name and give false; no exception
  // leaves it.
  bool Decode(const std::shared_ptr<const zok::ISampleContainer>& container) final;
  // The output container (the same object after every call), empty before
  // the first good Decode. Its pictures stay valid until the next Decode.
  std::shared_ptr<zok::ISampleContainer> GetDecodedFrames() override { return m_output; }
  // Nothing is held back.
  std::shared_ptr<zok::ISampleContainer> FlushFrames() override { return nullptr; }

 protected:
  IntraVideoDecoderEx(const char* className, int32_t variant);

  // The class's steps between the start of a pass and FillOutputFrames.
  virtual void DecodeSteps(const zok::ISampleContainer& container) = 0;
  // One compressed frame into the picture of key.
  virtual void DecodeFrame(const uint8_t* data, uint32_t size, uint32_t key, const CTimeCode& timeCode) = 0;
  // One raw sample per selected frame of the list.
  virtual RawSamples BuildRawSamples(const zok::ISampleContainer::VideoSamples& frames);
  // Decodes every selected frame of the pass, each at FrameTimeCode.
  virtual void DecodeFrames(const zok::ISampleContainer& container);
  // The time code DecodeFrame gets with a frame: the frame's own.
  virtual CTimeCode FrameTimeCode(const std::shared_ptr<const zok::IVideoSample>& sample) const {
    return VideoDecoderExUtils::TimeCodeOf(sample);
  }

  // The video samples of the container in decoding, all of them and those
  // of the decoder's codec variant (listed once per pass).
  const zok::ISampleContainer::VideoSamples& PassVideo() const { return m_all; }
  const zok::ISampleContainer::VideoSamples& PassFrames() const { return m_frames_; }

  void BuildOuputFrame(const zok::ISampleContainer& container);
  bool OutputBuilt() const { return m_output != nullptr; }
  // True when the frame of this phase is decoded in this pass.
  bool Selected(uint32_t phase) const { return phase == 0 || decodeAllSslmPhases != 0; }
  // Throws after logging at error level.
  [[noreturn]] void Fail(const std::string& text) const;
  // The interlaced test of the reordering: scan mode 1 of the first frame of the variant.
  bool IsInterlaced() const;

  CVideoTarget& TargetOf(uint32_t key) { return VideoDecoderExUtils::TargetOf(m_frames, key); }
  VideoDecoderExUtils::FrameMap& Frames() { return m_frames; }
  int32_t Variant() const { return m_variant; }
  const std::string& ClassName() const { return m_className; }

  // Records a phase decoded by the pass in progress.
  void NotePhase(uint32_t phase) { m_passPhases.push_back(phase); }
  // The number of phases the pass decoded; throws std::runtime_error unless
  // they are 0 to N-1.
  uint32_t PassRate();

  // The timecode the pass in progress will record once it succeeds.
  CTimeCode m_passTimeCode;

 private:
  bool IsAlreadyDecoded(const zok::ISampleContainer& container) const;
  void FillOutputFrames(const zok::ISampleContainer& container);

  const std::string m_className;
  const int32_t m_variant;
  std::mutex m_lock;
  CTimeCode m_lastTimeCode;
  std::shared_ptr<zok::ISampleContainer> m_output;
  RawSamples m_raw;
  std::vector<bool> m_rawInOutput;
  zok::ISampleContainer::AudioSamples m_outAudio;
  zok::ISampleContainer::AncillarySamples m_outAncillary;
  VideoDecoderExUtils::FrameMap m_frames;
  std::vector<uint32_t> m_passPhases;
  zok::ISampleContainer::VideoSamples m_all;
  zok::ISampleContainer::VideoSamples m_frames_;
};
