#pragma once

#include "zokCore_export.h"

// PCM audio decoder filter: one PCM input of any layout the PCM-to-float
// converters support, out as one single-channel float sample per selected
// output channel. A push is followed by one pull; the filter holds at most
// one pending sample.
//
// Once configured the filter allocates nothing per block: the output
// container, its samples and their decode buffers are made by Configure and
// reused, so a pull overwrites what the previous pull handed out. A consumer
// finishes with (or copies) the output before it pulls again.

#include "zok/core/audio/decoder_filter.h"
#include "zok/core/audio/pcm_to_float.h"

#include <memory>
#include <vector>

namespace zok {

class ZOKCORE_API AudioDecoderPCM final : public detail::AudioDecoderFilter {
public:
    AudioDecoderPCM() = default;

    // Keeps the container's one PCM audio sample, replacing one not decoded.
    // A sample whose channels or data do not match the input is refused.
    void PushSample(std::shared_ptr<const ISampleContainer> samples) override;
    // Decodes the pending sample; empty without one.
    std::shared_ptr<const ISampleContainer> PopSample() override;
    // One PCM input info; one single-channel 32-bit float output info per
    // selected channel, at the input's sample rate. Nothing changes when a
    // check fails.
    void Configure(std::shared_ptr<const IInfoContainer> input, std::shared_ptr<const IInfoContainer> output) override;
    // Releases the memory of the decode buffers.
    void Reset() override;

private:
    std::shared_ptr<ISpecializedAudioDecoderPcmToFloat> m_converter;
    std::uint32_t m_inputSampleSize = 0;
    detail::DecoderOutput m_output;
    std::vector<float*> m_pointers;
};

// A new PCM decoder wrapped in a MediaFilterNanny.
ZOKCORE_API std::shared_ptr<IMediaFilter> CreateAudioDecoderPCM();

}  // namespace zok
