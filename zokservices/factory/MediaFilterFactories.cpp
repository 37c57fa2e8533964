#include "zokservices/factory/MediaFilterFactories.h"

#include "zok/core/audio/audio_data_analyser.h"
#include "zok/core/audio/audio_decoder_alaw.h"
#include "zok/core/audio/audio_decoder_pcm.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/video_info.h"
#include "zokservices/factory/aac/AudioAnalyserAAC.h"
#include "zokservices/ipp/IppExports.h"
#include "zokservices/mc/McExports.h"
#include "zokservices/mch264/MCH264Exports.h"
#include "zokservices/mpegaudio/MpegAudioExports.h"

#include <cstddef>

namespace zok {

namespace {

constexpr const char* kUnsupported = "Unsupported codec family";

// The filter configured for input and output, as the chain holds it.
std::shared_ptr<IMediaFilter> Ready(std::shared_ptr<IMediaFilter> filter, const char* context,
                                    const std::shared_ptr<const IInfoContainer>& input,
                                    const std::shared_ptr<const IInfoContainer>& output) {
    CheckNotNull(context, filter);
    filter->Initialize();
    filter->Configure(input, output);
    return filter;
}

}  // namespace

std::shared_ptr<IMediaFilter> CreateAudioDecoderByFamily(ACodecFamily family) {
    switch (family) {
        case ACodecFamily_PCM: return CreateAudioDecoderPCM();
        case ACodecFamily_Mpeg: return CreateAudioDecoderMpeg();
        case ACodecFamily_AAC: return CreateAudioDecoderMCAAC();
        case ACodecFamily_ALaw: return CreateAudioDecoderALaw();
        default: ThrowError(kUnsupported);
    }
}

std::shared_ptr<IMediaFilter> CreateAudioEncoderByFamily(ACodecFamily family) {
    if (family == ACodecFamily_AAC) return CreateAudioEncoderMCAAC();
    ThrowError(kUnsupported);
}

std::shared_ptr<IMediaFilter> CreateVideoDecoderByFamily(VCodecFamily family) {
    if (family == VCodecFamily_H264) return CreateVideoDecoderFilterH264();
    ThrowError(kUnsupported);
}

std::shared_ptr<IAudioDataAnalyser> CreateAudioAnalyserByFamily(ACodecFamily family) {
    switch (family) {
        case ACodecFamily_PCM: return CreateAudioDataAnalyserPCM();
        case ACodecFamily_Mpeg: return CreateAudioAnalyserMpeg();
        case ACodecFamily_AAC: return CreateAudioAnalyserAAC();
        case ACodecFamily_ALaw: return CreateAudioDataAnalyserALaw();
        default: return nullptr;
    }
}

AudioChainCreators::AudioChainCreators() : resampler(CreateIPPAudioResampling) {}

MediaFilterList AudioDecoderFactory::CreateMediaFilter(std::shared_ptr<const IInfoContainer> input,
                                                       std::shared_ptr<const IInfoContainer> output) {
    MediaFilterList filters;
    CheckNotNull("bad audio input", input);
    CheckNotNull("error in CreateMediaFilter Audio", output);
    const auto inputs = input->GetAudioInfoList();
    CheckEqual(inputs.size(), std::size_t{1}, "bad audio input");
    const auto parameters = inputs.front()->GetParameters();
    CheckNotNull("bad audio input", parameters);

    auto decoded = inputs;
    if (auto decoder = m_creators.decoder(parameters->GetAudioCodecFamily())) {
        Ready(decoder, "audio decoder not created", input, output);
        const auto produced = decoder->GetOutputMedia();
        CheckNotNull("audio decoder not created", produced);
        decoded = produced->GetAudioInfoList();
        filters.push_back(std::move(decoder));
    }
    CheckFalse(decoded.empty(), "bad audio output codec (must be pcm)");
    CheckEqual(decoded.front()->GetParameters()->GetAudioCodecFamily(), ACodecFamily_PCM,
               "bad audio output codec (must be pcm)");

    const auto requested = output->GetAudioInfoList();
    CheckEqual(decoded.size(), requested.size(), "error in CreateMediaFilter Audio");
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i]->GetParameters()->GetAudioSampleRate() == requested[i]->GetParameters()->GetAudioSampleRate())
            continue;
        auto resampler = m_creators.resampler();
        auto from = CreateInfoContainer();
        from->AddInfo(decoded[i]);
        auto to = CreateInfoContainer();
        to->AddInfo(requested[i]);
        filters.push_back(Ready(std::move(resampler), "audio resampler not created", from, to));
    }
    return filters;
}

MediaFilterList VideoDecoderFactory::CreateMediaFilter(std::shared_ptr<const IInfoContainer> input,
                                                       std::shared_ptr<const IInfoContainer> output) {
    CheckNotNull("bad video input", input);
    const auto inputs = input->GetVideoInfoList();
    CheckEqual(inputs.size(), std::size_t{1}, "bad video input");
    const auto parameters = inputs.front()->GetParameters();
    CheckNotNull("bad video input", parameters);
    return {Ready(CreateVideoDecoderByFamily(parameters->GetVideoCodecFamily()), "video decoder not created", input,
                  output)};
}

MediaFilterList AudioEncoderFactory::CreateMediaFilter(std::shared_ptr<const IInfoContainer> input,
                                                       std::shared_ptr<const IInfoContainer> output) {
    CheckNotNull("bad audio output", output);
    const auto outputs = output->GetAudioInfoList();
    CheckEqual(outputs.size(), std::size_t{1}, "bad audio output");
    const auto parameters = outputs.front()->GetParameters();
    CheckNotNull("bad audio output", parameters);
    return {Ready(CreateAudioEncoderByFamily(parameters->GetAudioCodecFamily()), "audio Encoder not created", input,
                  output)};
}

}  // namespace zok
