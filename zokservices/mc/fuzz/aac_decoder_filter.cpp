// AAC access units through the decoder filter, one sample per unit. Byte 0:
// bit 0 sets the input rate (44100 or 48000), bits 1-3 the channel count
// less one. Then units, each a 16-bit big-endian length and its bytes: an
// ADTS stream or raw units, as the first unit's first bytes tell the filter.

#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zokservices/mc/AudioDecoderMCAAC.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An input needs at least the settings byte, and one above 1 MiB is skipped.
    if (size < 1 || size > (1u << 20)) return 0;
    const std::uint32_t rate = (data[0] & 1) ? 44100 : 48000;
    // Three bits hold 0 to 7, so the count runs from 1 to 8. A first byte of 0x03 gives 44100 and
    // two channels.
    const std::uint32_t channels = ((data[0] >> 1) & 7) + 1;

    // Eight channels, the largest count byte 0 can give, so each output's channel index below fits
    // this track.
    auto track = zok::CreateTrack("a", 0, zok::kContentAudio, 8, zok::CreateTrackCreatorIdentifier(""));
    auto input = zok::CreateInfoContainer();
    auto aac = std::make_shared<zok::AACAudioParameters>();
    aac->SetAudioSampleRate(rate);
    input->AddInfo(zok::CreateAudioInfo(aac, zok::CreateChannelInfo(zok::CreateTrack("a", 0, zok::kContentAudio, channels,
                                                                                     zok::CreateTrackCreatorIdentifier("")),
                                                                    {})));
    auto output = zok::CreateInfoContainer();
    auto pcm = std::make_shared<zok::PCMAudioParameters>();
    pcm->SetPCMType(zok::pcm_type_Float);
    pcm->SetSampleSize(4);
    for (std::uint32_t c = 0; c < channels; ++c)
        output->AddInfo(zok::CreateAudioInfo(pcm, zok::CreateChannelInfo(track, {static_cast<std::int32_t>(c)})));

    zok::AudioDecoderMCAAC filter;
    filter.Initialize();
    filter.Configure(input, output);

    std::size_t pos = 1;
    std::int64_t start = 0;
    while (pos + 2 <= size) {
        // The loop condition leaves room for the two length bytes, so the subtraction cannot wrap.
        // A length of 0x0100 with ten bytes left is cut to 10; a length of 0 still goes in as an
        // empty unit.
        const std::size_t length = std::min<std::size_t>(std::size_t{data[pos]} << 8 | data[pos + 1], size - pos - 2);
        pos += 2;
        auto container = zok::CreateSampleContainer();
        container->AddSample(zok::CreateAudioSample(std::make_shared<zok::AACAudioParameters>(), zok::CreateChannelInfo(track, {}),
                                                    zok::CreateBuffer(data + pos, static_cast<std::uint32_t>(length)),
                                                    zok::TimeLimits(start, 1, rate, 1024)));
        pos += length;
        start += 1024;
        // The push stands outside the try: an exception from it ends the run as a failure, while
        // one from the pull counts as a normal answer to broken data.
        filter.PushSample(container);
        std::shared_ptr<const zok::ISampleContainer> out;
        try {
            out = filter.PopSample();
        } catch (const std::exception&) {
            continue;
        }
        if (!out) continue;
        const auto samples = out->GetAllAudioSamples();
        if (samples.size() > channels) __builtin_trap();
        for (const auto& s : samples) {
            const auto n = static_cast<std::uint32_t>(s->GetTimeLimits().duration);
            if (s->GetTimeLimits().duration != samples[0]->GetTimeLimits().duration) __builtin_trap();
            // The 64-bit factor keeps the byte count from wrapping when n is large.
            if (n * 4ull > s->GetData()->GetDataSize()) __builtin_trap();
            const auto* f = reinterpret_cast<const float*>(s->GetData()->GetInnerBuffer());
            // Written as a negated range test so that a NaN, for which both comparisons are false,
            // traps too.
            for (std::uint32_t i = 0; i < n; ++i)
                if (!(f[i] >= -1.0f && f[i] <= 1.0f)) __builtin_trap();
        }
    }
    filter.Close();
    return 0;
}
