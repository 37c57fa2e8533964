/*
 * Builds audio samples whose contents can be predicted from track id and position, and checks
 * received samples against the same rule. MonoSample fills a buffer from Marker, ContainerOf packs
 * such samples for a filter, and HoldsItsSpan reads the floats back and recomputes the markers
 * from the time limits the sample carries. A sample that is shifted, cut or taken from another
 * track therefore fails without a stored reference.
 */
#pragma once

// PCM layouts, and mono float tracks whose every sample holds its own
// absolute index plus a per-track offset, so that tests see at once which
// audio went where.

#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/sample_container.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace zok::test {

inline std::shared_ptr<PCMAudioParameters> FloatPcm(std::uint32_t rate = 48000) {
    auto p = std::make_shared<PCMAudioParameters>();
    p->SetPCMType(pcm_type_Float);
    p->SetBitsDepth(32);
    p->SetSampleSize(4);
    p->SetEndianness(endianness_Little);
    p->SetAudioMuxType(audio_mux_type_None);
    p->SetAudioSampleRate(rate);
    return p;
}

// A PCM layout without a sample rate.
inline std::shared_ptr<PCMAudioParameters> Pcm(pcm_type type, int bits, int size, endianness e, audio_mux_type mux) {
    auto p = std::make_shared<PCMAudioParameters>();
    p->SetPCMType(type);
    p->SetBitsDepth(static_cast<std::uint8_t>(bits));
    p->SetSampleSize(static_cast<std::uint8_t>(size));
    p->SetEndianness(e);
    p->SetAudioMuxType(mux);
    return p;
}

inline std::shared_ptr<const ITrack> AudioTrack(std::int32_t id, std::uint32_t channels = 1) {
    // Built on the first call and then shared, so the tracks made here all carry the same creator.
    static const auto creator = CreateTrackCreatorIdentifier("audio tests");
    return CreateTrack("track", id, kContentAudio, channels, creator);
}

// Value of sample index k of a track.
inline float Marker(std::int32_t track, std::int64_t k) { return static_cast<float>(track * 100000 + k); }

inline std::shared_ptr<IAudioSample> MonoSample(const std::shared_ptr<const ITrack>& track, std::int64_t start,
                                                std::int64_t duration, std::uint32_t rate = 48000) {
    std::vector<float> values(static_cast<std::size_t>(duration));
    // For track 2 starting at 10, the first values are 200010 and 200011. Track ranges stay apart
    // while indexes are below 100000, and a float holds whole numbers exactly up to 16777216.
    for (std::int64_t k = 0; k < duration; ++k) values[static_cast<std::size_t>(k)] = Marker(track->GetTrackId(), start + k);
    auto buffer = CreateBuffer();
    // A zero duration leaves the buffer unallocated, yet the sample still gets its time limits.
    if (duration > 0) {
        buffer->Allocate(static_cast<std::uint32_t>(duration * 4));
        buffer->SetData(reinterpret_cast<const std::uint8_t*>(values.data()), static_cast<std::uint32_t>(duration * 4));
    }
    return CreateAudioSample(FloatPcm(rate), CreateChannelInfo(track, {0}), buffer, TimeLimits(start, 1, rate, duration));
}

inline std::shared_ptr<const IAudioInfo> MonoInfo(const std::shared_ptr<const ITrack>& track,
                                                  std::uint32_t rate = 48000) {
    return CreateAudioInfo(FloatPcm(rate), CreateChannelInfo(track, {0}));
}

inline std::shared_ptr<ISampleContainer> ContainerOf(const std::vector<std::shared_ptr<IAudioSample>>& samples) {
    auto c = CreateSampleContainer();
    for (const auto& s : samples) c->AddSample(s);
    return c;
}

inline std::vector<float> FloatsOf(const IAudioSample& sample) {
    const auto data = sample.GetData();
    // Trailing bytes that do not fill a whole float are dropped by the division.
    std::vector<float> v(data->GetDataSize() / 4);
    if (!v.empty()) std::memcpy(v.data(), data->GetInnerBuffer(), v.size() * 4);
    return v;
}

// True when the sample holds exactly the track's markers for its span.
inline bool HoldsItsSpan(const IAudioSample& sample, std::int32_t track) {
    const auto& t = sample.GetTimeLimits();
    const std::vector<float> v = FloatsOf(sample);
    // Comparing lengths first keeps the loop below inside v.
    if (static_cast<std::int64_t>(v.size()) != t.duration) return false;
    for (std::int64_t k = 0; k < t.duration; ++k)
        if (v[static_cast<std::size_t>(k)] != Marker(track, t.start + k)) return false;
    return true;
}

}  // namespace zok::test
