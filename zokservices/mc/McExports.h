#pragma once

#include "zokMC_export.h"

// The exports of zokMC, bound by the filter factory.

#include "zok/core/audio/audio_data_analyser_factory.h"
#include "zok/core/media/media_filter.h"
#include "zok/core/media/media_source.h"

#include <memory>
#include <string>

namespace zok {

// A new AAC decoder filter inside the state-checking proxy.
ZOKMC_API std::shared_ptr<IMediaFilter> CreateAudioDecoderMCAAC();
// A new AAC encoder filter inside the state-checking proxy.
ZOKMC_API std::shared_ptr<IMediaFilter> CreateAudioEncoderMCAAC();
// The AAC audio of an MP4 file (48 kHz) as 16-bit PCM, initialised.
ZOKMC_API std::shared_ptr<IMediaSource> CreateSourceMCMP4AAC(const std::string& path, std::string option,
                                                             std::shared_ptr<IAudioDataAnalyserFactory> analysers);

}  // namespace zok
