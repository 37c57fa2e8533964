#pragma once

#include "zokMC_export.h"

// The exports of zokMC, bound by the filter factory.

#include "zok/core/media/media_filter.h"

#include <memory>

namespace zok {

// A new AAC decoder filter inside the state-checking proxy.
ZOKMC_API std::shared_ptr<IMediaFilter> CreateAudioDecoderMCAAC();
// A new AAC encoder filter inside the state-checking proxy.
ZOKMC_API std::shared_ptr<IMediaFilter> CreateAudioEncoderMCAAC();

}  // namespace zok
