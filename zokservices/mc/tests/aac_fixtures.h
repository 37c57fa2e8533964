#pragma once

// AAC streams made with ffmpeg at test time, split into ADTS frames, with
// ffmpeg's own float decode as the reference.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "zok/core/media/track.h"

namespace aactest {

// An audio track of that many channels.
inline std::shared_ptr<const zok::ITrack> Track(unsigned channels) {
    return zok::CreateTrack("t", 0, zok::kContentAudio, channels, zok::CreateTrackCreatorIdentifier(""));
}

struct Stream {
    std::string bytes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;  // offset, length (header included)
    std::vector<float> reference;                                 // interleaved
    unsigned channels = 0;
    unsigned rate = 0;

    std::string Frame(std::size_t i) const { return bytes.substr(frames[i].first, frames[i].second); }
    // The access unit without its 7-byte header (ffmpeg writes no CRC).
    std::string Raw(std::size_t i) const { return bytes.substr(frames[i].first + 7, frames[i].second - 7); }
};

inline std::uint32_t AdtsLength(const std::uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return 0;
    return (std::uint32_t{h[3]} & 3) << 11 | std::uint32_t{h[4]} << 3 | h[5] >> 5;
}

inline std::vector<std::pair<std::uint32_t, std::uint32_t>> SplitAdts(const std::string& bytes) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::uint32_t pos = 0;
    while (pos + 7 <= bytes.size()) {
        const std::uint32_t len = AdtsLength(p + pos);
        if (len < 7 || pos + len > bytes.size()) break;
        frames.emplace_back(pos, len);
        pos += len;
    }
    return frames;
}

inline std::vector<float> DecodeToFloat(const qvn::testsupport::TempDir& dir, const std::string& file, const std::string& name) {
    const std::string raw = dir.FileString(name + ".f32");
    qvn::testsupport::Ffmpeg("-i '" + file + "' -f f32le -c:a pcm_f32le '" + raw + "'");
    const std::string pcm = qvn::testsupport::ReadFile(raw);
    std::vector<float> out(pcm.size() / 4);
    std::memcpy(out.data(), pcm.data(), out.size() * 4);
    return out;
}

// INPUT: ffmpeg input options of the source audio.
inline Stream Make(const qvn::testsupport::TempDir& dir, const std::string& name, const std::string& input,
                   unsigned channels, unsigned rate) {
    const std::string aac = dir.FileString(name + ".aac");
    qvn::testsupport::Ffmpeg(input + " -c:a aac -b:a 256k -f adts '" + aac + "'");
    Stream s;
    s.channels = channels;
    s.rate = rate;
    s.bytes = qvn::testsupport::ReadFile(aac);
    s.frames = SplitAdts(s.bytes);
    s.reference = DecodeToFloat(dir, aac, name);
    return s;
}

// Signal-to-noise ratio of got against want, in dB.
inline double Snr(const std::vector<float>& want, const std::vector<float>& got) {
    double signal = 0, noise = 0;
    const std::size_t n = std::min(want.size(), got.size());
    for (std::size_t i = 0; i < n; ++i) {
        signal += double{want[i]} * want[i];
        noise += (double{want[i]} - got[i]) * (double{want[i]} - got[i]);
    }
    if (noise == 0) return 300;
    return 10 * std::log10(signal / noise);
}

}  // namespace aactest
