#pragma once

// The MPEG audio decoder filter (Layer II frames of one or more tracks in,
// one float PCM sample per output channel out) and the MPEG audio data
// analyser (parameters from a buffer's first frame header).

#include "zok/core/audio/audio_data_analyser.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/media_filter.h"
#include "zok/core/params/audio_parameters.h"
#include "zokservices/mpegaudio/M2ADecoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zok {

// Input: audio infos with MpegAudioParameters (channels and bytes per packet)
// whose channel infos select the channels to decode; a sample's data holds
// the frames of track 0, then of track 1, ... Output: one audio info per
// output channel with float PCMAudioParameters; the first channel index of
// each names the decoded channel it takes (channel c of track t is number
// t * channels-per-packet + c).
//
// The first 480 decoded samples (the synthesis delay) are dropped; then each
// pull delivers the whole 1152-sample frames decoded so far, and after Flush
// one pull delivers the remainder.
class AudioDecoderMpeg final : public IMediaFilter {
public:
    static constexpr std::uint32_t kDelay = 480;

    AudioDecoderMpeg() = default;

    void PushSample(std::shared_ptr<const ISampleContainer> samples) override;
    std::shared_ptr<const ISampleContainer> PopSample() override;
    void Initialize() override {}
    void Configure(std::shared_ptr<const IInfoContainer> input, std::shared_ptr<const IInfoContainer> output) override;
    std::shared_ptr<const IInfoContainer> GetInputMedia() const override { return m_input; }
    std::shared_ptr<const IInfoContainer> GetOutputMedia() const override { return m_output; }
    void Reset() override;
    bool IsSynchronous() const override { return true; }
    void Flush() override { m_endOfStream = true; }
    void Close() override {}

private:
    void DecodePending();

    std::uint32_t m_selectedChannels = 0;
    std::uint32_t m_outputChannels = 0;
    std::vector<std::shared_ptr<CM2ADecoder>> m_decoders;
    std::shared_ptr<const IAudioSample> m_pending;
    std::shared_ptr<IInfoContainer> m_input;
    std::shared_ptr<IInfoContainer> m_output;
    std::vector<std::shared_ptr<const IAudioInfo>> m_inputInfos;
    std::vector<std::shared_ptr<const IAudioInfo>> m_outputInfos;
    std::vector<std::int32_t> m_outputSources;
    std::vector<std::shared_ptr<IBuffer>> m_accumulation;
    std::vector<float> m_scratch;  // second channel of a frame nobody asked for
    std::shared_ptr<const PCMAudioParameters> m_outputParameters;
    std::shared_ptr<const ITrack> m_outputTrack;
    bool m_startup = true;
    bool m_endOfStream = false;
    std::int64_t m_timeOrigin = 0;
    std::int64_t m_lastStart = 0;
};

// Describes MPEG audio from the first frame header of a buffer.
class MpegAudioAnalyser final : public IAudioDataAnalyser {
public:
    // Refuses an empty buffer and a header it cannot read.
    std::shared_ptr<IAudioParameters> GetAudioParameters(std::shared_ptr<IBuffer> data) const override;
    // Samples per channel of the buffer's frames; 0 without data, MPEG
    // parameters or a selected channel.
    std::uint32_t GetNumberOfSamples(std::shared_ptr<IBuffer> data, std::shared_ptr<const IAudioParameters> parameters,
                                     std::shared_ptr<const IChannelInfo> channelInfo) const override;

private:
    mutable CM2ADecoder m_decoder;
};

}  // namespace zok
