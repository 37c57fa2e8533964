#pragma once

// The data analyser of an audio codec family, for sources that must count
// the samples of coded audio they read. Implemented by the filter and
// analyser factories above the framework core.

#include "zok/core/audio/audio_data_analyser.h"
#include "zok/core/params/audio_parameters.h"

#include <memory>

namespace zok {

class IAudioDataAnalyserFactory {
public:
    virtual ~IAudioDataAnalyserFactory() = default;
    // Empty when there is no analyser for the family.
    virtual std::shared_ptr<IAudioDataAnalyser> CreateAnalyser(ACodecFamily family) = 0;
};

}  // namespace zok
