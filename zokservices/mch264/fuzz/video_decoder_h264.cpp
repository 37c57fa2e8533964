// Outside bytes through the H.264 decoder filter: the input is cut at its
// access unit delimiters, each unit pushed as one sample and followed by
// pulls; then the end of stream drains the decoder, and a reset follows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_info.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"
#include "zokservices/mch264/VideoDecoderMCH264.h"

extern "C" {
#include <libavutil/cpu.h>
}

namespace {

void PullAll(zok::IMediaFilter& filter) {
    // Bounded: a damaged stream must not keep the decoder busy for ever.
    for (int i = 0; i < 64; ++i) {
        try {
            if (filter.PopSample() == nullptr) return;
        } catch (const std::runtime_error&) {
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    // The filter decodes on one frame thread per core, started for each input:
    // the library's count of cores is fixed at two, so that an input starts a
    // few threads, and takes the same path on a CI runner, a workstation or one
    // pinned core (where a single core would leave frame threading off).
    static const bool fixedCores = (av_cpu_force_count(2), true);
    (void)fixedCores;
    static const auto track = zok::CreateTrack("v", 1, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier("fuzz"));
    auto params = zok::CreateVideoParameters(zok::VCodecFamily_H264);
    auto in = zok::CreateInfoContainer();
    in->AddInfo(zok::CreateVideoInfo(params, zok::CreateChannelInfo(track, {0})));
    auto out = zok::CreateInfoContainer();
    out->AddInfo(zok::CreateVideoInfo(std::make_shared<zok::RawVideoParameters>(), zok::CreateChannelInfo(track, {0})));

    // Two frame threads rather than the library's automatic three for two
    // cores: every frame thread copies the decoder's context (750 KB, zeroed)
    // per input.
    zok::VideoDecoderMCH264 filter(2);
    filter.Initialize();
    filter.Configure(in, out);

    std::vector<size_t> cuts{0};
    for (size_t i = 1; i + 4 <= size && cuts.size() < 32; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == 9) cuts.push_back(i);
    cuts.push_back(size);
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        auto container = zok::CreateSampleContainer();
        const auto length = static_cast<uint32_t>(cuts[k + 1] - cuts[k]);
        auto buffer = length > 0 ? zok::CreateBuffer(data + cuts[k], length) : zok::CreateBuffer();
        container->AddSample(zok::CreateVideoSample(zok::CreateVideoParameters(params), zok::CreateChannelInfo(track, {0}),
                                                    buffer, zok::TimeLimits(static_cast<int64_t>(k), 1, 25, 1)));
        filter.PushSample(container);
        PullAll(filter);
    }
    filter.Flush();
    PullAll(filter);
    try {
        filter.Reset();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
