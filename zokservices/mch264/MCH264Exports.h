#pragma once

#include "zokMCH264_export.h"

// The export of zokMCH264, bound by the filter factories.

#include "zok/core/media/media_filter.h"

#include <memory>

namespace zok {

// A new H.264 decoder filter inside the state-checking proxy.
ZOKMCH264_API std::shared_ptr<IMediaFilter> CreateVideoDecoderFilterH264();

}  // namespace zok
