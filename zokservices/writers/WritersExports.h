#pragma once

#include "zokWriters_export.h"

// The export of zokWriters.

#include <memory>
#include <string>

#include "zok/core/media/media_engine.h"
#include "zok/core/params/generic_parameters.h"

namespace zok {

// Family 5: an audio sink on PATH, initialised (its wave file prepared);
// any other family: null. Throws what the sink's Initialize throws.
ZOKWRITERS_API std::shared_ptr<IMediaSink> CreateFileMediaSink(const std::string& path, WrapperFamily family,
                                                               std::shared_ptr<const IGenericParameters> parameters);

}  // namespace zok
