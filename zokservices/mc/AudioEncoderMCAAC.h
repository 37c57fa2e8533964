#pragma once

// The AAC encoder filter: float audio (one mono sample per channel, at most
// two channels) in, one ADTS frame per pull out.

#include "platform/codec/kit/AacEncoder.h"
#include "platform/codec/kit/ByteStream.h"
#include "zok/core/audio/float_to_pcm.h"
#include "zok/core/media/media_filter.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/types.h"
#include "zok/core/params/audio_parameters.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zok {

// The bit-rate index of the encoder settings for a bit rate in bit/s.
std::uint32_t AacBitRateIndex(std::int64_t bitRate);

// Output: audio infos whose first one has AACAudioParameters (channels per
// packet: 2 for stereo; bit rate; bits per sample: 24 or 16) and whose first
// channel info gives the channels of each push. The encoder always runs at
// 48000 samples per second; frames are timed from the first push after
// Configure or Flush, 1024 apart.
class AudioEncoderMCAAC final : public IMediaFilter {
public:
    AudioEncoderMCAAC();
    ~AudioEncoderMCAAC() override;
    AudioEncoderMCAAC(const AudioEncoderMCAAC&) = delete;
    AudioEncoderMCAAC& operator=(const AudioEncoderMCAAC&) = delete;

    void PushSample(std::shared_ptr<const ISampleContainer> samples) override;
    std::shared_ptr<const ISampleContainer> PopSample() override;
    void Initialize() override {}
    void Configure(std::shared_ptr<const IInfoContainer> input, std::shared_ptr<const IInfoContainer> output) override;
    std::shared_ptr<const IInfoContainer> GetInputMedia() const override { return m_input; }
    std::shared_ptr<const IInfoContainer> GetOutputMedia() const override { return m_output; }
    void Reset() override {}
    bool IsSynchronous() const override { return false; }
    void Flush() override;
    void Close() override;

private:
    // An output frame's container, its one sample and the sample's buffer,
    // used again once the caller holds none of them.
    struct Output {
        std::shared_ptr<ISampleContainer> container;
        std::shared_ptr<IAudioSample> sample;
        std::shared_ptr<IBuffer> data;
        bool Free() const { return container.use_count() == 1 && sample.use_count() == 2 && data.use_count() == 2; }
    };

    void Collect();
    Output& FreeOutput();

    std::uint32_t m_inputChannels = 0;
    std::uint32_t m_outputChannels = 0;
    std::vector<std::shared_ptr<const IAudioInfo>> m_outputInfos;
    std::vector<std::shared_ptr<const IAudioInfo>> m_inputInfos;
    ISampleContainer::AudioSamples m_pushed;  // the push's samples, storage reused
    std::shared_ptr<IInfoContainer> m_input;
    std::shared_ptr<IInfoContainer> m_output;
    TimeLimits m_template;
    bool m_firstPushPending = true;
    std::vector<std::uint8_t> m_staging;
    std::shared_ptr<const AACAudioParameters> m_outputParameters;
    std::shared_ptr<PCMAudioParameters> m_encoderInput;
    std::shared_ptr<ISpecializedAudioDecoderFloatToInt> m_converter;
    std::vector<std::shared_ptr<const ISampleContainer>> m_queue;  // frames from m_queueHead on are ready
    std::size_t m_queueHead = 0;
    std::vector<Output> m_outputs;
    std::shared_ptr<const ISampleContainer> m_empty;
    qvn::platform::codec::kit::AacEncoder* m_encoder = nullptr;
    qvn::platform::codec::kit::RingStream* m_ring = nullptr;
    bool m_stereo = false;
    std::uint32_t m_bits = 16;
};

}  // namespace zok
