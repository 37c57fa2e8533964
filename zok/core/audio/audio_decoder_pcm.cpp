#include "zok/core/audio/audio_decoder_pcm.h"

#include "zok/core/media/check.h"
#include "zok/core/media/filter_nanny.h"

#include <utility>

namespace zok {

namespace {
constexpr const char* kInitFailed = "AudioDecoderPCM initialize failed";
constexpr const char* kNotInitialized = "pcm decoder not correctly initialized";
}  // namespace

void AudioDecoderPCM::Initialize() {}

void AudioDecoderPCM::Configure(std::shared_ptr<const IInfoContainer> input,
                                std::shared_ptr<const IInfoContainer> output) {
    // Built aside and taken over at the end, so a failed call changes nothing.
    auto inputInfo = CreateInfoContainer();
    CheckNotNull(inputInfo, kInitFailed);
    auto outputInfo = CreateInfoContainer();
    CheckNotNull(outputInfo, kInitFailed);
    CheckNotNull(input, kInitFailed);
    CheckNotNull(output, kInitFailed);

    detail::AudioInfos inputs = input->GetAudioInfoList();
    CheckEqual(static_cast<std::uint32_t>(inputs.size()), 1u, "Bad target content in audio pcm decoder");
    inputInfo->AddInfoList(inputs);
    const std::uint32_t rate = inputs.front()->GetParameters()->GetAudioSampleRate();

    const detail::AudioInfos requested = output->GetAudioInfoList();
    detail::AudioInfos outputs;
    for (const auto& info : requested) {
        auto parameters = CreateAudioParameters(info->GetParameters());
        parameters->SetAudioSampleRate(rate);
        outputs.push_back(CreateAudioInfo(std::move(parameters), info->GetChannelInfo()));
    }
    outputInfo->AddInfoList(outputs);

    std::shared_ptr<ISpecializedAudioDecoderPcmToFloat> converter;
    const auto inputPcm = std::dynamic_pointer_cast<const PCMAudioParameters>(inputs.front()->GetParameters());
    for (const auto& info : requested) {
        const auto pcm = std::dynamic_pointer_cast<const PCMAudioParameters>(info->GetParameters());
        CheckNotNull(pcm, "bad config");
        CheckEqual(static_cast<std::uint32_t>(info->GetChannelInfo()->GetNumberChannels()), 1u, "bad config nchannels");
        CheckEqual(pcm->GetSampleSize(), 4, "bad config sample size");
        CheckEqual(pcm->GetPCMType(), pcm_type_Float, "bad config pcm type is not float");
        converter = CreateDecoderPcmToFloat(inputPcm);
        CheckNotNull(converter, kNotInitialized);
    }

    detail::DecoderChannels channels = detail::MapChannels(inputs, outputs);
    if (inputPcm && inputPcm->GetAudioMuxType() == audio_mux_type_Stereo)
        CheckEqual(channels.inputChannels % 2u, 0u, "invalid number of input channels ");
    auto buffers = detail::MakeDecodeBuffers(channels.inputChannels);
    auto outputParameters =
        outputs.empty() ? nullptr : std::dynamic_pointer_cast<const PCMAudioParameters>(outputs.front()->GetParameters());
    CheckNotNull(outputParameters, kNotInitialized);
    detail::DecoderOutput decoded = detail::MakeDecoderOutput(outputs, outputParameters, channels, buffers);

    m_inputInfo = std::move(inputInfo);
    m_outputInfo = std::move(outputInfo);
    m_inputInfos = std::move(inputs);
    m_outputInfos = std::move(outputs);
    m_converter = std::move(converter);
    m_channels = std::move(channels);
    m_decodeBuffers = std::move(buffers);
    m_outputParameters = std::move(outputParameters);
    m_inputSampleSize = inputPcm->GetSampleSize();
    m_output = std::move(decoded);
    m_pointers.assign(m_channels.inputChannels, nullptr);
}

void AudioDecoderPCM::PushSample(std::shared_ptr<const ISampleContainer> samples) {
    CheckNotNull(samples, "bad config");
    const ISampleContainer::AudioSamples list = samples->GetAllAudioSamples();
    CheckEqual(static_cast<std::uint32_t>(list.size()), 1u, "");
    const auto& sample = list.front();
    CheckNotNull(sample, "bad config");
    const auto parameters = sample->GetParameters();
    CheckNotNull(parameters, "bad config");
    CheckEqual(parameters->GetAudioCodecFamily(), ACodecFamily_PCM, "not audio pcm data");
    if (m_converter) detail::CheckPushedSample(*sample, m_channels.inputChannels, m_inputSampleSize, 4);
    m_pending = sample;
}

std::shared_ptr<const ISampleContainer> AudioDecoderPCM::PopSample() {
    if (!m_pending || !m_converter) return nullptr;
    const TimeLimits limits = m_pending->GetTimeLimits();
    const auto count = static_cast<std::uint64_t>(limits.duration);
    const auto bytes = static_cast<std::uint32_t>(count * m_outputParameters->GetSampleSize());
    for (std::size_t c = 0; c < m_decodeBuffers.size(); ++c)
        m_pointers[c] = detail::SizeDecodeBuffer(*m_decodeBuffers[c], bytes);
    m_converter->Convert(m_pending->GetData()->GetInnerBuffer(), m_channels.inputChannels, count, m_pointers.data());
    for (const auto& sample : m_output.samples) sample->GetTimeLimits() = limits;
    m_pending.reset();
    return m_output.container;
}

std::shared_ptr<const IInfoContainer> AudioDecoderPCM::GetInputMedia() const { return m_inputInfo; }
std::shared_ptr<const IInfoContainer> AudioDecoderPCM::GetOutputMedia() const { return m_outputInfo; }

void AudioDecoderPCM::Reset() {
    for (const auto& buffer : m_decodeBuffers) buffer->Release();
}

bool AudioDecoderPCM::IsSynchronous() const { return true; }
void AudioDecoderPCM::Flush() {}
void AudioDecoderPCM::Close() {}

std::shared_ptr<IMediaFilter> CreateAudioDecoderPCM() {
    return CreateMediaFilterNanny(std::make_shared<AudioDecoderPCM>());
}

}  // namespace zok
