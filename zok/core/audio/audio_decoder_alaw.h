#pragma once

#include "zokCore_export.h"

// A-law audio decoder filter for the 8 kHz A-law of proxy recordings: G.711
// expansion, then six-fold linear interpolation to 48 kHz float, one
// single-channel sample per selected output channel. The input holds the
// channels as stereo pairs. Each output lags one input sample behind: a
// stream's first six outputs ramp from 0.0 to its first value.
//
// As the PCM decoder, it reuses its output container, samples and decode
// buffers: a pull overwrites what the previous pull handed out.

#include "zok/core/audio/decoder_filter.h"

#include <memory>
#include <vector>

namespace zok {

class ZOKCORE_API AudioDecoderALaw final : public detail::AudioDecoderFilter {
public:
    static constexpr std::uint32_t kRatio = 6;

    AudioDecoderALaw() = default;

    void PushSample(std::shared_ptr<const ISampleContainer> samples) override;
    // Checks the rate ratio, the channel pairs and the float output at each
    // pull; a failure leaves the pending sample in place.
    std::shared_ptr<const ISampleContainer> PopSample() override;
    // Any number of input infos; the requested output infos as they are.
    // Last decoded values of channels kept across calls stay.
    void Configure(std::shared_ptr<const IInfoContainer> input, std::shared_ptr<const IInfoContainer> output) override;
    // Releases the decode buffers and restarts the interpolation from 0.0.
    void Reset() override;

private:
    std::vector<float> m_lastValues;
    detail::DecoderOutput m_output;
    std::vector<float*> m_pointers;
};

ZOKCORE_API std::shared_ptr<IMediaFilter> CreateAudioDecoderALaw();

}  // namespace zok
