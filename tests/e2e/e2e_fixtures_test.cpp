// The suite's media fixtures hold on a machine of one processor: ffmpeg made
// to run on one (as this process's children inherit its processor mask), each
// fixture gives every picture and channel asked for.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/Media.h"
#include "testsupport/testsupport.h"

using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

TEST(MediaFixtures, EachHoldsOnOneProcessor) {
  ts::TempDir dir;
  const struct {
    const char* name;
    void (*make)(const std::filesystem::path&, int, const std::string&);
    const char* codec;
    int channels;
  } cases[] = {
      {"d10.mxf", MakeD10, "mpeg2video", 4},
      {"op1a.mxf", MakeOp1a, "mpeg2video", 2},
      {"dv.dv", MakeDv, "dvvideo", 2},
      {"dvcprohd.mxf", MakeDvcproHdMxf, "dvvideo", 4},
  };
  constexpr int kFrames = 6;
  ts::OneProcessor one;
  ASSERT_TRUE(one.Ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.File(c.name);
    c.make(file, kFrames, "10:00:00:00");
    const MediaFacts facts = Probe(file);
    EXPECT_EQ(facts.videoCodec, c.codec);
    EXPECT_EQ(facts.frames, kFrames);
    EXPECT_EQ(facts.audioChannels, c.channels);
  }
}

}  // namespace
