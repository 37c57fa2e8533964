#pragma once

#include "zokAudioDecoderMpeg_export.h"

// The exports of zokAudioDecoderMpeg, bound by the filter and analyser
// factories.

#include "zok/core/audio/audio_data_analyser.h"
#include "zok/core/media/media_filter.h"

#include <memory>

namespace zok {

// A new MPEG audio decoder inside the state-checking proxy.
ZOKAUDIODECODERMPEG_API std::shared_ptr<IMediaFilter> CreateAudioDecoderMpeg();
ZOKAUDIODECODERMPEG_API std::shared_ptr<IAudioDataAnalyser> CreateAudioAnalyserMpeg();

}  // namespace zok
