#pragma once

#include "zokFactory_export.h"

// The exports of zokFactory: filter and analyser factories by codec family,
// and files opened as sources of decoded media.

#include "zok/core/audio/audio_data_analyser_factory.h"
#include "zok/core/media/audio_selection.h"
#include "zok/core/media/media_filter.h"
#include "zok/core/media/media_source.h"
#include "zok/core/params/generic_parameters.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zok {

ZOKFACTORY_API std::shared_ptr<IMediaFilterFactory> CreateAudioDecoderFactory();
ZOKFACTORY_API std::shared_ptr<IMediaFilterFactory> CreateVideoDecoderFactory();
ZOKFACTORY_API std::shared_ptr<IMediaFilterFactory> CreateAudioEncoderFactory();
ZOKFACTORY_API std::shared_ptr<IAudioDataAnalyserFactory> CreateAudioDataAnalyserFactory();

// The audio of a file, decoded and resampled to the rates of the output the
// caller defines, every track in step. A file type of 0 is detected from the
// path. The selection does not change which channels are delivered.
ZOKFACTORY_API std::shared_ptr<IMediaSource> CreateAudioInput(const std::string& path, std::int32_t fileType,
                                                              std::shared_ptr<const IAudioSelection> selection,
                                                              std::string option,
                                                              std::shared_ptr<const IGenericParameters> parameters);
// The video of a file, decoded.
ZOKFACTORY_API std::shared_ptr<IMediaSource> CreateVideoInput(const std::string& path, std::int32_t fileType,
                                                              std::string option,
                                                              std::shared_ptr<const IGenericParameters> parameters);

}  // namespace zok
