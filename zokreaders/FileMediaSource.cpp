/*
 * Chooses which kind of media source opens a file, from its media type, its extension in one case,
 * and the wanted content. The choice is kept apart from the making: CreateFileMediaSourceWith only
 * picks an entry of a SourceCreators set, and SourceCreators::Default fills that set with the real
 * sources. Types without a source of their own end at the general audio or video reader. Composite
 * sources come back through the same function to open their single files.
 */
#include "zokreaders/FileMediaSource.h"

#include "mediavocab/codec/MediaRegistry.h"
#include "zok/core/media/check.h"
#include "zokreaders/AudioSourceReader.h"
#include "zokreaders/SourceExtractor.h"
#include "zokreaders/SourceP2.h"
#include "zokreaders/SourceVrkMultiStream.h"
#include "zokreaders/SourceXDorMOG.h"
#include "zokreaders/VideoSourceReader.h"

#include <locale>

namespace zok {

namespace {

constexpr const char* kAudioInit = "audio source not correctly initialized";
constexpr const char* kMediaInit = "Media source initialization error";

// The last resort for types without a special source. Audio or video must be asked for exactly;
// any other content value throws instead of returning null.
std::shared_ptr<IMediaSource> CreateSourceReaderForContent(const SourceCreators& creators, const std::string& path,
                                                           content_type content, qvn::media::MediaFile type, qvn::media::VideoDataType videoType,
                                                           std::string option,
                                                           std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                                           std::shared_ptr<const IGenericParameters> parameters) {
    if (content == kContentAudio) return creators.audio(type, videoType, path, std::move(option), analysers, parameters);
    if (content == kContentVideo) return creators.video(type, videoType, path, std::move(option), parameters);
    ThrowError("reader : unsupported content type ");
}

}  // namespace

// Every member is set, because CreateFileMediaSourceWith calls the chosen one without testing it.
// The lambdas also adapt argument order: the creators take the content first, while some of the
// functions behind them want the path first.
SourceCreators SourceCreators::Default() {
    SourceCreators c;
    c.extractor = [](content_type content, const std::string& path, std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                     std::shared_ptr<const IGenericParameters> parameters) {
        return CreateSourceExtractor(path, content, std::move(analysers), std::move(parameters));
    };
    c.p2 = [](content_type content, qvn::media::MediaFile type, const std::string& path, std::string option,
              std::shared_ptr<IAudioDataAnalyserFactory> analysers, std::shared_ptr<const IGenericParameters> parameters) {
        return CreateSourceP2(path, content, type, std::move(option), std::move(analysers), std::move(parameters));
    };
    c.xdOrMog = [](content_type content, qvn::media::MediaFile type, const std::string& path, qvn::media::VideoDataType videoType,
                   std::string option, std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                   std::shared_ptr<const IGenericParameters> parameters) {
        return CreateSourceXDorMOG(content, type, path, videoType, std::move(option), std::move(analysers),
                                   std::move(parameters));
    };
    c.multiStream = [](content_type content, const std::string& path, std::string option,
                       std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                       std::shared_ptr<const IGenericParameters> parameters) {
        return CreateSourceVrkMultistream(path, content, std::move(option), std::move(analysers), std::move(parameters));
    };
    c.audio = [](qvn::media::MediaFile type, qvn::media::VideoDataType videoType, const std::string& path, std::string option,
                 std::shared_ptr<IAudioDataAnalyserFactory> analysers, std::shared_ptr<const IGenericParameters> parameters) {
        return CreateAudioSourceReader(type, videoType, path, std::move(option), std::move(analysers),
                                       std::move(parameters));
    };
    c.video = [](qvn::media::MediaFile type, qvn::media::VideoDataType videoType, const std::string& path, std::string option,
                 std::shared_ptr<const IGenericParameters> parameters) {
        return CreateVideoSourceReader(type, videoType, path, std::move(option), std::move(parameters));
    };
    return c;
}

// Returns the last extension with its dot, or an empty string when there is no dot: "Clip.XML"
// gives ".xml" and "clip" gives "". Callers must therefore compare with the dot included.
std::string LowerCaseExtension(const std::string& path) {
    const auto dot = path.rfind('.');
    if (path.empty() || dot == std::string::npos) return {};
    std::string ext = path.substr(dot);
    // A copy of the global locale, taken once so that all letters are lowered by the same rules.
    const std::locale locale;
    for (char& ch : ext) ch = std::tolower(ch, locale);
    return ext;
}

// The first matching branch wins, so the order of the tests is part of the behaviour. Arguments
// are copied into the chosen creator, and some are not passed on: the extractor gets neither
// option nor video type, and the multistream source gets no type.
std::shared_ptr<IMediaSource> CreateFileMediaSourceWith(const SourceCreators& creators, const std::string& path,
                                                        content_type content, qvn::media::MediaFile type, qvn::media::VideoDataType videoType,
                                                        std::string option,
                                                        std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                                        std::shared_ptr<const IGenericParameters> parameters) {
    std::shared_ptr<IMediaSource> source;
    // The text thrown if the creator returns null. Branches that report an audio failure replace
    // it before the check at the end.
    const char* message = kMediaInit;
    using qvn::media::MediaFile;
    if (qvn::media::IsMpegStream(type)) {
        source = creators.extractor(content, path, analysers, parameters);
        message = kAudioInit;
    } else if (type == MediaFile::kP2 || (type == MediaFile::kP2Proxy && LowerCaseExtension(path) == ".xml")) {
        source = creators.p2(content, type, path, option, analysers, parameters);
        message = kAudioInit;
    } else if (type == MediaFile::kImxProxy || type == MediaFile::kMxfOp1aMpeg4) {
        source = creators.xdOrMog(content, type, path, videoType, option, analysers, parameters);
    } else if (type == MediaFile::kVrkMultiStream) {
        source = creators.multiStream(content, path, option, analysers, parameters);
        message = kAudioInit;
    } else {
        // Reached by a P2 proxy whose path is not an .xml file; it keeps the same message as the
        // P2 branch.
        if (type == MediaFile::kP2Proxy) message = kAudioInit;
        source = CreateSourceReaderForContent(creators, path, content, type, videoType, option, analysers, parameters);
    }
    // One check covers all branches, so callers never receive a null source. Exceptions thrown by
    // a creator pass through with their own text.
    CheckNotNull(source, message);
    return source;
}

}  // namespace zok
