#pragma once

#include "zokCore_export.h"

// Conversions between plain per-channel float arrays and lists of
// single-channel float audio samples, one sample per channel in channel order.

#include "zok/core/media/audio_sample.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zok {

using AudioSampleList = std::vector<std::shared_ptr<IAudioSample>>;

// The samples address the caller's arrays without owning them: the arrays
// must outlive every sample. A null array gives its channel an empty buffer.
// A negative sample count, or one whose byte size does not fit a buffer, is
// refused before anything is built.
ZOKCORE_API AudioSampleList CreateAudioSampleListCopyPointer(float** channels, std::int32_t sampleCount,
                                                 std::int32_t channelCount, std::int32_t sampleRate,
                                                 double startSeconds);
// As above, each sample owning a copy of its channel's data.
ZOKCORE_API AudioSampleList CreateAudioSampleListCopyData(float** channels, std::int32_t sampleCount, std::int32_t channelCount,
                                              std::int32_t sampleRate, double startSeconds);

// Hands out the samples' float data. 0 when every sample is one channel of
// 32-bit little-endian float PCM (or Dolby E) with the first sample's
// duration; -1 at the first sample that is not, with the entries before it
// already set.
ZOKCORE_API int AudioSampleListToPfloatCopyPointer(const AudioSampleList& list, std::vector<float*>& channels,
                                       std::int64_t& sampleCount, std::int32_t& channelCount);

}  // namespace zok
