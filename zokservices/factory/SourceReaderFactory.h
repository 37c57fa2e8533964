#pragma once

// A file opened as a raw framework media source each time one is asked for,
// through the file media sources of zokReaders.

#include "mediavocab/codec/MediaCodes.h"
#include "zok/core/audio/audio_data_analyser_factory.h"
#include "zok/core/media/audio_selection.h"
#include "zok/core/media/media_source.h"
#include "zok/core/media/types.h"
#include "zok/core/params/generic_parameters.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zok {

class SourceReaderFactory final : public IMediaSourceFactory {
public:
    // A file type of kUnknown (0) is detected from the path here, once; any
    // other value is used as given.
    SourceReaderFactory(std::string path, content_type content, qvn::media::MediaFile type,
                        std::shared_ptr<const IAudioSelection> selection, std::string option,
                        std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                        std::shared_ptr<const IGenericParameters> parameters);

    // A new source on the file (opened anew on every call).
    std::shared_ptr<IMediaSource> CreateMediaSource() override;

    qvn::media::MediaFile GetFileType() const { return m_fileType; }

private:
    std::string m_path;
    content_type m_content;
    qvn::media::MediaFile m_fileType;
    // The callers give none.
    qvn::media::VideoDataType m_videoDataType = qvn::media::VideoDataType::kUnknown;
    // Kept for the factory's life; the channels delivered do not depend on it.
    std::shared_ptr<const IAudioSelection> m_selection;
    std::string m_option;
    std::shared_ptr<IAudioDataAnalyserFactory> m_analysers;
    std::shared_ptr<const IGenericParameters> m_parameters;
};

}  // namespace zok
