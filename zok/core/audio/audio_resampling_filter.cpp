/*
 * Takes in PCM samples and answers each pull with an empty container. Configure runs the same
 * setup as the A-law decoder, and PushSample keeps the latest valid sample, but PopSample neither
 * reads nor clears it, so pulls can be repeated freely.
 */
#include "zok/core/audio/audio_resampling_filter.h"

#include "zok/core/media/filter_nanny.h"

#include <algorithm>
#include <utility>

namespace zok {

namespace {
constexpr const char* kInitFailed = "AudioResamplingFilter initialize failed";
}  // namespace

void AudioResamplingFilter::Configure(std::shared_ptr<const IInfoContainer> input,
                                      std::shared_ptr<const IInfoContainer> output) {
    Setup setup = SetupAsGiven(input, output, kInitFailed);
    std::vector<float> lastValues = m_lastValues;
    // Unlike the A-law decoder, assign zeroes every channel, so no earlier value survives a new
    // configuration.
    lastValues.assign(setup.channels.inputChannels, 0.0f);

    Adopt(std::move(setup));
    m_lastValues = std::move(lastValues);
}

void AudioResamplingFilter::PushSample(std::shared_ptr<const ISampleContainer> samples) {
    const auto sample = SingleSample(samples, ACodecFamily_PCM, "not audio PCM data");
    m_pending = sample;
}

std::shared_ptr<const ISampleContainer> AudioResamplingFilter::PopSample() { return CreateSampleContainer(); }

void AudioResamplingFilter::Reset() {
    ReleaseDecodeBuffers();
    std::fill(m_lastValues.begin(), m_lastValues.end(), 0.0f);
}

std::shared_ptr<IMediaFilter> CreateAudioResamplingFilter() {
    return CreateMediaFilterNanny(std::make_shared<AudioResamplingFilter>());
}

}  // namespace zok
