#pragma once

// Layer II streams made with ffmpeg at test time, split into frames, with
// ffmpeg's own float decode as the reference.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace mp2test {

struct Stream {
    std::string bytes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;  // offset, length
    std::vector<float> reference;                                 // interleaved
    // The frame ffmpeg's decode starts at: its demuxer drops a first frame
    // whose header differs from the next ones (a joint-stereo frame before
    // stereo ones).
    std::size_t firstReferenceFrame = 0;
    unsigned channels = 0;
};

// Frame length from a Layer II header (MPEG-1 rates), 0 when not one.
inline std::uint32_t FrameLength(const std::uint8_t* h) {
    static const unsigned kRates[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    static const unsigned kFreqs[4] = {44100, 48000, 32000, 0};
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFC) return 0;
    const unsigned rate = kRates[h[2] >> 4] * 1000;
    const unsigned freq = kFreqs[(h[2] >> 2) & 3];
    if (!rate || !freq) return 0;
    return 144 * rate / freq + ((h[2] >> 1) & 1);
}

// Encodes ARGS_IN (ffmpeg input options) with ENCODER_OPTS into a raw Layer II
// stream and decodes it back with ffmpeg's float decoder.
inline Stream Make(const qvn::testsupport::TempDir& dir, const std::string& name, const std::string& input,
                   const std::string& encoder, unsigned channels) {
    const std::string mp2 = dir.FileString(name + ".mp2");
    const std::string raw = dir.FileString(name + ".f32");
    qvn::testsupport::Ffmpeg(input + " " + encoder + " -f mp2 '" + mp2 + "'");
    qvn::testsupport::Ffmpeg("-c:a mp2float -i '" + mp2 + "' -f f32le -c:a pcm_f32le '" + raw + "'");
    Stream s;
    s.channels = channels;
    s.bytes = qvn::testsupport::ReadFile(mp2);
    const std::string pcm = qvn::testsupport::ReadFile(raw);
    s.reference.resize(pcm.size() / 4);
    std::memcpy(s.reference.data(), pcm.data(), s.reference.size() * 4);
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.bytes.data());
    std::uint32_t pos = 0;
    while (pos + 4 <= s.bytes.size()) {
        const std::uint32_t len = FrameLength(p + pos);
        if (len == 0 || pos + len > s.bytes.size()) break;
        s.frames.emplace_back(pos, len);
        pos += len;
    }
    EXPECT_GT(s.frames.size(), 10u) << name;
    const auto probe = qvn::testsupport::RunShell("ffprobe -v error -show_entries packet=pos -of csv=p=0 -read_intervals '%+#1' '" + mp2 + "'");
    EXPECT_TRUE(probe.Ok()) << probe.err;
    const auto firstPos = static_cast<std::uint32_t>(std::stoul(probe.out));
    for (std::size_t i = 0; i < s.frames.size(); ++i)
        if (s.frames[i].first == firstPos) s.firstReferenceFrame = i;
    return s;
}

inline std::string Tone(unsigned rate, unsigned channels, double seconds = 1.0) {
    // Two tones a channel apart, so that swapped or mixed channels show.
    std::string expr = "0.5*sin(2*PI*440*t)";
    if (channels == 2) expr += "|0.3*sin(2*PI*1250*t)+0.2*sin(2*PI*97*t)";
    return "-f lavfi -i \"aevalsrc=" + expr + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds) + "\"";
}

// Independent noise in both channels (a tone on the second): encoders need
// joint stereo for it at moderate rates.
inline std::string Noise(unsigned rate, double seconds = 1.0) {
    return "-f lavfi -i \"aevalsrc=0.4*(random(0)-0.5)|0.3*(random(1)-0.5)+0.2*sin(2*PI*440*t):s=" +
           std::to_string(rate) + ":d=" + std::to_string(seconds) + "\"";
}

}  // namespace mp2test
