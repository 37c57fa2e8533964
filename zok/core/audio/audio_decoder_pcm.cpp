/*
 * Converts one pending block of PCM into separate float channels without changing its sample count
 * or timing. Configure picks a converter from the input's format and prepares the reusable output
 * container; PushSample stores a block, and PopSample runs the converter on it and stamps the
 * block's time limits on the output samples. A null m_converter marks the unconfigured state: a
 * push then skips the match against the input, and a pull returns null.
 */
#include "zok/core/audio/audio_decoder_pcm.h"

#include "zok/core/media/check.h"
#include "zok/core/media/filter_nanny.h"

#include <utility>

namespace zok {

namespace {
constexpr const char* kInitFailed = "AudioDecoderPCM initialize failed";
constexpr const char* kNotInitialized = "pcm decoder not correctly initialized";
}  // namespace

void AudioDecoderPCM::Configure(std::shared_ptr<const IInfoContainer> input,
                                std::shared_ptr<const IInfoContainer> output) {
    // Built aside and taken over at the end, so a failed call changes nothing.
    Setup setup = BeginSetup(input, output, kInitFailed);

    setup.inputs = input->GetAudioInfoList();
    CheckEqual(static_cast<std::uint32_t>(setup.inputs.size()), 1u, "Bad target content in audio pcm decoder");
    setup.inputInfo->AddInfoList(setup.inputs);
    const std::uint32_t rate = setup.inputs.front()->GetParameters()->GetAudioSampleRate();

    const detail::AudioInfos requested = output->GetAudioInfoList();
    // The requested rate is replaced by the input's, since conversion yields one output sample per
    // input sample: a 48000 Hz request on a 44100 Hz input becomes 44100 Hz.
    for (const auto& info : requested) {
        auto parameters = CreateAudioParameters(info->GetParameters());
        parameters->SetAudioSampleRate(rate);
        setup.outputs.push_back(CreateAudioInfo(std::move(parameters), info->GetChannelInfo()));
    }
    setup.outputInfo->AddInfoList(setup.outputs);

    std::shared_ptr<ISpecializedAudioDecoderPcmToFloat> converter;
    const auto inputPcm = std::dynamic_pointer_cast<const PCMAudioParameters>(setup.inputs.front()->GetParameters());
    // The checks read the requested infos, not the adjusted ones built above. The converter
    // depends on the input format alone, so the one from the last pass serves every output.
    for (const auto& info : requested) {
        const auto pcm = std::dynamic_pointer_cast<const PCMAudioParameters>(info->GetParameters());
        CheckNotNull(pcm, "bad config");
        CheckEqual(static_cast<std::uint32_t>(info->GetChannelInfo()->GetNumberChannels()), 1u, "bad config nchannels");
        CheckEqual(pcm->GetSampleSize(), 4, "bad config sample size");
        CheckEqual(pcm->GetPCMType(), pcm_type_Float, "bad config pcm type is not float");
        converter = CreateDecoderPcmToFloat(inputPcm);
        CheckNotNull(converter, kNotInitialized);
    }

    setup.channels = detail::MapChannels(setup.inputs, setup.outputs);
    // Stereo muxing stores channels in interleaved pairs, so an odd count would leave one channel
    // without a partner.
    if (inputPcm && inputPcm->GetAudioMuxType() == audio_mux_type_Stereo)
        CheckEqual(setup.channels.inputChannels % 2u, 0u, "invalid number of input channels ");
    FinishSetup(setup);
    detail::DecoderOutput decoded =
        detail::MakeDecoderOutput(setup.outputs, setup.outputParameters, setup.channels, setup.decodeBuffers);

    // From here on setup has been moved from; the channel count below therefore comes from
    // m_channels.
    Adopt(std::move(setup));
    m_converter = std::move(converter);
    m_inputSampleSize = inputPcm->GetSampleSize();
    m_output = std::move(decoded);
    // One slot per input channel, filled by PopSample before each conversion.
    m_pointers.assign(m_channels.inputChannels, nullptr);
}

void AudioDecoderPCM::PushSample(std::shared_ptr<const ISampleContainer> samples) {
    const auto sample = SingleSample(samples, ACodecFamily_PCM, "not audio pcm data");
    // The final 4 is the size in bytes of one decoded float.
    if (m_converter) detail::CheckPushedSample(*sample, m_channels.inputChannels, m_inputSampleSize, 4);
    m_pending = sample;
}

std::shared_ptr<const ISampleContainer> AudioDecoderPCM::PopSample() {
    if (!m_pending || !m_converter) return nullptr;
    const TimeLimits limits = m_pending->GetTimeLimits();
    const auto count = static_cast<std::uint64_t>(limits.duration);
    // Duration counts samples per channel, so 1024 samples need 4096 bytes in each decode buffer.
    const auto bytes = static_cast<std::uint32_t>(count * m_outputParameters->GetSampleSize());
    for (std::size_t c = 0; c < m_decodeBuffers.size(); ++c)
        m_pointers[c] = detail::SizeDecodeBuffer(*m_decodeBuffers[c], bytes);
    m_converter->Convert(m_pending->GetData()->GetInnerBuffer(), m_channels.inputChannels, count, m_pointers.data());
    // Stamped on each pull because the output samples are reused and still carry the previous
    // block's times.
    for (const auto& sample : m_output.samples) sample->GetTimeLimits() = limits;
    m_pending.reset();
    return m_output.container;
}

void AudioDecoderPCM::Reset() {
    ReleaseDecodeBuffers();
}

std::shared_ptr<IMediaFilter> CreateAudioDecoderPCM() {
    return CreateMediaFilterNanny(std::make_shared<AudioDecoderPCM>());
}

}  // namespace zok
