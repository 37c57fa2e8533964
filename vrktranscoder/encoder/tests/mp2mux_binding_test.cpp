/*
 * Checks the binding that resolves the MP2 multiplexer's functions from a module in given folders,
 * and then the module itself. A multiplexer is used in a fixed order: defaults, optional check,
 * New, InitStream with the output, AddStream for each input, Done, Free. Encoded units reach it
 * through fifo streams, each unit's bytes being followed by a control call with its size and
 * stamps. The last test runs the whole path, from the encoders through Units and Feed into a file,
 * and compares the stamps ffprobe finds with those put in.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/codec/FourCC.h"
#include "platform/codec/kit/KitEncoders.h"
#include "platform/plugin/Plugin.h"
#include "vrktranscoder/encoder/streams/KitBufstreams.h"
#include "vrktranscoder/encoder/writers/MainConceptMuxer.h"

namespace kit = qvn::platform::codec::kit;
namespace fs = std::filesystem;
using MainConceptMuxer::CMp2MuxerBinding;
using MainConceptMuxer::func_address_exception;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    // An array, not a pointer to a literal, because mkdtemp writes the generated name over the X
    // characters.
    char name[] = "/tmp/qvn_mp2mux_XXXXXX";
    path = mkdtemp(name);
  }
  // Takes the folder's contents with it, so a test must read its output before the object goes out
  // of scope.
  ~TempDir() { fs::remove_all(path); }
};

// Each entry point of the binding, called with harmless arguments.
std::vector<std::pair<const char*, std::function<void(const CMp2MuxerBinding&)>>> Calls() {
  // The lambdas drop the results, which lets functions with different signatures share one type.
  // They are run only on a binding that has loaded nothing, where the exception comes before the
  // null arguments matter.
  return {
      {"New", [](const CMp2MuxerBinding& b) { b.mpegOutMP2MuxNew(nullptr, kit::mp2muxer_set_struct{}); }},
      {"Defaults", [](const CMp2MuxerBinding& b) { b.mpegOutMP2MuxDefaults(nullptr, 5); }},
      {"ChkSettings", [](const CMp2MuxerBinding& b) { b.mpegOutMP2MuxChkSettings(nullptr, nullptr, 2, nullptr); }},
      {"InitStream", [](const CMp2MuxerBinding& b) { b.mpegOutMP2MuxInitStream(nullptr, nullptr, nullptr); }},
      {"AddStream", [](const CMp2MuxerBinding& b) { b.mpegOutMP2MuxAddStream(nullptr, nullptr, nullptr); }},
      {"Done", [](const CMp2MuxerBinding& b) { b.mpegOutMP2MuxDone(nullptr, 0); }},
      {"Free", [](const CMp2MuxerBinding& b) { b.mpegOutMP2MuxFree(nullptr); }},
  };
}

TEST(Mp2MuxerBinding, WithoutTheModuleEveryCallRaisesAndTheBindingStillLives) {
  TempDir empty;
  // The process's folder holds the module; the binding's folders do not.
  qvn::platform::plugin::SetPluginFolder(QVN_MUX_MODULE_DIR);
  {
    // Construction must not throw when no module is found; the lack shows in Loaded and in each
    // call.
    CMp2MuxerBinding binding({empty.path});
    EXPECT_FALSE(binding.Loaded());
    for (const auto& [name, call] : Calls()) {
      try {
        call(binding);
        // Records the failure without leaving the test, so the remaining entry points are still
        // tried.
        ADD_FAILURE() << name << " did not raise";
      } catch (const func_address_exception& e) {
        EXPECT_STREQ(e.what(), "Failed to load dll function") << name;
      }
    }
  }
}

// A module without the stream entry point: settings are made and checked,
// the multiplexer created and started; the first stream fails.
TEST(Mp2MuxerBinding, AModuleWithoutAddStreamFailsAtTheFirstStream) {
  // The process's folder holds the whole module: the binding takes its own.
  qvn::platform::plugin::SetPluginFolder(QVN_MUX_MODULE_DIR);
  // The incomplete module's folder comes first and wins. The complete module in the second folder
  // is not used to fill in the missing function.
  CMp2MuxerBinding binding({fs::path(QVN_MUX_WITHOUT_ADD_STREAM_DIR), fs::path(QVN_MUX_MODULE_DIR)});
  // A module counts as loaded although one of its functions is missing; the gap shows only when
  // that function is called.
  ASSERT_TRUE(binding.Loaded());
  kit::mp2muxer_set_struct settings{};
  ASSERT_NE(binding.mpegOutMP2MuxDefaults(&settings, 5), nullptr);
  ASSERT_EQ(binding.mpegOutMP2MuxChkSettings(nullptr, &settings, kit::kMuxCheckQuiet, nullptr), 0);
  kit::MP2Muxer* muxer = binding.mpegOutMP2MuxNew(nullptr, settings);
  ASSERT_NE(muxer, nullptr);
  TempDir dir;
  kit::ByteStream* out = VrkEncoder::OpenFileBufstream((dir.path / "out.ts").c_str(), 65536);
  ASSERT_NE(out, nullptr);
  kit::mp2mux_ext_set_struct ext{};
  EXPECT_EQ(binding.mpegOutMP2MuxInitStream(muxer, &ext, out), 0);
  kit::mp2mux_stream_set_struct stream{};
  stream.streamType = kit::kMuxH264;
  kit::FifoStream* pipe = kit::OpenFifoBufstream(1 << 16, 1 << 12);
  EXPECT_THROW(binding.mpegOutMP2MuxAddStream(muxer, &stream, &pipe->read), func_address_exception);
  binding.mpegOutMP2MuxDone(muxer, 1);
  // The multiplexer goes first, because it was given the output stream; the stream and the pipe
  // are released after it.
  binding.mpegOutMP2MuxFree(muxer);
  kit::ReleaseStream(out);
  kit::FreeFifoBufstream(pipe);
}

TEST(Mp2MuxerModule, RefusesBadSettingsAndStreams) {
  CMp2MuxerBinding binding({QVN_MUX_MODULE_DIR});
  ASSERT_TRUE(binding.Loaded());
  kit::mp2muxer_set_struct settings{};
  // An unknown preset is refused with null, in contrast to the 5 and 1 used elsewhere.
  EXPECT_EQ(binding.mpegOutMP2MuxDefaults(&settings, 99), nullptr);
  using Change = void (*)(kit::mp2muxer_set_struct&);
  const Change changes[] = {[](kit::mp2muxer_set_struct& s) { s.muxRate = 5; },
                            [](kit::mp2muxer_set_struct& s) { s.preset = -1; },
                            [](kit::mp2muxer_set_struct& s) { s.patPeriodMs = 0; }};
  for (Change bad : changes) {
    // The defaults are loaded afresh in each round, so the value spoiled in the round before
    // cannot be the reason for the refusal.
    ASSERT_NE(binding.mpegOutMP2MuxDefaults(&settings, 1), nullptr);
    bad(settings);
    EXPECT_NE(binding.mpegOutMP2MuxChkSettings(nullptr, &settings, 0, nullptr), 0);
    // New does its own checking: it refuses the same settings even if the caller skips the check.
    EXPECT_EQ(binding.mpegOutMP2MuxNew(nullptr, settings), nullptr);
  }
  ASSERT_NE(binding.mpegOutMP2MuxDefaults(&settings, 5), nullptr);
  kit::MP2Muxer* muxer = binding.mpegOutMP2MuxNew(nullptr, settings);
  ASSERT_NE(muxer, nullptr);
  TempDir dir;
  kit::ByteStream* out = VrkEncoder::OpenFileBufstream((dir.path / "out.ts").c_str(), 65536);
  kit::FifoStream* pipe = kit::OpenFifoBufstream(1 << 16, 1 << 12);
  kit::mp2mux_stream_set_struct stream{};
  stream.streamType = kit::kMuxH264;
  // Everything about this stream is valid except the moment: no output has been set with
  // InitStream yet.
  EXPECT_NE(binding.mpegOutMP2MuxAddStream(muxer, &stream, &pipe->read), 0) << "before the output";
  ASSERT_EQ(binding.mpegOutMP2MuxInitStream(muxer, nullptr, out), 0);
  stream.streamType = 9;
  EXPECT_NE(binding.mpegOutMP2MuxAddStream(muxer, &stream, &pipe->read), 0);
  stream.streamType = kit::kMuxAacAdts;  // audio without rate and channels
  EXPECT_NE(binding.mpegOutMP2MuxAddStream(muxer, &stream, &pipe->read), 0);
  // Back to a type that needs no audio fields, so the PID is the only thing left to refuse. In a
  // transport stream 0x1FFF is reserved for null packets.
  stream.streamType = kit::kMuxH264;
  stream.pid = 0x1FFF;
  EXPECT_NE(binding.mpegOutMP2MuxAddStream(muxer, &stream, &pipe->read), 0);
  binding.mpegOutMP2MuxFree(muxer);
  kit::ReleaseStream(out);
  kit::FreeFifoBufstream(pipe);
}

// Collects an encoder's units.
struct Units {
  kit::ByteStream stream{};
  // Bytes pushed since the last unit ended.
  std::vector<uint8_t> pending;
  std::vector<std::vector<uint8_t>> units;
  Units() {
    // The callbacks have no captures and find their object through this pointer. A copied or moved
    // Units would still point to the old one, so it has to stay where it was built.
    stream.impl = this;
    stream.push = [](kit::ByteStream* s, const uint8_t* p, uint32_t n) {
      auto* u = static_cast<Units*>(s->impl);
      u->pending.insert(u->pending.end(), p, p + n);
      return n;
    };
    stream.control = [](kit::ByteStream* s, uint32_t, uint32_t code, void*, uint32_t) -> uint32_t {
      auto* u = static_cast<Units*>(s->impl);
      // An encoder may push a unit in several pieces; only the end code shows that it is complete.
      // Other codes are accepted and ignored.
      if (code == kit::unit_aux::kPictureEnd || code == kit::unit_aux::kAudioUnitEnd) {
        u->units.push_back(u->pending);
        u->pending.clear();
      }
      return 0;
    };
  }
};

void Feed(kit::FifoStream* pipe, const std::vector<uint8_t>& unit, uint32_t code, int64_t pts, uint32_t flags) {
  // The bytes go in before the control call that describes them. A failed ASSERT leaves only this
  // helper, and the calling test goes on.
  ASSERT_EQ(pipe->write.push(&pipe->write, unit.data(), static_cast<uint32_t>(unit.size())), unit.size());
  // The same value fills both stamp fields.
  kit::Mp2MuxUnit info{static_cast<uint32_t>(unit.size()), flags, pts, pts};
  ASSERT_EQ(pipe->write.control(&pipe->write, 0, code, &info, sizeof info), 0u);
}

// (stream index, pts) of every packet ffprobe reads, in file order.
std::vector<std::pair<int, int64_t>> ProbePackets(const fs::path& file) {
  // The p=0 option drops the section name, so each line is just the stream index and the stamp,
  // such as "0,900000".
  const std::string command =
      "ffprobe -v error -show_entries packet=stream_index,pts -of csv=p=0 " + file.string();
  std::vector<std::pair<int, int64_t>> packets;
  FILE* p = popen(command.c_str(), "r");
  // If the command cannot be started the list stays empty, which the caller's comparison reports
  // as a mismatch.
  if (!p) return packets;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    int index;
    long long pts;
    // A packet without a numeric stamp matches only the index and is left out.
    if (std::sscanf(line, "%d,%lld", &index, &pts) == 2) packets.emplace_back(index, pts);
  }
  pclose(p);
  return packets;
}

// H.264 and AAC from the kit's encoders, with stamps of our own, muxed by
// the module into a transport stream whose stamps ffprobe reads back.
TEST(Mp2MuxerModule, MuxesH264AndAacWithTheGivenStamps) {
  Units video, audio;
  {
    kit::VideoEncoderSettings vs{};
    ASSERT_EQ(kit::VideoEncoderDefaults(&vs, kit::kKitAvc, 0), 0);
    vs.width = 192, vs.height = 144;
    kit::VideoEncoder* ve = kit::VideoEncoderCreate(nullptr, &vs);
    ASSERT_NE(ve, nullptr);
    ASSERT_EQ(kit::VideoEncoderStart(ve, &video.stream), 0);
    std::vector<uint8_t> picture(size_t{192} * 144 * 2, 128);
    for (int k = 0; k < 25; ++k) {
      // Only the even bytes, the luma of YUY2, change; chroma stays at 128. The ramp runs from 16
      // to 215 and shifts by 5 with each picture: the first pixel is 16, then 21.
      for (size_t i = 0; i < picture.size(); i += 2) picture[i] = static_cast<uint8_t>(16 + (i / 2 + 5 * k) % 200);
      // The line size is 192 pixels * 2 bytes = 384.
      ASSERT_EQ(kit::VideoEncoderPut(ve, picture.data(), 384, qvn::platform::codec::MakeFourCC("YUY2")), 0);
    }
    ASSERT_EQ(kit::VideoEncoderDone(ve, 0), 0);
    kit::VideoEncoderFree(ve);
    kit::AudioEncoderSettings as{};
    ASSERT_EQ(kit::AudioEncoderDefaults(&as, kit::kKitAac, 0), 0);
    kit::AudioEncoder* ae = kit::AudioEncoderCreate(nullptr, &as);
    ASSERT_NE(ae, nullptr);
    ASSERT_EQ(kit::AudioEncoderStart(ae, &audio.stream), 0);
    // One second of sound: 48000 sample frames of 4 bytes, two channels of 16 bits.
    std::vector<uint8_t> pcm(size_t{48000} * 4);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>((i * 37) >> 3);
    ASSERT_EQ(kit::AudioEncoderPut(ae, pcm.data(), static_cast<uint32_t>(pcm.size())), 0);
    ASSERT_EQ(kit::AudioEncoderDone(ae, 0), 0);
    kit::AudioEncoderFree(ae);
  }
  ASSERT_EQ(video.units.size(), 25u);
  // At 1024 samples a frame, 48000 samples make nearly 47 frames; the bound leaves room for how
  // the encoder treats the start and the end.
  ASSERT_GE(audio.units.size(), 40u);

  CMp2MuxerBinding binding({QVN_MUX_MODULE_DIR});
  ASSERT_TRUE(binding.Loaded());
  kit::mp2muxer_set_struct settings{};
  ASSERT_NE(binding.mpegOutMP2MuxDefaults(&settings, 5), nullptr);
  ASSERT_EQ(binding.mpegOutMP2MuxChkSettings(nullptr, &settings, kit::kMuxCheckQuiet, nullptr), 0);
  kit::MP2Muxer* muxer = binding.mpegOutMP2MuxNew(nullptr, settings);
  ASSERT_NE(muxer, nullptr);
  TempDir dir;
  const fs::path file = dir.path / "out.ts";
  kit::ByteStream* out = VrkEncoder::OpenFileBufstream(file.c_str(), 65536);
  ASSERT_NE(out, nullptr);
  kit::mp2mux_ext_set_struct ext{};
  ASSERT_EQ(binding.mpegOutMP2MuxInitStream(muxer, &ext, out), 0);
  kit::FifoStream* videoPipe = kit::OpenFifoBufstream(1 << 20, 1 << 16);
  kit::FifoStream* audioPipe = kit::OpenFifoBufstream(1 << 18, 1 << 14);
  kit::mp2mux_stream_set_struct vss{};
  vss.streamType = kit::kMuxH264;
  // In 27 MHz ticks this is 40 ms, a rate of 25 pictures a second.
  vss.unitDuration = 1080000;
  ASSERT_EQ(binding.mpegOutMP2MuxAddStream(muxer, &vss, &videoPipe->read), 0);
  kit::mp2mux_stream_set_struct ass{};
  ass.streamType = kit::kMuxAacAdts;
  ass.sampleRate = 48000;
  ass.channels = 2;
  // An AAC frame lasts 1024 / 48000 s, which is 576000 ticks at 27 MHz.
  ass.unitDuration = 576000;
  ASSERT_EQ(binding.mpegOutMP2MuxAddStream(muxer, &ass, &audioPipe->read), 0);

  // Ten seconds in, at 27 MHz: 1080000 a picture, 576000 an AAC frame.
  constexpr int64_t kStart = 270000000;
  size_t a = 0;
  // Units are fed in the order of their stamps, so neither pipe runs far ahead of the other. After
  // picture 0 comes audio frame 0, after picture 1 frame 1 (576000), and after picture 2, at
  // 2160000, frames 2 and 3 (1152000 and 1728000).
  for (size_t v = 0; v < video.units.size(); ++v) {
    const int64_t pts = kStart + static_cast<int64_t>(v) * 1080000;
    Feed(videoPipe, video.units[v], kit::kMuxVideoUnitEnd, pts, v == 0 ? kit::kMuxUnitKey : 0);
    for (; a < audio.units.size() && kStart + static_cast<int64_t>(a) * 576000 <= pts; ++a)
      Feed(audioPipe, audio.units[a], kit::kMuxAudioUnitEnd, kStart + static_cast<int64_t>(a) * 576000, 0);
  }
  // The last picture starts at 24 * 1080000 = 25920000, exactly where audio frame 45 does; the
  // frames after that have no picture to follow and are sent here.
  for (; a < audio.units.size(); ++a)
    Feed(audioPipe, audio.units[a], kit::kMuxAudioUnitEnd, kStart + static_cast<int64_t>(a) * 576000, 0);
  EXPECT_EQ(binding.mpegOutMP2MuxDone(muxer, 0), 0);
  binding.mpegOutMP2MuxFree(muxer);
  // The file has to be closed before ffprobe reads it.
  kit::ReleaseStream(out);
  kit::FreeFifoBufstream(videoPipe);
  kit::FreeFifoBufstream(audioPipe);

  std::vector<int64_t> videoPts, audioPts;
  // Video was added first and so is stream 0; packets of any other index count as audio.
  for (const auto& [index, pts] : ProbePackets(file)) (index == 0 ? videoPts : audioPts).push_back(pts);
  std::vector<int64_t> wantVideo, wantAudio;
  // The file's stamps tick at 90 kHz, hence the division by 300: the first picture is at 900000,
  // the second at 903600. Audio frames are 1920 apart. The lists are compared in file order, so a
  // lost, repeated or swapped packet fails too.
  for (size_t v = 0; v < video.units.size(); ++v) wantVideo.push_back((kStart + static_cast<int64_t>(v) * 1080000) / 300);
  for (size_t u = 0; u < audio.units.size(); ++u) wantAudio.push_back((kStart + static_cast<int64_t>(u) * 576000) / 300);
  EXPECT_EQ(videoPts, wantVideo);
  EXPECT_EQ(audioPts, wantAudio);
}

}  // namespace
