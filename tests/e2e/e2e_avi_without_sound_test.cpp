// A DVCPRO 50 AVI without a sound stream is rewrapped: its sound fields have
// no channel and no buffer, and every picture reaches the archive.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

constexpr int kFrames = 25;

void MakeSilentDv50Avi(const fs::path& file, int frames, const std::string&) {
  ts::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(frames) +
             " -c:v dvvideo -pix_fmt yuv422p -vtag dv50 '" + file.string() + "'");
}

TEST_F(E2eCase, RewrapOfAnAviWithoutSoundKeepsEveryPicture) {
  const fs::path source = Fixture("silent.avi", MakeSilentDv50Avi, kFrames);
  const fs::path file = RewrapToOneFile(source, "MXF_OP1A_SMPTE");
  ASSERT_FALSE(file.empty()) << Report();
  const MediaFacts facts = Probe(file);
  EXPECT_EQ(facts.videoCodec, "dvvideo");
  EXPECT_EQ(facts.frames, kFrames);
  EXPECT_EQ(facts.audioChannels, 0);
}

}  // namespace
