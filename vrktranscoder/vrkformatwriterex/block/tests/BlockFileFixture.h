/*
 * Generates repeatable picture and audio bytes, wraps them in sample containers and pushes them
 * through the IMX writer into a block file. ImxFrames builds the Frame values, and WriteImxFile
 * turns each one into a container with ServerFrame and hands it to the writer. The frames stay
 * with the caller, which can then compare them byte for byte with what a reader returns. Positions
 * are counted in fields, two to a frame.
 */
#pragma once

// Block files written through the codec writers from server-layout frames,
// and the frames kept to compare with what the handler reads back.

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkCodecWriters.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace blockfile {

using Bytes = std::vector<std::uint8_t>;

struct Frame {
  Bytes picture;
  Bytes audio[2];  // one server audio field block run per field
};

// A data root of the test's own whose registry gives the id generator its
// serial number.
struct Sandbox {
  // Members are built in declaration order, so root exists before dir and before the registry
  // write in the body. Declare a Sandbox ahead of any writer that is to find the serial number.
  explicit Sandbox(std::uint32_t serial = 120020) : root("qvn-blockfile-") {
    const qvn::platform::Registry registry;
    auto key = registry.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
    EXPECT_TRUE(key && key->SetDword("Global Serial Number", serial));
  }
  std::string File(const std::string& name) const { return dir.File(name); }
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir;
};

// The sequence depends on n and seed alone, in wrapping 32-bit arithmetic, so a test can rebuild
// the same bytes at will.
inline Bytes Pattern(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  std::uint32_t x = seed * 2654435761u + 11;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>((x >> 16) | 1);  // never zero: no trailing zeros to trim
  }
  return b;
}

// Field blocks of SLOTS channel slots: byte 0 zero, the sample count, samples.
inline Bytes AudioField(std::uint32_t slots, std::uint32_t blockBytes, std::uint32_t samples, std::uint32_t seed) {
  // A slot must hold 3 + 3 * samples bytes. With 960 samples that is 2883 of 2944, and the
  // remaining 61 stay zero.
  Bytes b(std::size_t{slots} * blockBytes, 0);
  for (std::uint32_t s = 0; s < slots; ++s) {
    std::uint8_t* p = b.data() + std::size_t{s} * blockBytes;
    // High byte first: 960 is stored as 0x03 0xC0.
    p[1] = static_cast<std::uint8_t>(samples >> 8);
    p[2] = static_cast<std::uint8_t>(samples);
    // Multiplying by 31 keeps the seeds of neighbouring fields apart: with 8 slots, no two slots
    // of different fields share a pattern.
    const Bytes pcm = Pattern(3 * samples, seed * 31 + s);
    std::copy(pcm.begin(), pcm.end(), p + 3);
  }
  return b;
}

inline std::shared_ptr<const zok::ITrack> Track(zok::content_type kind, std::uint32_t channels) {
  return zok::CreateTrack("track", 0, kind, channels, zok::CreateTrackCreatorIdentifier(""));
}

inline std::shared_ptr<zok::ISampleContainer> ServerFrame(const Frame& f, std::int64_t field) {
  static const auto video = Track(zok::kContentVideo, 1);
  static const auto audio = Track(zok::kContentAudio, 8);
  auto c = zok::CreateSampleContainer();
  auto vp = std::make_shared<zok::VideoParameters>();
  vp->SetCodecVariant(static_cast<zok::CodecVariant>(1));
  vp->SetScanMode(zok::scan_mode_Interlaced);
  vp->SetPictureStructure(zok::picture_structure_Frame);
  c->AddSample(zok::CreateVideoSample(vp, zok::CreateChannelInfo(video, {0}),
                                      zok::CreateBuffer(f.picture.data(), static_cast<std::uint32_t>(f.picture.size())),
                                      zok::TimeLimits(field, 1, 50, 2)));
  // Each audio sample lasts one field, while the picture above spans both. An empty audio vector
  // adds no sample, so a frame can carry a picture alone.
  for (int k = 0; k < 2; ++k) {
    if (f.audio[k].empty()) continue;
    auto ap = std::make_shared<zok::OvxAudioParameters>();
    c->AddSample(zok::CreateAudioSample(ap, zok::CreateChannelInfo(audio, {}),
                                        zok::CreateBuffer(f.audio[k].data(), static_cast<std::uint32_t>(f.audio[k].size())),
                                        zok::TimeLimits(field + k, 1, 50, 1)));
  }
  return c;
}

// IMX 50 at 625/50i with CHANNELS audio channels.
inline WriterInit ImxInit(int channels) {
  WriterInit init;
  init.startTimecode = CTimeCode(10, 0, 0, 0, false, VrkTbx::VS_PAL);
  init.videoSystem = 3;
  init.bitRate = 50000000;
  init.aspectRatio = 2;
  init.width = 720;
  init.height = 608;
  init.videoChannels = 1;
  init.audioChannels = channels;
  init.progressive = false;
  return init;
}

inline std::vector<Frame> ImxFrames(int n, std::uint32_t slots) {
  std::vector<Frame> frames(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Sizes grow by 8 bytes a frame (frame 3 has 200024), so a swapped picture shows up by size as
    // well as by content.
    frames[i].picture = Pattern(200000 + 8 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(i));
    if (slots)
      for (int k = 0; k < 2; ++k) frames[i].audio[k] = AudioField(slots, 2944, 960, static_cast<std::uint32_t>(2 * i + k));
  }
  return frames;
}

// Writes FRAMES as a block file: 0 or the first failure.
inline int WriteImxFile(const std::string& path, bool bavd, const std::vector<Frame>& frames, int channels) {
  // Open comes first, then Initialize, then the frames. CloseWriter is reached only when every
  // frame was accepted; a failure returns before it.
  BaseIMXVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, bavd);
  if (int r = w.Open(path)) return r;
  if (int r = w.Initialize(ImxInit(channels))) return r;
  std::int64_t field = 0;
  for (const Frame& f : frames) {
    if (int r = w.WriteFrame(ServerFrame(f, field))) return r;
    field += 2;
  }
  w.CloseWriter();
  return 0;
}

}  // namespace blockfile
