#pragma once

// A-law audio decoder filter for the 8 kHz A-law of proxy recordings: G.711
// expansion, then six-fold linear interpolation to 48 kHz float, one
// single-channel sample per selected output channel. The input holds the
// channels as stereo pairs. Each output lags one input sample behind: a
// stream's first six outputs ramp from 0.0 to its first value.
//
// As the PCM decoder, it reuses its output container, samples and decode
// buffers: a pull overwrites what the previous pull handed out.

#include "zok/core/audio/decoder_channels.h"
#include "zok/core/media/media_filter.h"

#include <memory>
#include <vector>

namespace zok {

class AudioDecoderALaw final : public IMediaFilter {
public:
    static constexpr std::uint32_t kRatio = 6;

    AudioDecoderALaw() = default;

    void PushSample(std::shared_ptr<const ISampleContainer> samples) override;
    // Checks the rate ratio, the channel pairs and the float output at each
    // pull; a failure leaves the pending sample in place.
    std::shared_ptr<const ISampleContainer> PopSample() override;
    void Initialize() override;
    // Any number of input infos; the requested output infos as they are.
    // Last decoded values of channels kept across calls stay.
    void Configure(std::shared_ptr<const IInfoContainer> input, std::shared_ptr<const IInfoContainer> output) override;
    std::shared_ptr<const IInfoContainer> GetInputMedia() const override;
    std::shared_ptr<const IInfoContainer> GetOutputMedia() const override;
    // Releases the decode buffers and restarts the interpolation from 0.0.
    void Reset() override;
    bool IsSynchronous() const override;
    void Flush() override;
    void Close() override;

private:
    std::shared_ptr<const IAudioSample> m_pending;
    std::shared_ptr<IInfoContainer> m_inputInfo;
    std::shared_ptr<IInfoContainer> m_outputInfo;
    std::vector<std::shared_ptr<IBuffer>> m_decodeBuffers;
    std::shared_ptr<const PCMAudioParameters> m_outputParameters;
    detail::AudioInfos m_outputInfos;
    detail::AudioInfos m_inputInfos;
    detail::DecoderChannels m_channels;
    std::vector<float> m_lastValues;
    detail::DecoderOutput m_output;
    std::vector<float*> m_pointers;
};

std::shared_ptr<IMediaFilter> CreateAudioDecoderALaw();

}  // namespace zok
