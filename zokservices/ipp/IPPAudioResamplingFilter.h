#pragma once

// Sample-rate conversion of one channel of float audio.
//
// Input: audio infos whose first one carries the input rate; pushed samples
// hold single-channel floats, timed in a scale of seconds. Output: audio infos
// whose first one has PCMAudioParameters with the output rate and the channel
// info every output sample gets. Output comes in chunks of as many output
// samples as the first pushed sample lasts (the last chunk after Flush may be
// shorter), contiguous from the first sample's start on the output rate.
//
// 65 input samples of history stand before the first sample so that output
// and input start together; after each pull 130 input samples stay buffered
// (65 of context, 65 of look-ahead that Flush pads out with zeros). The
// resampler's fractional time is carried from pull to pull.

#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/media_filter.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/params/audio_parameters.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qvn::platform::ipp {
struct PolyphaseState;
}

namespace zok {

class IPPAudioResamplingFilter final : public IMediaFilter {
public:
    static constexpr std::int32_t kHistory = 65;
    static constexpr std::int32_t kFilterLength = 2 * (kHistory - 1);
    static constexpr float kGain = 0.98f;

    IPPAudioResamplingFilter() = default;
    // Close releases the resampler state; a filter never closed releases it here.
    ~IPPAudioResamplingFilter() override = default;
    IPPAudioResamplingFilter(const IPPAudioResamplingFilter&) = delete;
    IPPAudioResamplingFilter& operator=(const IPPAudioResamplingFilter&) = delete;

    void PushSample(std::shared_ptr<const ISampleContainer> samples) override;
    std::shared_ptr<const ISampleContainer> PopSample() override;
    void Initialize() override;
    void Configure(std::shared_ptr<const IInfoContainer> input, std::shared_ptr<const IInfoContainer> output) override;
    std::shared_ptr<const IInfoContainer> GetInputMedia() const override { return m_input; }
    std::shared_ptr<const IInfoContainer> GetOutputMedia() const override { return m_output; }
    void Reset() override;
    // True when no input is buffered.
    bool IsSynchronous() const override { return CanPushSample(); }
    void Flush() override;
    void Close() override;

    bool CanPushSample() const;

private:
    void AppendZeros(std::uint32_t count);
    // Converts what is buffered; end >= 0 drops output at or after that input position.
    void Resample(double end);

    std::shared_ptr<IInfoContainer> m_input;
    std::shared_ptr<IInfoContainer> m_output;
    std::shared_ptr<const PCMAudioParameters> m_outputParameters;
    std::vector<std::shared_ptr<const IAudioInfo>> m_outputInfos;
    std::vector<std::shared_ptr<const IAudioInfo>> m_inputInfos;
    ISampleContainer::AudioSamples m_pushed;  // the push's samples, storage reused
    struct StateDeleter {
        void operator()(qvn::platform::ipp::PolyphaseState* state) const;
    };
    std::unique_ptr<qvn::platform::ipp::PolyphaseState, StateDeleter> m_state;
    std::int32_t m_inputRate = 1;
    std::int32_t m_outputRate = 1;
    std::int32_t m_history = 0;
    std::int64_t m_outputPosition = 0;
    std::uint32_t m_chunkLength = 0;
    double m_time = 0.0;  // resampler time, in input samples from the buffer's start
    bool m_firstPushPending = true;
    bool m_endOfStream = false;
    std::shared_ptr<IBuffer> m_inputBuffer;
    std::shared_ptr<IBuffer> m_outputBuffer;
    // The last output handed out, for reuse once the caller let it go.
    std::shared_ptr<ISampleContainer> m_delivered;
    std::shared_ptr<IAudioSample> m_deliveredSample;
    std::shared_ptr<IBuffer> m_deliveredData;
};

}  // namespace zok
