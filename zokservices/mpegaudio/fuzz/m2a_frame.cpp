// Layer II frames through the frame decoder, frame after frame as the filter
// feeds it, and through the analyser. Byte 0 picks the output room.

#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zokservices/mpegaudio/AudioDecoderMpeg.h"
#include "zokservices/mpegaudio/M2ADecoder.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

// Feeds one input to the decoder until its bytes are used up, trapping on a broken promise of
// DecodeAudioFrame, then gives the same bytes to the analyser.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    // An odd first byte gives exactly one frame of room. Even ones give 1151 to 1278 floats, so 0
    // is one float short of a frame.
    const std::uint32_t room = (data[0] & 1) ? 1152 : 1151 + (data[0] >> 1);
    const std::uint8_t* body = data + 1;
    auto length = static_cast<std::uint32_t>(size - 1);

    static zok::CM2ADecoder decoder;
    // The decoder outlives the call, so without this the result would depend on earlier inputs.
    decoder.Reset();
    std::vector<float> a(room), b(room);
    float* outputs[2] = {a.data(), b.data()};
    std::uint32_t pos = 0;
    while (pos < length) {
        std::uint32_t samples = 0;
        const int r = decoder.DecodeAudioFrame(body + pos, length - pos, outputs, room * 4, samples);
        if (r != 0) {
            if (samples != 0) __builtin_trap();
            // On past the sync word the search stopped at.
            pos += decoder.GetSyncOffset() + 1;
            continue;
        }
        if (samples != 1152) __builtin_trap();
        for (std::uint32_t i = 0; i < samples; ++i)
            if (!(a[i] >= -1.0f && a[i] <= 1.0f)) __builtin_trap();
        pos += decoder.GetSyncOffset() + decoder.GetFrameLength();
    }

    zok::MpegAudioAnalyser analyser;
    auto buffer = zok::CreateBuffer(body, length);
    // Exceptions are an expected answer to malformed bytes; only other endings count as findings.
    try {
        auto params = analyser.GetAudioParameters(buffer);
        auto track = zok::CreateTrack("a", 0, zok::kContentAudio, 2, zok::CreateTrackCreatorIdentifier(""));
        analyser.GetNumberOfSamples(buffer, params, zok::CreateChannelInfo(track, {}));
    } catch (const std::exception&) {
    }
    return 0;
}
