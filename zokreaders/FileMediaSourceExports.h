#pragma once

#include "zokReaders_export.h"

// The exports of zokReaders: a media file as a framework media source, and
// the media-file type of a path.

#include "zok/core/audio/audio_data_analyser_factory.h"
#include "zok/core/media/media_source.h"
#include "zok/core/media/types.h"
#include "zok/core/params/generic_parameters.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zok {

// The source for the file type, initialised; every failure is an exception,
// never an empty pointer.
ZOKREADERS_API std::shared_ptr<IMediaSource> CreateFileMediaSource(
    const std::string& path, content_type content, std::int32_t type, std::int32_t videoType, std::string option,
    std::shared_ptr<IAudioDataAnalyserFactory> analysers, std::shared_ptr<const IGenericParameters> parameters);

// The media-file type code of the path; 0 when it is not recognised.
ZOKREADERS_API std::int32_t GetFileType(const std::string& path, std::int32_t videoType);

}  // namespace zok
