#pragma once

#include "zokCore_export.h"

// What the audio decoder filters share: the configuration they keep, taken
// over whole at the end of Configure so that a failed call changes nothing,
// the check of a pushed container, and the operations that behave alike in
// every one of them. Not part of the public interface.

#include "zok/core/audio/decoder_channels.h"
#include "zok/core/media/media_filter.h"
#include "zok/core/params/audio_parameters.h"

#include <memory>
#include <vector>

namespace zok::detail {

class ZOKCORE_API AudioDecoderFilter : public IMediaFilter {
public:
    void Initialize() override;
    std::shared_ptr<const IInfoContainer> GetInputMedia() const override;
    std::shared_ptr<const IInfoContainer> GetOutputMedia() const override;
    bool IsSynchronous() const override;
    void Flush() override;
    void Close() override;

protected:
    // A configuration built aside by Configure.
    struct Setup {
        std::shared_ptr<IInfoContainer> inputInfo;
        std::shared_ptr<IInfoContainer> outputInfo;
        AudioInfos inputs;
        AudioInfos outputs;
        DecoderChannels channels;
        std::vector<std::shared_ptr<IBuffer>> decodeBuffers;
        std::shared_ptr<const PCMAudioParameters> outputParameters;
    };

    // Empty info containers for both definitions; checks that both are given
    // (initFailed is the check text).
    static Setup BeginSetup(const std::shared_ptr<const IInfoContainer>& input,
                            const std::shared_ptr<const IInfoContainer>& output, const char* initFailed);
    // Both definitions' audio infos kept as they are, with their channels mapped.
    static Setup SetupAsGiven(const std::shared_ptr<const IInfoContainer>& input,
                              const std::shared_ptr<const IInfoContainer>& output, const char* initFailed);
    // One decode buffer per input channel and the first output's PCM
    // parameters, which must be there.
    static void FinishSetup(Setup& setup);
    void Adopt(Setup&& setup);

    // The container's one audio sample, which must be of the given family
    // (wrongFamily is the check text).
    static std::shared_ptr<const IAudioSample> SingleSample(const std::shared_ptr<const ISampleContainer>& samples,
                                                            ACodecFamily family, const char* wrongFamily);

    void ReleaseDecodeBuffers();

    std::shared_ptr<const IAudioSample> m_pending;
    std::shared_ptr<IInfoContainer> m_inputInfo;
    std::shared_ptr<IInfoContainer> m_outputInfo;
    std::vector<std::shared_ptr<IBuffer>> m_decodeBuffers;
    std::shared_ptr<const PCMAudioParameters> m_outputParameters;
    AudioInfos m_outputInfos;
    AudioInfos m_inputInfos;
    DecoderChannels m_channels;
};

}  // namespace zok::detail
