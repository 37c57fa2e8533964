/*
 * Builds a short clip and its expected results for the raw writer tests. MakeClip encodes the
 * video, splits it into pictures and renders the audio to a file and to memory. ServerFrame then
 * cuts frame i out of that memory, and ChannelAsFloat goes back to the audio file for a reference
 * made by ffmpeg rather than by the code under test. The temp directory must therefore outlive the
 * last ChannelAsFloat call.
 */
#pragma once

// An XDCAM HD clip in the servers' layout, made with ffmpeg: KLV-wrapped
// pictures and eight 24-bit channels as field blocks, frame by frame.

#include "formathandlers/audio/AudioHelpers.h"
#include "formathandlers/helpers/tests/ServerFrames.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "zok/core/params/audio_parameters.h"

#include <cstring>

namespace xdcamclip {

struct Clip {
  std::vector<std::uint8_t> elementaryStream;
  std::vector<std::vector<std::uint8_t>> pictures;
  std::vector<std::uint8_t> audio24;  // interleaved s24be, 8 channels
  std::filesystem::path audioPath;
  static constexpr int kChannels = 8;
  // 48000 samples a second over 50 fields, so a frame at 25 frames a second carries 1920.
  static constexpr int kSamplesPerField = 960;
};

inline Clip MakeClip(const qvn::testsupport::TempDir& dir, int frames) {
  Clip c;
  c.elementaryStream = serverframes::MakeXdcamHdStream(dir.File("src.m2v"), frames);
  c.pictures = serverframes::SplitPictures(c.elementaryStream);
  c.audioPath = dir.File("src.s24be");
  // The eight channels are mixes of one sine and one noise source with different gains and signs,
  // so most swaps between channels change the data; channel 7 is a plain repeat of channel 1. Six
  // frames last 0.24 s, which is 11520 samples, or exactly 12 fields of 960.
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=997:sample_rate=48000", "-f", "lavfi", "-i",
       "anoisesrc=amplitude=0.8:sample_rate=48000:seed=3", "-filter_complex",
       "[0:a][1:a]amerge=inputs=2,pan=8c|c0=c0|c1=c1|c2=0.5*c0|c3=-1*c1|c4=c0+c1|c5=0.25*c1|c6=-1*c0|c7=c1[a]", "-map", "[a]",
       "-t", std::to_string(frames / 25.0), "-f", "s24be", "-ac", "8", c.audioPath.string()});
  EXPECT_TRUE(r.Ok()) << r.err;
  c.audio24 = serverframes::ReadBytes(c.audioPath);
  return c;
}

inline std::shared_ptr<const zok::ITrack> AudioTrack() {
  // Static, so the audio samples of all frames refer to one and the same track.
  static auto t = zok::CreateTrack("audio", 1, zok::kContentAudio, 8, zok::CreateTrackCreatorIdentifier(""));
  return t;
}

// Frame I of the clip in server layout: one KLV picture and one block set per field.
inline std::shared_ptr<zok::ISampleContainer> ServerFrame(const Clip& c, std::size_t i) {
  auto frame = zok::CreateSampleContainer();
  const auto& picture = c.pictures[i];
  frame->AddSample(serverframes::ServerSample(zok::VCodecFamily_Mpeg2, WrapKlvFrame(picture.data(), picture.size()), 0,
                                              static_cast<zok::picture_structure>(3), zok::scan_mode_Interlaced,
                                              static_cast<std::int64_t>(2 * i)));
  auto params = std::make_shared<zok::OvxAudioParameters>();
  for (int ch = 0; ch < Clip::kChannels; ++ch)
    params->SetOvxAudioCodec(static_cast<std::uint32_t>(ch), static_cast<zok::OvxAudioParameters::OvxAudioCodec>(1));
  for (int field = 0; field < 2; ++field) {
    const std::uint32_t block = AudioPCMConverter::kBlockSize50Hz;
    // Each channel has a block of its own, one after the other. The zero fill covers the bytes
    // behind the samples.
    std::vector<std::uint8_t> bytes(block * Clip::kChannels, 0);
    // The first sample of this field in the whole clip: frame 1, field 1 starts at (2 + 1) * 960 =
    // 2880.
    const std::size_t first = (2 * i + static_cast<std::size_t>(field)) * Clip::kSamplesPerField;
    for (int ch = 0; ch < Clip::kChannels; ++ch) {
      std::uint8_t* b = bytes.data() + ch * block;
      // The sample count sits in bytes 1 and 2, high byte first: 960 is 0x3C0, so they are 0x03
      // and 0xC0. Samples follow from byte 3 and take 2880 bytes, so a block must hold at least
      // 2883.
      b[1] = Clip::kSamplesPerField >> 8;
      b[2] = Clip::kSamplesPerField & 0xFF;
      for (int s = 0; s < Clip::kSamplesPerField; ++s) {
        // Byte position in the interleaved source. Sample 960 of channel 2 is at (960 * 8 + 2) * 3
        // = 23046.
        const std::size_t at = ((first + static_cast<std::size_t>(s)) * Clip::kChannels + static_cast<std::size_t>(ch)) * 3;
        // Samples past the end of the source stay 0, which is silence.
        if (at + 3 <= c.audio24.size()) std::memcpy(b + 3 + 3 * s, c.audio24.data() + at, 3);
      }
    }
    std::vector<std::int32_t> channels;
    for (int ch = 0; ch < Clip::kChannels; ++ch) channels.push_back(ch);
    frame->AddSample(zok::CreateAudioSample(zok::CreateAudioParameters(params), zok::CreateChannelInfo(AudioTrack(), channels),
                                            zok::CreateBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size())),
                                            {static_cast<std::int64_t>(first), 1, 48000, Clip::kSamplesPerField}));
  }
  return frame;
}

// One channel of the source audio as 32-bit float, converted by ffmpeg.
inline std::vector<std::uint8_t> ChannelAsFloat(const Clip& c, const qvn::testsupport::TempDir& dir, int channel) {
  const auto out = dir.File("ch" + std::to_string(channel) + ".f32");
  const auto r = qvn::testsupport::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "s24be", "-ar", "48000", "-ac", "8",
                                               "-i", c.audioPath.string(), "-af",
                                               "pan=mono|c0=c" + std::to_string(channel), "-c:a", "pcm_f32le", "-f", "f32le",
                                               out.string()});
  EXPECT_TRUE(r.Ok()) << r.err;
  return serverframes::ReadBytes(out);
}

}  // namespace xdcamclip
