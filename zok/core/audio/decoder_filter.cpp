/*
 * Assembles a decoder's configuration in a local Setup and moves it into the members in one step.
 * BeginSetup checks the arguments, the channels are mapped, FinishSetup adds what depends on that
 * mapping, and Adopt commits. The checks throw, so they belong before Adopt, while the members
 * still hold the previous configuration. SingleSample is the matching gate for pushed data, and
 * ReleaseDecodeBuffers works on the buffers that Adopt installed.
 */
#include "zok/core/audio/decoder_filter.h"

#include "zok/core/media/check.h"

#include <utility>

namespace zok::detail {

void AudioDecoderFilter::Initialize() {}

std::shared_ptr<const IInfoContainer> AudioDecoderFilter::GetInputMedia() const { return m_inputInfo; }
std::shared_ptr<const IInfoContainer> AudioDecoderFilter::GetOutputMedia() const { return m_outputInfo; }

bool AudioDecoderFilter::IsSynchronous() const { return true; }
// Leaves m_pending and the decode buffers as they are; a derived filter that wants them dropped
// has to override this.
void AudioDecoderFilter::Flush() {}
void AudioDecoderFilter::Close() {}

AudioDecoderFilter::Setup AudioDecoderFilter::BeginSetup(const std::shared_ptr<const IInfoContainer>& input,
                                                         const std::shared_ptr<const IInfoContainer>& output,
                                                         const char* initFailed) {
    Setup setup;
    setup.inputInfo = CreateInfoContainer();
    CheckNotNull(setup.inputInfo, initFailed);
    setup.outputInfo = CreateInfoContainer();
    CheckNotNull(setup.outputInfo, initFailed);
    CheckNotNull(input, initFailed);
    CheckNotNull(output, initFailed);
    return setup;
}

AudioDecoderFilter::Setup AudioDecoderFilter::SetupAsGiven(const std::shared_ptr<const IInfoContainer>& input,
                                                           const std::shared_ptr<const IInfoContainer>& output,
                                                           const char* initFailed) {
    // Comes first because the lines below dereference input and output.
    Setup setup = BeginSetup(input, output, initFailed);
    setup.inputs = input->GetAudioInfoList();
    setup.inputInfo->AddInfoList(setup.inputs);
    setup.outputs = output->GetAudioInfoList();
    setup.outputInfo->AddInfoList(setup.outputs);
    setup.channels = MapChannels(setup.inputs, setup.outputs);
    // Needs the mapping made above: the number of decode buffers is its inputChannels.
    FinishSetup(setup);
    return setup;
}

void AudioDecoderFilter::FinishSetup(Setup& setup) {
    setup.decodeBuffers = MakeDecodeBuffers(setup.channels.inputChannels);
    // No outputs, null parameters and parameters of a non-PCM type all end as null here, so the
    // one check below covers the three cases. Just the first output is looked at.
    setup.outputParameters = setup.outputs.empty() ? nullptr
                                                   : std::dynamic_pointer_cast<const PCMAudioParameters>(
                                                         setup.outputs.front()->GetParameters());
    CheckNotNull(setup.outputParameters, "pcm decoder not correctly initialized");
}

// Nothing here checks or allocates, so the members change together. The Setup is left moved-from
// and must not be used afterwards. m_pending is not part of it and keeps its value.
void AudioDecoderFilter::Adopt(Setup&& setup) {
    m_inputInfo = std::move(setup.inputInfo);
    m_outputInfo = std::move(setup.outputInfo);
    m_inputInfos = std::move(setup.inputs);
    m_outputInfos = std::move(setup.outputs);
    m_channels = std::move(setup.channels);
    m_decodeBuffers = std::move(setup.decodeBuffers);
    m_outputParameters = std::move(setup.outputParameters);
}

std::shared_ptr<const IAudioSample> AudioDecoderFilter::SingleSample(
    const std::shared_ptr<const ISampleContainer>& samples, ACodecFamily family, const char* wrongFamily) {
    CheckNotNull(samples, "bad config");
    const ISampleContainer::AudioSamples list = samples->GetAllAudioSamples();
    // Both an empty container and one with several samples fail here, which makes front() below
    // valid.
    CheckEqual(static_cast<std::uint32_t>(list.size()), 1u, "");
    const auto& sample = list.front();
    CheckNotNull(sample, "bad config");
    const auto parameters = sample->GetParameters();
    CheckNotNull(parameters, "bad config");
    CheckEqual(parameters->GetAudioCodecFamily(), family, wrongFamily);
    // sample refers into the local list; returning by value copies the shared pointer before that
    // list is destroyed.
    return sample;
}

void AudioDecoderFilter::ReleaseDecodeBuffers() {
    // The buffer objects stay in the list, so output samples built around them still refer to the
    // same ones.
    for (const auto& buffer : m_decodeBuffers) buffer->Release();
}

}  // namespace zok::detail
