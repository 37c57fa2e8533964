#pragma once

// PCM audio decoder filter: one PCM input of any layout the PCM-to-float
// converters support, out as one single-channel float sample per selected
// output channel. A push is followed by one pull; the filter holds at most
// one pending sample.
//
// Once configured the filter allocates nothing per block: the output
// container, its samples and their decode buffers are made by Configure and
// reused, so a pull overwrites what the previous pull handed out. A consumer
// finishes with (or copies) the output before it pulls again.

#include "zok/core/audio/decoder_channels.h"
#include "zok/core/audio/pcm_to_float.h"
#include "zok/core/media/media_filter.h"

#include <memory>
#include <vector>

namespace zok {

class AudioDecoderPCM final : public IMediaFilter {
public:
    AudioDecoderPCM() = default;

    // Keeps the container's one PCM audio sample, replacing one not decoded.
    // A sample whose channels or data do not match the input is refused.
    void PushSample(std::shared_ptr<const ISampleContainer> samples) override;
    // Decodes the pending sample; empty without one.
    std::shared_ptr<const ISampleContainer> PopSample() override;
    void Initialize() override;
    // One PCM input info; one single-channel 32-bit float output info per
    // selected channel, at the input's sample rate. Nothing changes when a
    // check fails.
    void Configure(std::shared_ptr<const IInfoContainer> input, std::shared_ptr<const IInfoContainer> output) override;
    std::shared_ptr<const IInfoContainer> GetInputMedia() const override;
    std::shared_ptr<const IInfoContainer> GetOutputMedia() const override;
    // Releases the memory of the decode buffers.
    void Reset() override;
    bool IsSynchronous() const override;
    void Flush() override;
    void Close() override;

private:
    std::shared_ptr<const IAudioSample> m_pending;
    std::shared_ptr<ISpecializedAudioDecoderPcmToFloat> m_converter;
    std::shared_ptr<IInfoContainer> m_inputInfo;
    std::shared_ptr<IInfoContainer> m_outputInfo;
    std::vector<std::shared_ptr<IBuffer>> m_decodeBuffers;
    std::shared_ptr<const PCMAudioParameters> m_outputParameters;
    detail::AudioInfos m_outputInfos;
    detail::AudioInfos m_inputInfos;
    detail::DecoderChannels m_channels;
    std::uint32_t m_inputSampleSize = 0;
    detail::DecoderOutput m_output;
    std::vector<float*> m_pointers;
};

// A new PCM decoder wrapped in a MediaFilterNanny.
std::shared_ptr<IMediaFilter> CreateAudioDecoderPCM();

}  // namespace zok
