/*
 * Decodes DV frames of three kinds made by ffmpeg and checks pictures, labels, field order,
 * refusals, threading and the registry switch. The suite setup encodes the clips once into static
 * members, and the tests take copies when they need to alter a frame. A decoder must have
 * m_pTarget set before it decodes, and its codec must be available when it is constructed.
 * UnpackFields works on the picture that the last decode left in that target.
 */
#include "formathandlers/decoders/DVCProDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "formathandlers/decoders/tests/FieldSplitTestSupport.h"
#include "imaging/frame/FourCC.h"
#include "platform/codec/CodecLock.h"
#include "platform/registry/registry.h"

namespace dvcpro_decoder_test {
namespace {

using namespace qvn::decoders::testing;
using qvn::testsupport::Ffmpeg;
using qvn::testsupport::ReadFile;

// Compressed frames are stored one by one, while the reference holds the pictures of the whole
// clip end to end.
struct DvClip {
  int width = 0, height = 0;
  std::vector<std::string> frames;
  std::string reference;  // ffmpeg's YUY2 pictures
};

class DVCProDecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qvn::testsupport::TempDir dir("qvn-dv-");
    *dv50_ = Make(dir, "d50", "720x576", "yuv422p", 288000);
    *hd_ = Make(dir, "dhd", "1440x1080", "yuv422p", 576000);
    *dv25_ = Make(dir, "d25", "720x576", "yuv420p", 144000);
  }

  // Encodes two frames, lets ffmpeg decode them again as the reference, and cuts the raw stream by
  // frameSize, which must be the exact DV frame size for the format.
  static DvClip Make(const qvn::testsupport::TempDir& dir, const std::string& name, const std::string& size,
                     const std::string& pixFmt, size_t frameSize) {
    const std::string dv = dir.FileString(name + ".dv");
    Ffmpeg("-f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v 2 -c:v dvvideo -pix_fmt " + pixFmt +
           " -f dv " + dv);
    Ffmpeg("-i " + dv + " -f rawvideo -pix_fmt yuyv422 " + dir.FileString(name + ".yuv"));
    DvClip c;
    // Splits a size such as "720x576" into 720 and 576.
    sscanf(size.c_str(), "%dx%d", &c.width, &c.height);
    c.frames = SplitFixed(ReadFile(dv), frameSize);
    c.reference = ReadFile(dir.File(name + ".yuv"));
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_EQ(c.frames.size(), 2u) << name;
    return c;
  }

  // A reference picture as this decoder gives it: below 720 lines moved up
  // one line, the last line kept.
  static std::string Shifted(const DvClip& c, size_t i) {
    const size_t row = size_t(c.width) * 2;
    const size_t picture = row * c.height;
    std::string p = c.reference.substr(i * picture, picture);
    if (c.height < 720) p = p.substr(row) + p.substr(picture - row);
    return p;
  }

  static int Decode(CVDVCProDecoder& d, const std::string& frame, const CTimeCode& tc = CTimeCode()) {
    return d.Decode(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size()), tc);
  }

  // The decoders read the registry: never the real one.
  qvn::testsupport::ScopedRoot root_;

  static inline auto* dv50_ = new DvClip();
  static inline auto* hd_ = new DvClip();
  static inline auto* dv25_ = new DvClip();
};

TEST_F(DVCProDecoderTest, PicturesAreLibavcodecsAfterTheOneLineShift) {
  struct Case {
    const DvClip* clip;
    bool exact;
    int matrix;
  };
  // Matrix code 5 goes with the 576-line clips and 1 with the 1080-line clip.
  const Case cases[] = {{dv50_, true, 5}, {hd_, true, 1}, {dv25_, false, 5}};
  for (const Case& c : cases) {
    auto target = NewTarget();
    CVDVCProDecoder d(true);
    ASSERT_TRUE(d.IsAvailable());
    d.m_pTarget = target.get();
    for (size_t i = 0; i < c.clip->frames.size(); ++i) {
      SCOPED_TRACE(testing::Message() << c.clip->width << "x" << c.clip->height << " frame " << i);
      const CTimeCode tc(1, 0, 0, static_cast<int>(i), false, VrkTbx::VS_PAL);
      ASSERT_EQ(Decode(d, c.clip->frames[i], tc), 0);
      const CYUVFrame* f = target->GetFrame();
      // Width and height must match before the buffer is read, since the comparison below takes
      // its length from the expected picture.
      ASSERT_EQ(f->width, c.clip->width);
      ASSERT_EQ(f->height, c.clip->height);
      EXPECT_EQ(f->fourCC, fourcc::YUY2);
      EXPECT_EQ(f->progressive, 0);
      EXPECT_EQ(target->GetInfos()->matrixCoefficients, c.matrix);
      EXPECT_EQ(target->GetInfos()->frameRateCode, VrkTbx::VS_PAL);
      EXPECT_EQ(target->timeCode, tc);
      const std::string want = Shifted(*c.clip, i);
      if (c.exact) {
        // Compared as a bool so that a failure does not print whole pictures.
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(f->buffer), want.size()) == want);
      } else {
        // The clip is 4:2:0, so its chroma has to be interpolated to fill YUY2; only closeness to
        // ffmpeg's result is asked.
        EXPECT_GE(Psnr(want, f->buffer), 45.0);
      }
    }
  }
}

TEST_F(DVCProDecoderTest, FieldOrderComesFromTheSourceControlPack) {
  auto target = NewTarget();
  CVDVCProDecoder d;
  d.m_pTarget = target.get();
  std::string frame = dv50_->frames[0];
  // Only bit 0x40 of byte 456 changes, in a local copy of the frame. Set, the decoder reports top
  // field first (1); cleared, it reports 0, so one decoder must follow the change from frame to
  // frame.
  frame[456] = static_cast<char>(frame[456] | 0x40);
  ASSERT_EQ(Decode(d, frame), 0);
  EXPECT_EQ(d.IsTopFieldFirst(), 1);
  frame[456] = static_cast<char>(frame[456] & ~0x40);
  ASSERT_EQ(Decode(d, frame), 0);
  EXPECT_EQ(d.IsTopFieldFirst(), 0);
}

TEST_F(DVCProDecoderTest, RefusesMissingCodecForeignAndOversizedFrames) {
  // The codec is off only while this decoder is constructed. It keeps refusing after the codec is
  // back on, so availability is fixed at construction.
  qvn::platform::codec::SetCodecAvailable(qvn::platform::codec::CodecFamily::Dv, false);
  auto t0 = NewTarget();
  CVDVCProDecoder missing;
  qvn::platform::codec::SetCodecAvailable(qvn::platform::codec::CodecFamily::Dv, true);
  missing.m_pTarget = t0.get();
  EXPECT_EQ(Decode(missing, dv50_->frames[0]), -3);
  EXPECT_EQ(missing.AllocateTarget(2, nullptr), -3);

  CVDVCProDecoder noTarget;
  EXPECT_EQ(Decode(noTarget, dv50_->frames[0]), -1);

  auto target = NewTarget();
  CVDVCProDecoder d;
  d.m_pTarget = target.get();
  // Foreign data is refused before a picture is allocated.
  EXPECT_EQ(Decode(d, std::string(200000, '\x33')), -4);
  EXPECT_EQ(target->GetFrame()->buffer, nullptr);

  // Sizes the target at 720 x 576 and fills the details used further down.
  ASSERT_EQ(Decode(d, dv50_->frames[0]), 0);
  // A DVCPRO HD frame does not fit the SD picture sized first.
  EXPECT_EQ(Decode(d, hd_->frames[0]), -4);
  // The kept details are what the next allocation uses.
  DvFrameDetails* details = d.GetCompressedFrameDetails(nullptr, 0);
  // The pointer leads to the decoder's own details, so writing through it changes later decodes.
  ASSERT_NE(details, nullptr);
  details->width = 1920;
  details->height = 1088;
  // Without freeing the picture, the next decode would not allocate and the altered size would not
  // come into play. With it, a frame that decoded before is now refused with -4.
  target->GetFrame()->Free();
  EXPECT_EQ(Decode(d, dv50_->frames[0]), -4);
  EXPECT_EQ(target->GetFrame()->buffer, nullptr);
}

TEST_F(DVCProDecoderTest, InterlacedPicturesSplitIntoLabelledFields) {
  auto target = NewTarget();
  CVDVCProDecoder d;
  d.m_pTarget = target.get();
  ASSERT_EQ(Decode(d, dv50_->frames[0], CTimeCode(2, 0, 0, 0, true, VrkTbx::VS_PAL)), 0);
  ASSERT_NE(d.GetCompressedFrameDetails(nullptr, 0), nullptr);
  // Interlaced: split even without a second target.
  auto a = NewTarget();
  ASSERT_EQ(d.UnpackFields(a.get(), nullptr, true), 0);
  // Half of 576 lines.
  EXPECT_EQ(a->GetFrame()->height, 288);
  EXPECT_EQ(a->GetInfos()->pictureStructure, 1);
  EXPECT_FALSE(a->timeCode.IsSecondField());
  EXPECT_EQ(d.UnpackFields(nullptr, nullptr, true), -3);
  // A decoder whose target holds no picture has nothing to split and answers -2, unlike the -3 for
  // a null first target.
  auto empty = NewTarget();
  CVDVCProDecoder idle;
  idle.m_pTarget = empty.get();
  EXPECT_EQ(idle.UnpackFields(a.get(), nullptr, true), -2);
}

TEST_F(DVCProDecoderTest, DecodersAreMadeUsedAndFreedOnManyThreads) {
  std::vector<std::thread> threads;
  // The preset -99 shows a thread that never stored a result.
  std::vector<int> results(8, -99);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        auto target = NewTarget();
        CVDVCProDecoder d(t % 2 == 0);
        d.m_pTarget = target.get();
        // Odd threads decode the 720 x 576 clip and even ones the HD clip, so both formats run
        // side by side. Each thread writes only its own slot and the clips are only read, so no
        // lock is needed here.
        results[t] = Decode(d, (t % 2 ? dv50_ : hd_)->frames[round % 2]);
        if (results[t] != 0) return;
      }
    });
  }
  // Joining comes first: the results may be read only once the threads have ended.
  for (auto& th : threads) th.join();
  for (int r : results) EXPECT_EQ(r, 0);
}

TEST_F(DVCProDecoderTest, FastModeComesFromTheRegistry) {
  {
    // No value has been written yet under this test's registry root, so the default applies: fast
    // mode off.
    CVDVCProDecoder d;
    EXPECT_FALSE(d.IsFastMode());
  }
  auto key = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->SetDword("DVEnableFastDecoding", 1).ok());
  // Made after the value is written, as a decoder may read the registry when it is constructed.
  CVDVCProDecoder d;
  EXPECT_TRUE(d.IsFastMode());
  auto target = NewTarget();
  d.m_pTarget = target.get();
  EXPECT_EQ(Decode(d, dv50_->frames[0]), 0);
}

}  // namespace

}  // namespace dvcpro_decoder_test
