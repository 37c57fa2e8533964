#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugins/sources/vsrc_dnxhd/DNxHDSource.h"
#include "testsupport/SourcePictures.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace ts = qvn::testsupport;
using namespace qvn::testsupport::pictures;

namespace {

template <typename S>
struct Owner {
  S* s;
  ~Owner() { s->SelfDelete(); }
  S* operator->() const { return s; }
};

struct Fixture {
  const char* name;
  const char* args;
  int width, height, rate;
  bool interlaced;
  uint32_t compressionId;
};

const Fixture kFixtures[] = {
    {"i1242.mxf", "-vf setfield=tff -flags +ildct -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f mxf", 1920, 1080, 25, true,
     1242},
    {"p1237.mxf", "-c:v dnxhd -b:v 115M -pix_fmt yuv422p -f mxf", 1920, 1080, 25, false, 1237},
    {"p1251.mxf", "-c:v dnxhd -b:v 90M -pix_fmt yuv422p -f mxf", 1280, 720, 50, false, 1251},
};

constexpr int kFrames = 4;

class DNxHDSource : public ::testing::Test {
 protected:
  std::string Make(const Fixture& f) {
    const std::string path = dir.FileString(f.name);
    ts::Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(f.width) + "x" + std::to_string(f.height) +
               ":rate=" + std::to_string(f.rate) + " -frames:v " + std::to_string(kFrames) + " " + f.args + " '" +
               path + "'");
    return path;
  }
  ts::TempDir dir;
};

TEST_F(DNxHDSource, DecodesFfmpegsMxfLikeFfmpeg) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string path = Make(f);
    const Reference ref = Decode(path, f.width, f.height);
    ASSERT_EQ(ref.Frames(), size_t(kFrames));
    Owner<CBufferizedVideoDNxHDDecoder> source{new CBufferizedVideoDNxHDDecoder("test")};
    ASSERT_TRUE(source->Open(path.c_str(), nullptr));
    EXPECT_EQ(source->Navigator().CompressionId(), f.compressionId);
    EXPECT_EQ(source->Navigator().HasTwoFields(), f.interlaced ? 1 : 0);
    EXPECT_EQ(source->Navigator().GetTargetsPerStep(), f.interlaced ? 2 : 1);
    const int perFrame = f.interlaced ? 2 : 1;
    CTimeCode in, out;
    ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
    // 25 frames a second count two fields a frame, 50 one.
    const int step = f.rate == 25 ? 2 : 1;
    EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(kFrames * step));
    CTimeCode reached;
    ASSERT_EQ(source->GotoStart(&reached), 0);
    ASSERT_EQ(source->Preload(kFrames, AVSource::Forward), 0);
    for (int n = 0; n < kFrames; ++n) {
      for (int k = 0; k < perFrame; ++k) {
        SCOPED_TRACE(n * 10 + k);
        const CTimeCode tc(in.GetFieldCount() + uint32_t(n * step + k), in.GetVideoSystem());
        CVideoTarget* t = source->LockVideoTarget(&tc, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->timeCode, tc);
        // Top field first.
        const Quality q = f.interlaced ? Compare(t, ref, size_t(n), k, 2, f.height / 2, f.height / 2)
                                       : Compare(t, ref, size_t(n), 0, 1, f.height, f.height);
        EXPECT_GE(q.luma, 40.0);
        EXPECT_GE(q.chroma, 40.0);
        EXPECT_EQ(t->GetInfos()->matrixCoefficients, 1);
        source->UnlockVideoTarget();
      }
    }
    EXPECT_TRUE(source->IsEndReached());
  }
}

}  // namespace
