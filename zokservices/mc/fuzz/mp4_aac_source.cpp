// An MP4 file's bytes through the AAC source as a host drives it: open, pick
// each audio track, read forward, step back, seek and read to the end. Every
// chunk handed out lies within the source's own buffer and holds whole frames.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <string>

#include "testsupport/fuzz_scratch.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zokservices/mc/SourceMCMP4AAC.h"

namespace {

void Check(const zok::ISampleContainer& chunk, std::uint32_t channels) {
    const auto samples = chunk.GetAllAudioSamples();
    if (samples.size() != 1) __builtin_trap();
    const auto data = samples[0]->GetData();
    if (data->GetDataSize() == 0 || data->GetDataSize() > data->GetCapacity()) __builtin_trap();
    if (data->GetDataSize() % (2 * channels) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static const std::string path = qvn::testsupport::FuzzScratchFolder("mp4-aac-source") + "/in.mp4";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        zok::SourceMCMP4AAC source(path, "", nullptr);
        source.Initialize();
        const auto infos = source.GetDefaultOutput()->GetAudioInfoList();
        for (std::size_t t = 0; t < std::min<std::size_t>(infos.size(), 2); ++t) {
            const std::uint32_t channels = infos[t]->GetChannelInfo()->GetTrack()->GetNumChannels();
            auto request = zok::CreateInfoContainer();
            request->AddInfo(infos[t]);
            try {
                source.DefineOutput(request);
            } catch (const std::exception&) {
                continue;
            }
            // Each step on its own: the end of a short file stops a read, not the walk.
            const auto step = [&](auto&& f) {
                try {
                    f();
                } catch (const std::exception&) {
                }
            };
            for (int i = 0; i < 4; ++i) step([&] { Check(*source.GetNextSample(), channels); });
            step([&] { Check(*source.GetPrevSample(), channels); });
            step([&] { Check(*source.GetPrevSample(), channels); });
            step([&] {
                double half = 0.5;
                source.GotoTimeOffset(half);
                Check(*source.GetNextSample(), channels);
            });
            step([&] {
                source.GotoEnd();
                source.GetNextSample();
            });
        }
    } catch (const std::exception&) {
    }
    return 0;
}
