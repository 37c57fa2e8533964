/*
 * Turns the plain integer codes of the exported functions into the reader library's enumerations,
 * and back for the file type, so that callers need none of the reader library's types.
 */
#include "zokreaders/FileMediaSourceExports.h"

#include "vrkdatareader/factory/ReaderFactory.h"
#include "zokreaders/FileMediaSource.h"

namespace zok {

std::shared_ptr<IMediaSource> CreateFileMediaSource(const std::string& path, content_type content, std::int32_t type,
                                                    std::int32_t videoType, std::string option,
                                                    std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                                    std::shared_ptr<const IGenericParameters> parameters) {
    // Built on the first call and shared by later ones; the language makes this initialisation
    // thread-safe.
    static const SourceCreators creators = SourceCreators::Default();
    return CreateFileMediaSourceWith(creators, path, content, qvn::media::MediaFileOf(type), qvn::media::VideoDataTypeOf(videoType), std::move(option), std::move(analysers),
                                     std::move(parameters));
}

std::int32_t GetFileType(const std::string& path, std::int32_t videoType) {
    // The identification takes a pointer, so it works on this copy and the caller's value stays
    // unchanged.
    VrkDataReader::_VideoDataType local = qvn::media::VideoDataTypeOf(videoType);
    return qvn::media::Code(VrkDataReader::IdentifyMediaFileType(path.c_str(), &local));
}

}  // namespace zok
