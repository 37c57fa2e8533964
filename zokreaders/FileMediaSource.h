/*
 * Declares the table of source factories, one callable per way of reading a media file, and the
 * dispatch that works on it. The table is passed as an argument, so a caller can run the dispatch
 * with its own callables in place of those from Default(). The signatures differ in what each
 * source needs: some carry a content type, some the file and video type, and the two sets overlap
 * only in part.
 */
#pragma once

// From a file type to the media source that reads it.

#include "zok/core/audio/audio_data_analyser_factory.h"
#include "zok/core/media/media_source.h"
#include "zok/core/media/types.h"
#include "zok/core/params/generic_parameters.h"
#include "zokreaders/AudioReaderAnalysers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zok {

// The creators the dispatch chooses from.
struct SourceCreators {
    using Extractor = std::function<std::shared_ptr<IMediaSource>(content_type, const std::string&,
                                                                  std::shared_ptr<IAudioDataAnalyserFactory>,
                                                                  std::shared_ptr<const IGenericParameters>)>;
    using P2 = std::function<std::shared_ptr<IMediaSource>(content_type, qvn::media::MediaFile, const std::string&, std::string,
                                                           std::shared_ptr<IAudioDataAnalyserFactory>,
                                                           std::shared_ptr<const IGenericParameters>)>;
    using XDorMOG = std::function<std::shared_ptr<IMediaSource>(
        content_type, qvn::media::MediaFile, const std::string&, qvn::media::VideoDataType, std::string, std::shared_ptr<IAudioDataAnalyserFactory>,
        std::shared_ptr<const IGenericParameters>)>;
    using MultiStream = std::function<std::shared_ptr<IMediaSource>(content_type, const std::string&, std::string,
                                                                    std::shared_ptr<IAudioDataAnalyserFactory>,
                                                                    std::shared_ptr<const IGenericParameters>)>;
    using Audio = std::function<std::shared_ptr<IMediaSource>(qvn::media::MediaFile, qvn::media::VideoDataType, const std::string&, std::string,
                                                              std::shared_ptr<IAudioDataAnalyserFactory>,
                                                              std::shared_ptr<const IGenericParameters>)>;
    using Video = std::function<std::shared_ptr<IMediaSource>(qvn::media::MediaFile, qvn::media::VideoDataType, const std::string&, std::string,
                                                              std::shared_ptr<const IGenericParameters>)>;
    // The content type comes before the path here, while CreateSourceExtractor takes the path
    // first, so that function needs a small adapter to be stored in this member. Neither a file
    // type nor an option is passed on.
    Extractor extractor;
    P2 p2;
    XDorMOG xdOrMog;
    MultiStream multiStream;
    // Gets the file type and the video type but no content type. As with every std::function,
    // calling an empty one throws std::bad_function_call, so a table built by hand must fill each
    // member its file types can lead to.
    Audio audio;
    // Has the parameters of the audio creator except for the analyser factory.
    Video video;

    // CreateFileMediaSource calls this once and keeps the result for the life of the process.
    static SourceCreators Default();
};

// The dispatch of CreateFileMediaSource over the given creators.
std::shared_ptr<IMediaSource> CreateFileMediaSourceWith(const SourceCreators& creators, const std::string& path,
                                                        content_type content, qvn::media::MediaFile type, qvn::media::VideoDataType videoType,
                                                        std::string option,
                                                        std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                                        std::shared_ptr<const IGenericParameters> parameters);

// The path's extension in lower case, "." included; empty without one.
std::string LowerCaseExtension(const std::string& path);

}  // namespace zok
