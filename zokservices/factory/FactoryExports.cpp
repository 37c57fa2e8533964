/*
 * Puts together the factories of decoders, encoders, readers and analysers, and builds ready media
 * sources from them. An input is a chain: a reader factory for the path, wrapped by an adapter
 * that adds the decoder factory, from which the source is created; audio gets one more layer for
 * its tracks. The legacy wrappers are made with a list of plug-in folders, either the caller's or
 * the one found next to this library.
 */
#include "zokservices/factory/FactoryExports.h"

#include "zok/core/audio/multi_track_audio_source.h"
#include "zok/core/media/source_adapter.h"
#include "zokservices/factory/LegacyWrappers.h"
#include "zokservices/factory/MediaFilterFactories.h"
#include "zokservices/factory/SourceReaderFactory.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "platform/plugin/Plugin.h"

namespace zok {

std::shared_ptr<IMediaFilterFactory> CreateAudioDecoderFactory() { return std::make_shared<AudioDecoderFactory>(); }
std::shared_ptr<IMediaFilterFactory> CreateVideoDecoderFactory() { return std::make_shared<VideoDecoderFactory>(); }
std::shared_ptr<IMediaFilterFactory> CreateAudioEncoderFactory() { return std::make_shared<AudioEncoderFactory>(); }
std::shared_ptr<IAudioDataAnalyserFactory> CreateAudioDataAnalyserFactory() {
    return std::make_shared<AudioDataAnalyserFactory>();
}

std::shared_ptr<IMediaSource> CreateAudioInput(const std::string& path, std::int32_t fileType,
                                               std::shared_ptr<const IAudioSelection> selection, std::string option,
                                               std::shared_ptr<const IGenericParameters> parameters) {
    // The readers are created for audio content; selection, option and parameters are moved in and
    // must not be used afterwards.
    auto readers = std::make_shared<SourceReaderFactory>(path, kContentAudio, qvn::media::MediaFileOf(fileType), std::move(selection),
                                                         std::move(option), CreateAudioDataAnalyserFactory(),
                                                         std::move(parameters));
    auto adapted = CreateMediaSourceAdapterFactory(std::move(readers), CreateAudioDecoderFactory());
    // The multi-track layer goes around the adapter, so it works on decoded audio and not on the
    // reader's data.
    return CreateMultiTrackMediaSourceFactory(std::move(adapted))->CreateMediaSource();
}

std::shared_ptr<IMediaSource> CreateVideoInput(const std::string& path, std::int32_t fileType, std::string option,
                                               std::shared_ptr<const IGenericParameters> parameters) {
    // Same chain as for audio without the multi-track layer; video has no audio selection, hence
    // the null.
    auto readers = std::make_shared<SourceReaderFactory>(path, kContentVideo, qvn::media::MediaFileOf(fileType), nullptr, std::move(option),
                                                         CreateAudioDataAnalyserFactory(), std::move(parameters));
    return CreateMediaSourceAdapterFactory(std::move(readers), CreateVideoDecoderFactory())->CreateMediaSource();
}

namespace {

// This library's neighbours among the plug-ins, found once from where it was
// loaded.
const std::vector<std::filesystem::path>& NeighbourPluginFolders() {
    // A function-local static is initialised once, even with several threads calling. The
    // function's own address lies inside this library, which lets the lookup tell which loaded
    // module to start from.
    static const std::vector<std::filesystem::path> folders =
        qvn::platform::plugin::NeighbourPluginFolders(reinterpret_cast<const void*>(&NeighbourPluginFolders));
    return folders;
}

}  // namespace

std::shared_ptr<IAudioSourceLegacyWrapper> CreateAudioSourceLegacyWrapper() {
    // The parameter is taken by value, so the shared static list is copied here and the move in
    // the overload below empties that copy.
    return CreateAudioSourceLegacyWrapper(NeighbourPluginFolders());
}
std::shared_ptr<IVideoSourceLegacyWrapper> CreateVideoSourceLegacyWrapper() {
    return CreateVideoSourceLegacyWrapper(NeighbourPluginFolders());
}
std::shared_ptr<IAudioSourceLegacyWrapper> CreateAudioSourceLegacyWrapper(
    std::vector<std::filesystem::path> pluginFolders) {
    return std::make_shared<AudioSourceLegacyWrapper>(std::move(pluginFolders));
}
std::shared_ptr<IVideoSourceLegacyWrapper> CreateVideoSourceLegacyWrapper(
    std::vector<std::filesystem::path> pluginFolders) {
    return std::make_shared<VideoSourceLegacyWrapper>(std::move(pluginFolders));
}

}  // namespace zok
