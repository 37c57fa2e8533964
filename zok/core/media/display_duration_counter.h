#pragma once

#include "zokCore_export.h"

#include "zok/core/media/video_sample.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zok {

// Counts displayed pictures for a writer, one call per picture.
class ZOKCORE_API IDisplayDurationCounter {
public:
    virtual ~IDisplayDurationCounter() = default;
    virtual int32_t Count(const std::vector<std::shared_ptr<IVideoSample>>& samples) = 0;
    // The pictures shown once the stream has ended: a decoder then gives out
    // every picture it holds, also one behind a temporal reference never
    // stored (a stream cut in coded order lacks its last B pictures).
    virtual int32_t CountAtEnd() const = 0;
};

// Long-GOP MPEG-2 (codec 2) pictures are counted by temporal reference;
// anything else counts one per call. Decided once, from the first list.
ZOKCORE_API std::unique_ptr<IDisplayDurationCounter> CreateDisplayDurationCounter(
    const std::vector<std::shared_ptr<IVideoSample>>& samples);

}  // namespace zok
