/*
 * Wraps per-channel float arrays as audio samples and reads such samples back as pointers. Both
 * creating functions share Build, which validates the numbers, computes the common timing and
 * makes one sample per channel; they differ only in the callback that either attaches to the
 * caller's memory or copies it. The reverse function checks each sample's layout and hands out
 * pointers into the samples' own buffers, so these are usable only while those buffers live.
 */
#include "zok/core/audio/audio_sample_list.h"

#include "zok/core/media/check.h"
#include "zok/core/media/track.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zok {

namespace {

constexpr const char* kBadCount = "invalid number of samples";

std::shared_ptr<PCMAudioParameters> FloatParameters(std::int32_t sampleRate) {
    auto parameters = std::make_shared<PCMAudioParameters>();
    parameters->SetPCMType(pcm_type_Float);
    parameters->SetBitsDepth(32);
    parameters->SetEndianness(endianness_Little);
    parameters->SetAudioSampleRate(static_cast<std::uint32_t>(sampleRate));
    parameters->SetSampleSize(4);
    return parameters;
}

// MakeBuffer receives a channel's array, which may be null, and its size in bytes, and returns the
// buffer for that channel's sample.
template <class MakeBuffer>
AudioSampleList Build(float** channels, std::int32_t sampleCount, std::int32_t channelCount, std::int32_t sampleRate,
                      double startSeconds, MakeBuffer makeBuffer) {
    // Checked before any buffer is touched: the byte size is a 32-bit count.
    CheckGreaterOrEqual(sampleCount, kBadCount, 0);
    // The bound is 1073741823 samples, or 4294967292 bytes, the largest multiple of 4 that fits 32
    // bits. The check above has already ruled out negative counts, which would not compare
    // sensibly with this unsigned bound.
    CheckLessOrEqual(sampleCount, kBadCount, std::numeric_limits<std::uint32_t>::max() / 4);
    // A negative channel count is treated as zero: the loop below does not run, channels is never
    // read and the list comes back empty.
    const auto track = CreateTrack("Audio", -1, kContentAudio, static_cast<std::uint32_t>(std::max(channelCount, 0)),
                                   CreateTrackCreatorIdentifier(""));
    // Truncated toward zero; a start that no 64-bit count can hold is refused.
    const double startSamples = static_cast<double>(sampleRate) * startSeconds;
    CheckTrue(std::isfinite(startSamples) && std::fabs(startSamples) < 9.2e18, "invalid start time");
    // Start is counted in samples: 0.5 seconds at 48000 Hz is 24000.
    const auto start = static_cast<std::int64_t>(startSamples);
    const std::uint32_t bytes = static_cast<std::uint32_t>(sampleCount) * 4u;

    AudioSampleList list;
    for (std::int32_t c = 0; c < channelCount; ++c) {
        std::shared_ptr<IBuffer> buffer = makeBuffer(channels[c], bytes);
        auto parameters = FloatParameters(sampleRate);
        const TimeLimits limits(start, 1, static_cast<std::uint32_t>(sampleRate), sampleCount);
        // The samples share one track and differ in their channel index; each gets a parameter
        // object of its own.
        list.push_back(CreateAudioSample(std::move(parameters), CreateChannelInfo(track, {c}), std::move(buffer), limits));
    }
    return list;
}

}  // namespace

AudioSampleList CreateAudioSampleListCopyPointer(float** channels, std::int32_t sampleCount,
                                                 std::int32_t channelCount, std::int32_t sampleRate,
                                                 double startSeconds) {
    return Build(channels, sampleCount, channelCount, sampleRate, startSeconds,
                 [](float* data, std::uint32_t bytes) {
                     auto buffer = CreateBuffer();
                     // Nothing is attached for a null array or zero samples; the channel still
                     // gets a sample, so list positions keep matching channel numbers.
                     if (data != nullptr && bytes != 0) {
                         buffer->Attach(reinterpret_cast<std::uint8_t*>(data), bytes, bytes);
                     } else {
                         buffer->SetDataSize(0);
                     }
                     return buffer;
                 });
}

AudioSampleList CreateAudioSampleListCopyData(float** channels, std::int32_t sampleCount, std::int32_t channelCount,
                                              std::int32_t sampleRate, double startSeconds) {
    return Build(channels, sampleCount, channelCount, sampleRate, startSeconds,
                 [](float* data, std::uint32_t bytes) {
                     // Null or empty data gives a plain new buffer, so the copying call is never
                     // handed a null pointer.
                     if (data == nullptr || bytes == 0) return CreateBuffer();
                     return CreateBuffer(reinterpret_cast<const std::uint8_t*>(data), bytes);
                 });
}

int AudioSampleListToPfloatCopyPointer(const AudioSampleList& list, std::vector<float*>& channels,
                                       std::int64_t& sampleCount, std::int32_t& channelCount) {
    channelCount = static_cast<std::int32_t>(list.size());
    sampleCount = list.empty() ? 0 : list.front()->GetTimeLimits().duration;
    // Only newly added entries are set to null. A reused vector may keep older pointers from the
    // failing entry onward, so use none of those after -1.
    channels.resize(list.size(), nullptr);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::shared_ptr<IAudioSample>& sample = list[i];
        if (!sample) return -1;
        const auto channelInfo = sample->GetChannelInfo();
        if (!channelInfo || channelInfo->GetNumberChannels() != 1) return -1;
        // One sampleCount describes all channels, so unequal durations cannot be reported and are
        // rejected.
        if (sample->GetTimeLimits().duration != sampleCount) return -1;
        const std::shared_ptr<IAudioParameters> parameters = sample->GetParameters();
        if (!parameters) return -1;
        const ACodecFamily family = parameters->GetAudioCodecFamily();
        // PCM must match the float layout exactly, because the bytes are reinterpreted without
        // conversion. Dolby E passes on its codec family alone, with no check of its format.
        if (family == ACodecFamily_PCM) {
            const auto* pcm = dynamic_cast<const PCMAudioParameters*>(parameters.get());
            if (pcm == nullptr || pcm->GetPCMType() != pcm_type_Float || pcm->GetBitsDepth() != 32 ||
                pcm->GetEndianness() != endianness_Little)
                return -1;
        } else if (family != ACodecFamily_DolbyE) {
            return -1;
        }
        const std::shared_ptr<IBuffer> data = sample->GetData();
        // A sample without a buffer yields a null pointer while the result can still be 0, so
        // callers must test each entry.
        channels[i] = data ? reinterpret_cast<float*>(data->GetInnerBuffer()) : nullptr;
    }
    return 0;
}

}  // namespace zok
