#pragma once

// The AAC decoder filter: AAC access units (ADTS frames or raw units), one
// audio sample per push, in; one float sample per output channel out, timed
// on the input sample rate.

#include "platform/codec/kit/ByteStream.h"
#include "zok/core/audio/pcm_to_float.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/media_filter.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/params/audio_parameters.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zok {

// Input: audio infos whose first one carries the stream's sample rate and
// whose channel infos add up to the coded channel count. Output: one audio
// info per wanted channel, the first with PCMAudioParameters; the first
// channel index of each names the decoded channel it carries.
//
// The audio of the first sample after Configure or Reset is dropped; the
// next pull is stamped with that sample's start. Output samples share the
// filter's channel buffers, valid until the next pull.
class AudioDecoderMCAAC final : public IMediaFilter {
public:
    AudioDecoderMCAAC() = default;
    ~AudioDecoderMCAAC() override;
    AudioDecoderMCAAC(const AudioDecoderMCAAC&) = delete;
    AudioDecoderMCAAC& operator=(const AudioDecoderMCAAC&) = delete;

    void PushSample(std::shared_ptr<const ISampleContainer> samples) override;
    std::shared_ptr<const ISampleContainer> PopSample() override;
    void Initialize() override;
    void Configure(std::shared_ptr<const IInfoContainer> input, std::shared_ptr<const IInfoContainer> output) override;
    std::shared_ptr<const IInfoContainer> GetInputMedia() const override { return m_input; }
    std::shared_ptr<const IInfoContainer> GetOutputMedia() const override { return m_output; }
    void Reset() override;
    bool IsSynchronous() const override { return true; }
    void Flush() override {}
    void Close() override;

private:
    void SetUpParser(const IAudioSample& sample, const std::uint8_t* data, std::uint32_t size);
    bool Decode(const std::uint8_t* data, std::uint32_t size);
    void Convert(std::uint32_t channels, std::uint32_t samples);
    std::shared_ptr<const ISampleContainer> BuildOutput();

    std::uint32_t m_inputRate = 0;
    std::uint32_t m_inputChannels = 0;
    std::uint32_t m_outputChannels = 0;
    std::shared_ptr<const IAudioSample> m_pending;
    ISampleContainer::AudioSamples m_pushed;  // the push's samples, storage reused
    std::shared_ptr<IInfoContainer> m_input;
    std::shared_ptr<IInfoContainer> m_output;
    std::shared_ptr<IBuffer> m_staging;
    std::vector<std::shared_ptr<IBuffer>> m_channels;
    // The last output handed out, for reuse once the caller let it go.
    std::shared_ptr<ISampleContainer> m_delivered;
    std::vector<std::shared_ptr<IAudioSample>> m_deliveredSamples;
    std::shared_ptr<const PCMAudioParameters> m_outputParameters;
    std::shared_ptr<const ITrack> m_outputTrack;
    std::vector<std::shared_ptr<const IAudioInfo>> m_outputInfos;
    std::vector<std::shared_ptr<const IAudioInfo>> m_inputInfos;
    bool m_parserPending = true;
    bool m_firstOutputPending = true;
    bool m_extraChannelsReported = false;
    qvn::platform::codec::kit::ByteStream* m_stream = nullptr;
    std::shared_ptr<ISpecializedAudioDecoderPcmToFloat> m_converter;
    std::vector<float> m_discard;   // channels of a frame beyond the configured count
    std::vector<float*> m_writers;  // per frame channel, where the converter writes
    std::int64_t m_nextStart = 0;
};

}  // namespace zok
