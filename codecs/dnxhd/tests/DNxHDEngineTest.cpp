#include "codecs/dnxhd/DNxHDEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

struct Aligned {
  explicit Aligned(size_t n) : p(static_cast<uint8_t*>(std::aligned_alloc(64, (n + 63) / 64 * 64 + 64)), &std::free) {}
  std::unique_ptr<uint8_t, decltype(&std::free)> p;
};

// One 1280 x 720 frame (compression ID 1252) in a 16-byte aligned buffer.
class DNxHDEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qvn::testsupport::TempDir dir("qvn-dnxhd-");
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=50 -frames:v 1 -c:v dnxhd -b:v 60M "
                             "-pix_fmt yuv422p -f rawvideo " + dir.FileString("f.dnxhd"));
    *frame_ = qvn::testsupport::ReadFile(dir.File("f.dnxhd"));
  }

  void SetUp() override {
    ASSERT_EQ(frame_->size(), 303104u);
    std::memcpy(in_.p.get(), frame_->data(), frame_->size());
    engine_ = DNxHDEngine_Create();
    ASSERT_NE(engine_, nullptr);
  }
  void TearDown() override { DNxHDEngine_Free(engine_); }

  void SetCid(uint32_t cid) {
    uint8_t* p = in_.p.get() + 0x28;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(cid >> (24 - 8 * i));
  }

  static inline std::string* frame_ = new std::string();
  Aligned in_{303104};
  Aligned out_{1280 * 720 * 2};
  DNxHDEngineHandle engine_ = nullptr;
};

TEST_F(DNxHDEngineTest, FrameInfoKnowsTheTableOfCompressionIds) {
  DNxHDFrameInfo info;
  ASSERT_EQ(DNxHDEngine_GetFrameInfo(engine_, in_.p.get(), &info), 0);
  EXPECT_EQ(info.compressionId, 1252u);
  EXPECT_EQ(info.linesPerField, 720u);
  EXPECT_EQ(info.samplesPerLine, 1280u);
  EXPECT_EQ(info.frameSize, 303104u);
  EXPECT_EQ(info.interlaced, 0u);
  const uint32_t* words = reinterpret_cast<const uint32_t*>(&info);
  static_assert(sizeof(DNxHDFrameInfo) == 32);
  EXPECT_EQ(words[1], 720u);
  EXPECT_EQ(words[2], 1280u);
  EXPECT_EQ(words[5], 1252u);

  struct Case {
    uint32_t cid;
    int result;
    uint32_t frameSize;
  };
  const Case cases[] = {{1235, 0, 917504}, {1237, 0, 606208}, {1238, 0, 917504}, {1241, 0, 917504},
                        {1242, 0, 606208}, {1243, 0, 917504}, {1250, 0, 458752}, {1251, 0, 458752},
                        {1252, 0, 303104}, {1244, -13, 0},     {1253, -13, 0},     {0, -13, 0}};
  for (const Case& c : cases) {
    SetCid(c.cid);
    DNxHDFrameInfo i;
    EXPECT_EQ(DNxHDEngine_GetFrameInfo(engine_, in_.p.get(), &i), c.result) << c.cid;
    EXPECT_EQ(i.frameSize, c.frameSize) << c.cid;
  }
  SetCid(1252);
  in_.p.get()[3] = 0x81;  // header prefix
  EXPECT_LT(DNxHDEngine_GetFrameInfo(engine_, in_.p.get(), &info), 0);
  EXPECT_EQ(DNxHDEngine_GetFrameInfo(nullptr, in_.p.get(), &info), -200);
  EXPECT_EQ(DNxHDEngine_GetFrameInfo(engine_, nullptr, &info), -200);
  EXPECT_EQ(DNxHDEngine_GetFrameInfo(engine_, in_.p.get(), nullptr), -200);
}

TEST_F(DNxHDEngineTest, DecodeRefusesWhatItCannotServe) {
  const uint32_t yuy2 = 0x32595559;
  EXPECT_EQ(DNxHDEngine_DecodeFrame(engine_, in_.p.get(), out_.p.get(), yuy2, 3), 0);
  EXPECT_EQ(DNxHDEngine_DecodeFrame(engine_, in_.p.get() + 4, out_.p.get(), yuy2, 3), -200);
  EXPECT_EQ(DNxHDEngine_DecodeFrame(engine_, in_.p.get(), out_.p.get() + 8, yuy2, 3), -200);
  EXPECT_EQ(DNxHDEngine_DecodeFrame(engine_, nullptr, out_.p.get(), yuy2, 3), -200);
  EXPECT_EQ(DNxHDEngine_DecodeFrame(nullptr, in_.p.get(), out_.p.get(), yuy2, 3), -200);
  EXPECT_EQ(DNxHDEngine_DecodeFrame(engine_, in_.p.get(), out_.p.get(), yuy2, 0), -203);
  EXPECT_EQ(DNxHDEngine_DecodeFrame(engine_, in_.p.get(), out_.p.get(), yuy2, 4), -203);
  EXPECT_EQ(DNxHDEngine_DecodeFrame(engine_, in_.p.get(), out_.p.get(), 0x41424752 /* 'RGBA' */, 3), -14);
  SetCid(1260);
  EXPECT_EQ(DNxHDEngine_DecodeFrame(engine_, in_.p.get(), out_.p.get(), yuy2, 3), -13);
}

}  // namespace
