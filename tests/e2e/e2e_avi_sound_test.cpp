// The sound of DVCPRO 50 AVI files rewrapped: 24-bit stereo and eight
// channels reach the file written sample for sample as ffmpeg decodes the
// source.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

constexpr int kFrames = 25;
constexpr size_t kSamples = kFrames * 1920;

// The channels of every audio stream of FILE one after the other, as ffmpeg
// decodes them: interleaved samples scaled to 32 bits.
std::vector<int32_t> DecodedSound(const fs::path& file, int* channels) {
  const int streams = Probe(file).audioStreams;
  std::string graph;
  for (int i = 0; i < streams; ++i) graph += "[0:a:" + std::to_string(i) + "]";
  graph += streams > 1 ? "amerge=inputs=" + std::to_string(streams) : "anull";
  const ts::CommandResult r = ts::RunCommand(
      {"ffmpeg", "-v", "error", "-i", file.string(), "-filter_complex", graph, "-f", "s32le", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  *channels = Probe(file).audioChannels;
  std::vector<int32_t> out(r.out.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(r.out.data() + 4 * i);
    out[i] = static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
  }
  return out;
}

struct SoundCase {
  const char* name;
  int channels;
  const char* codec;
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class AviSound : public E2eCase, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(AviSound, RewrapKeepsEverySample) {
  const SoundCase& c = GetParam();
  const fs::path source = program.Mapped("C:\\e2e\\in") / "sound.avi";
  fs::create_directories(source.parent_path());
  std::string tones;
  for (int i = 0; i < c.channels; ++i)
    tones += std::string(i ? "|" : "") + "0.7*sin(2*PI*" + std::to_string(300 + 110 * i) + "*t)";
  ts::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i \"aevalsrc=exprs=" + tones +
             ":s=48000\" -t " + std::to_string(kFrames / 25.0) +
             " -c:v dvvideo -pix_fmt yuv422p -vtag dv50 -c:a " + c.codec + " '" + source.string() + "'");
  const fs::path file = RewrapToOneFile(source, "MXF_OP1A_SMPTE");
  ASSERT_FALSE(file.empty()) << Report();
  EXPECT_EQ(Probe(file).frames, kFrames);
  int want = 0, got = 0;
  const std::vector<int32_t> from = DecodedSound(source, &want);
  const std::vector<int32_t> to = DecodedSound(file, &got);
  ASSERT_EQ(want, c.channels);
  // The file has the server's channel slots, four by four: the source's
  // channels first, then silence.
  ASSERT_EQ(got, (want + 3) / 4 * 4) << Report();
  ASSERT_GE(from.size(), kSamples * size_t(want));
  ASSERT_GE(to.size(), kSamples * size_t(got));
  for (int ch = 0; ch < got; ++ch) {
    SCOPED_TRACE(ch);
    for (size_t i = 0; i < kSamples; ++i)
      ASSERT_EQ(to[i * size_t(got) + size_t(ch)], ch < want ? from[i * size_t(want) + size_t(ch)] : 0) << "sample " << i;
  }
}

const SoundCase kCases[] = {
    {"s24_stereo", 2, "pcm_s24le"},
    {"s16_eight_channels", 8, "pcm_s16le"},
};

INSTANTIATE_TEST_SUITE_P(Streams, AviSound, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SoundCase>& i) { return std::string(i.param.name); });

// A DVCPRO 50 AVI with its sound rewrapped to the servers' block file: every
// field reaches it.
TEST_F(E2eCase, Dv50AviRewrapsToTheBlockFile) {
  const fs::path source = program.Mapped("C:\\e2e\\in") / "dv50.avi";
  fs::create_directories(source.parent_path());
  ts::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000:f=440 -t " +
             std::to_string(kFrames / 25.0) + " -ac 2 -c:v dvvideo -pix_fmt yuv422p -vtag dv50 -c:a pcm_s16le '" +
             source.string() + "'");
  const fs::path file = RewrapToOneFile(source, "Vrk_MXF");
  ASSERT_FALSE(file.empty()) << Report();
  const VrkMxfFacts facts = ReadVrkMxf(file);
  ASSERT_TRUE(facts.ok) << Report();
  EXPECT_EQ(facts.fields, 2 * kFrames);
}

}  // namespace
