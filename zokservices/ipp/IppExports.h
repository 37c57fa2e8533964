#pragma once

#include "zokIPP_export.h"

// The export of zokIPP, bound by the filter factories.

#include "zok/core/media/media_filter.h"

#include <memory>

namespace zok {

// A new audio resampling filter inside the state-checking proxy.
ZOKIPP_API std::shared_ptr<IMediaFilter> CreateIPPAudioResampling();

}  // namespace zok
