#include "zok/core/audio/audio_resampling_filter.h"

#include "zok/core/media/check.h"
#include "zok/core/media/filter_nanny.h"

#include <algorithm>
#include <utility>

namespace zok {

namespace {
constexpr const char* kInitFailed = "AudioResamplingFilter initialize failed";
}  // namespace

void AudioResamplingFilter::Initialize() {}

void AudioResamplingFilter::Configure(std::shared_ptr<const IInfoContainer> input,
                                      std::shared_ptr<const IInfoContainer> output) {
    auto inputInfo = CreateInfoContainer();
    CheckNotNull(inputInfo, kInitFailed);
    auto outputInfo = CreateInfoContainer();
    CheckNotNull(outputInfo, kInitFailed);
    CheckNotNull(input, kInitFailed);
    CheckNotNull(output, kInitFailed);
    detail::AudioInfos inputs = input->GetAudioInfoList();
    inputInfo->AddInfoList(inputs);
    detail::AudioInfos outputs = output->GetAudioInfoList();
    outputInfo->AddInfoList(outputs);

    detail::DecoderChannels channels = detail::MapChannels(inputs, outputs);
    auto buffers = detail::MakeDecodeBuffers(channels.inputChannels);
    auto outputParameters =
        outputs.empty() ? nullptr : std::dynamic_pointer_cast<const PCMAudioParameters>(outputs.front()->GetParameters());
    CheckNotNull(outputParameters, "pcm decoder not correctly initialized");
    std::vector<float> lastValues = m_lastValues;
    lastValues.assign(channels.inputChannels, 0.0f);

    m_inputInfo = std::move(inputInfo);
    m_outputInfo = std::move(outputInfo);
    m_inputInfos = std::move(inputs);
    m_outputInfos = std::move(outputs);
    m_channels = std::move(channels);
    m_decodeBuffers = std::move(buffers);
    m_outputParameters = std::move(outputParameters);
    m_lastValues = std::move(lastValues);
}

void AudioResamplingFilter::PushSample(std::shared_ptr<const ISampleContainer> samples) {
    CheckNotNull(samples, "bad config");
    const ISampleContainer::AudioSamples list = samples->GetAllAudioSamples();
    CheckEqual(static_cast<std::uint32_t>(list.size()), 1u, "");
    const auto& sample = list.front();
    CheckNotNull(sample, "bad config");
    const auto parameters = sample->GetParameters();
    CheckNotNull(parameters, "bad config");
    CheckEqual(parameters->GetAudioCodecFamily(), ACodecFamily_PCM, "not audio PCM data");
    m_pending = sample;
}

std::shared_ptr<const ISampleContainer> AudioResamplingFilter::PopSample() { return CreateSampleContainer(); }

std::shared_ptr<const IInfoContainer> AudioResamplingFilter::GetInputMedia() const { return m_inputInfo; }
std::shared_ptr<const IInfoContainer> AudioResamplingFilter::GetOutputMedia() const { return m_outputInfo; }

void AudioResamplingFilter::Reset() {
    for (const auto& buffer : m_decodeBuffers) buffer->Release();
    std::fill(m_lastValues.begin(), m_lastValues.end(), 0.0f);
}

bool AudioResamplingFilter::IsSynchronous() const { return true; }
void AudioResamplingFilter::Flush() {}
void AudioResamplingFilter::Close() {}

std::shared_ptr<IMediaFilter> CreateAudioResamplingFilter() {
    return CreateMediaFilterNanny(std::make_shared<AudioResamplingFilter>());
}

}  // namespace zok
