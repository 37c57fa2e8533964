/*
 * Encodes short ProRes clips with ffmpeg and checks the decoder's UYVY pictures against ffmpeg's.
 * Frames are fed in two layouts: the standard one with an eight-byte prefix, and the bare one that
 * starts at the frame header. A bare interlaced frame arrives as two fields in two calls, so the
 * decoder keeps state between calls, and the tests cover how that pairing completes, fails and
 * restarts. The clips are made once for the suite and shared read-only; decoders and targets
 * belong to the single test.
 */
#include "formathandlers/decoders/ProResDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formathandlers/decoders/tests/FieldSplitTestSupport.h"
#include "imaging/frame/FourCC.h"
#include "platform/codec/CodecLock.h"

namespace prores_decoder_test {
namespace {

using namespace qvn::decoders::testing;
using qvn::testsupport::Ffmpeg;

constexpr int kW = 720;
constexpr int kH = 576;
// Bytes in a UYVY line, 1440: two for each pixel.
constexpr size_t kRow = kW * 2;

struct Clip {
  std::vector<std::string> frames;  // standard layout
  std::string reference;            // ffmpeg's UYVY pictures, one after the other
};

// The clips are held in memory once made; the temporary directory is needed only while ffmpeg
// writes and Make reads the files.
class ProResDecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new qvn::testsupport::TempDir("qvn-prores-");
    progressive_ = new Clip(Make("p", "testsrc2=size=720x576:rate=25", ""));
    // The ildct flag makes the encoder write each frame as two field pictures, and setfield=tff
    // marks the top field as the first. The field tests depend on both.
    interlaced_ = new Clip(Make("i", "testsrc2=size=720x576:rate=25", "-vf setfield=tff -flags +ildct"));
    small_ = new Clip(Make("s", "testsrc2=size=352x288:rate=25", ""));
    // Profile 4 with yuv444p10le gives a 4:4:4 stream, the one clip with full chroma.
    full_ = new Clip(Make("f", "testsrc2=size=352x288:rate=25", "", "-profile:v 4 -pix_fmt yuv444p10le"));
  }
  static void TearDownTestSuite() {
    delete progressive_;
    delete interlaced_;
    delete small_;
    delete full_;
    delete dir_;
  }

  static Clip Make(const std::string& name, const std::string& source, const std::string& extra,
                   const std::string& coding = "-profile:v 2 -pix_fmt yuv422p10le") {
    const std::string mov = dir_->FileString(name + ".mov");
    Ffmpeg("-f lavfi -i " + source + " -frames:v 2 " + extra + " -c:v prores_ks " + coding + " " + mov);
    // Copying the packets to a raw file strips the container and leaves the frames back to back,
    // each with its size in front, which is what the splitting goes by.
    Ffmpeg("-i " + mov + " -c:v copy -f rawvideo " + dir_->FileString(name + ".prores"));
    Ffmpeg("-i " + mov + " -f rawvideo -pix_fmt uyvy422 " + dir_->FileString(name + ".yuv"));
    Clip c;
    c.frames = SplitSizedFrames(qvn::testsupport::ReadFile(dir_->File(name + ".prores")));
    c.reference = qvn::testsupport::ReadFile(dir_->File(name + ".yuv"));
    // This has to be an EXPECT: a fatal assertion returns without a value and does not compile in
    // a function that returns a Clip.
    EXPECT_EQ(c.frames.size(), 2u);
    return c;
  }

  static const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

  // The two bare fields of a standard interlaced frame: each is the frame
  // header followed by one picture.
  static std::pair<std::string, std::string> BareFields(const std::string& standard) {
    ProResFrameHeader h;
    EXPECT_TRUE(CProResDecoder::ParseFrameHeader(h, Bytes(standard), static_cast<uint32_t>(standard.size())));
    const std::string header = standard.substr(8, h.headerSize);
    const std::string first = standard.substr(8 + h.headerSize, h.firstPictureSize);
    const std::string second = standard.substr(8 + h.headerSize + h.firstPictureSize);
    return {header + first, header + second};
  }

  static int Decode(CProResDecoder& d, const std::string& frame, const CTimeCode& tc = CTimeCode()) {
    return d.Decode(Bytes(frame), static_cast<uint32_t>(frame.size()), tc);
  }

  // The byte count comes from the target's own dimensions at two bytes a pixel, so it suits
  // half-height pictures as well.
  static std::string PictureOf(const CVideoTarget& t) {
    const CYUVFrame* f = t.GetFrame();
    return std::string(reinterpret_cast<const char*>(f->buffer), size_t{f->width} * f->height * 2);
  }

  static qvn::testsupport::TempDir* dir_;
  static Clip* progressive_;
  static Clip* interlaced_;
  static Clip* small_;
  static Clip* full_;
};

qvn::testsupport::TempDir* ProResDecoderTest::dir_ = nullptr;
Clip* ProResDecoderTest::progressive_ = nullptr;
Clip* ProResDecoderTest::interlaced_ = nullptr;
Clip* ProResDecoderTest::small_ = nullptr;
Clip* ProResDecoderTest::full_ = nullptr;

TEST_F(ProResDecoderTest, StandardAndBareProgressiveFramesDecodeAsFfmpegDoes) {
  auto target = NewTarget();
  auto bareTarget = NewTarget();
  CProResDecoder standard;
  CProResDecoder bare;
  standard.m_pTarget = target.get();
  bare.m_pTarget = bareTarget.get();
  for (size_t i = 0; i < progressive_->frames.size(); ++i) {
    const CTimeCode tc(10, 0, 0, static_cast<int>(i), false, VrkTbx::VS_PAL);
    const std::string& frame = progressive_->frames[i];
    ASSERT_EQ(Decode(standard, frame, tc), 0);
    const CYUVFrame* f = target->GetFrame();
    ASSERT_EQ(f->width, kW);
    ASSERT_EQ(f->height, kH);
    EXPECT_EQ(f->fourCC, fourcc::UYVY);
    EXPECT_EQ(f->progressive, 1);
    // Picture i starts at i * 829440 in the reference, as 1440 * 576 bytes make one picture.
    EXPECT_GE(Psnr(progressive_->reference.substr(i * kRow * kH, kRow * kH), f->buffer), 45.0) << "frame " << i;
    EXPECT_EQ(target->timeCode, tc);
    EXPECT_EQ(target->GetInfos()->pictureStructure, 3);
    EXPECT_EQ(target->GetInfos()->chromaFormat, 2);
    EXPECT_EQ(target->GetInfos()->frameRateCode, VrkTbx::VS_PAL);
    EXPECT_DOUBLE_EQ(target->GetInfos()->time, TcToSeconds(tc));

    // Dropping the first eight bytes gives the bare layout. The coded data is the same, so the two
    // pictures have to be identical and not merely close.
    ASSERT_EQ(Decode(bare, frame.substr(8), tc), 0) << "server layout frame " << i;
    EXPECT_EQ(PictureOf(*bareTarget), PictureOf(*target));
  }
}

TEST_F(ProResDecoderTest, FourFourFourFramesComeOutAs422Rows) {
  auto target = NewTarget();
  CProResDecoder d;
  d.m_pTarget = target.get();
  ASSERT_EQ(Decode(d, full_->frames[0]), 0);
  // The target's infos report the stream's chroma format, 3 for 4:4:4, while the frame reports
  // that of the decoded rows, 2 for 4:2:2.
  EXPECT_EQ(target->GetInfos()->chromaFormat, 3);
  EXPECT_EQ(target->GetFrame()->chromaFormat, 2);
  EXPECT_GE(Psnr(full_->reference.substr(0, 352 * 2 * 288), Picture(*target)), 45.0);
  // The second frame goes into the picture the first one left, which must still count as fitting
  // although its rows are 4:2:2.
  ASSERT_EQ(Decode(d, full_->frames[1]), 0);
}

TEST_F(ProResDecoderTest, BareInterlacedFieldPairDecodesInTwoCalls) {
  auto target = NewTarget();
  auto standardTarget = NewTarget();
  CProResDecoder d;
  CProResDecoder standard;
  d.m_pTarget = target.get();
  standard.m_pTarget = standardTarget.get();
  for (size_t i = 0; i < interlaced_->frames.size(); ++i) {
    const auto [first, second] = BareFields(interlaced_->frames[i]);
    // -6 means that the first field was taken and its partner is awaited; it is not a failure.
    // Getting it again for the second frame shows that a completed pair leaves no field pending.
    EXPECT_EQ(Decode(d, first), -6) << "frame " << i;
    ASSERT_EQ(Decode(d, second), 0) << "frame " << i;
    ASSERT_EQ(Decode(standard, interlaced_->frames[i]), 0);
    EXPECT_EQ(target->GetFrame()->height, kH);
    EXPECT_EQ(target->GetFrame()->progressive, 0);
    EXPECT_EQ(PictureOf(*target), PictureOf(*standardTarget));
    EXPECT_GE(Psnr(interlaced_->reference.substr(i * kRow * kH, kRow * kH), Picture(*target)), 45.0);
  }
}

TEST_F(ProResDecoderTest, SingleFieldDecodesAtOnceIntoHalfHeight) {
  auto whole = NewTarget();
  CProResDecoder frameDecoder;
  frameDecoder.m_pTarget = whole.get();
  ASSERT_EQ(Decode(frameDecoder, interlaced_->frames[0]), 0);
  // Top field first: the first field is lines 0, 2, ...
  const std::string firstField = EveryOtherLine(PictureOf(*whole), kRow, 0);

  const auto [first, second] = BareFields(interlaced_->frames[0]);
  // In single-field mode a lone bare field and a whole standard frame must give the same result:
  // the first field, at once and without the -6.
  const std::string* frames[] = {&first, &interlaced_->frames[0]};
  for (const std::string* frame : frames) {
    auto target = NewTarget();
    CProResDecoder d;
    d.m_bSingleField = true;
    d.m_pTarget = target.get();
    ASSERT_EQ(Decode(d, *frame), 0);
    EXPECT_EQ(target->GetFrame()->height, kH / 2);
    EXPECT_EQ(target->GetFrame()->progressive, 1);
    EXPECT_EQ(PictureOf(*target), firstField);
  }
}

TEST_F(ProResDecoderTest, RefusesBadHeadersForeignGeometryAndMissingCodec) {
  struct Case {
    const char* what;
    size_t offset;  // in the frame header
    uint8_t mask;
    uint8_t value;
  };
  const Case cases[] = {
      {"bitstream version 1", 3, 0xFF, 1},
      {"chroma bits 0", 12, 0xC0, 0x00},
      {"chroma bits 1", 12, 0xC0, 0x40},
      {"interlace mode 3", 12, 0x0C, 0x0C},
  };
  for (const Case& c : cases) {
    std::string frame = progressive_->frames[0];
    // Offsets count from the frame header, hence the 8 for the prefix. Only the masked bits
    // change: for interlace mode 3 the byte keeps its bits under 0xF3 and gets 0x0C, which sets
    // both mode bits.
    frame[8 + c.offset] = static_cast<char>((frame[8 + c.offset] & ~c.mask) | c.value);
    auto target = NewTarget();
    CProResDecoder d;
    d.m_pTarget = target.get();
    EXPECT_EQ(Decode(d, frame), -1) << c.what;
    EXPECT_EQ(Decode(d, frame.substr(8)), -1) << c.what << " (server layout)";
  }

  auto target = NewTarget();
  CProResDecoder d;
  d.m_pTarget = target.get();
  EXPECT_EQ(d.Decode(nullptr, 100, CTimeCode()), -1);
  ASSERT_EQ(Decode(d, progressive_->frames[0]), 0);
  // The target already holds a 720 x 576 picture, so a 352 x 288 frame is refused with -2. The
  // second try shows that the refusal does not adopt the new size; only freeing the picture lets
  // it in.
  EXPECT_EQ(Decode(d, small_->frames[0]), -2);
  EXPECT_EQ(Decode(d, small_->frames[0]), -2);
  target->GetFrame()->Free();
  ASSERT_EQ(Decode(d, small_->frames[0]), 0);
  EXPECT_GE(Psnr(small_->reference.substr(0, 352 * 2 * 288), Picture(*target)), 45.0);

  CProResDecoder noTarget;
  EXPECT_EQ(Decode(noTarget, progressive_->frames[0]), -2);

  // This switch is not tied to one decoder object, so it has to be set back for the tests that
  // follow. The result is kept in r and checked after that.
  qvn::platform::codec::SetCodecAvailable(qvn::platform::codec::CodecFamily::ProRes, false);
  auto t2 = NewTarget();
  CProResDecoder missing;
  missing.m_pTarget = t2.get();
  const int r = Decode(missing, progressive_->frames[0]);
  qvn::platform::codec::SetCodecAvailable(qvn::platform::codec::CodecFamily::ProRes, true);
  EXPECT_EQ(r, -3);
}

TEST_F(ProResDecoderTest, FailedSecondFieldStartsThePairingAfresh) {
  auto target = NewTarget();
  CProResDecoder d;
  d.m_pTarget = target.get();
  const auto [first, second] = BareFields(interlaced_->frames[0]);
  std::string broken = second;
  // A bare field starts with the frame header, so offset 3 needs no prefix added.
  broken[3] = 1;  // bitstream version
  EXPECT_EQ(Decode(d, first), -6);
  // The failed field also drops the waiting first one. The next call therefore answers -6 again,
  // as the start of a new pair, and the pair then completes.
  EXPECT_EQ(Decode(d, broken), -1);
  EXPECT_EQ(Decode(d, first), -6);
  EXPECT_EQ(Decode(d, second), 0);
}

TEST_F(ProResDecoderTest, BuildStandardFrameRejoinsBareFieldsWithinBounds) {
  const std::string& standard = interlaced_->frames[0];
  const auto [first, second] = BareFields(standard);
  // 64 spare bytes behind the frame and a fill of 0xEE, so that bytes left unwritten would show up
  // in the comparison.
  std::vector<uint8_t> out(standard.size() + 64, 0xEE);
  const auto cap = static_cast<uint32_t>(out.size());
  ASSERT_EQ(CProResDecoder::BuildStandardFrame(Bytes(first), static_cast<uint32_t>(first.size()), out.data(), cap,
                                               false), 0);
  // The last argument marks the second field, whose picture is added behind the first one already
  // in out. The calls must come in this order on the same buffer.
  ASSERT_EQ(CProResDecoder::BuildStandardFrame(Bytes(second), static_cast<uint32_t>(second.size()), out.data(), cap,
                                               true), 0);
  // Equality over the whole length covers the prefix as well, not only the header and the two
  // pictures.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), standard.size()), standard);

  EXPECT_EQ(CProResDecoder::BuildStandardFrame(Bytes(standard), static_cast<uint32_t>(standard.size()), out.data(),
                                               cap, false), -2) << "already prefixed";
  // The output needs the field plus eight bytes of prefix; 7 leaves it one byte short.
  EXPECT_EQ(CProResDecoder::BuildStandardFrame(Bytes(first), static_cast<uint32_t>(first.size()), out.data(),
                                               static_cast<uint32_t>(first.size() + 7), false), -2) << "small output";
  // The second field does not fit behind the first one.
  ASSERT_EQ(CProResDecoder::BuildStandardFrame(Bytes(first), static_cast<uint32_t>(first.size()), out.data(), cap,
                                               false), 0);
  // The room left is 100 bytes behind the prefix and the first field, too little for the second
  // picture.
  EXPECT_EQ(CProResDecoder::BuildStandardFrame(Bytes(second), static_cast<uint32_t>(second.size()), out.data(),
                                               static_cast<uint32_t>(first.size() + 8 + 100), true), -2);
  const std::string junk(300, '\x11');
  EXPECT_EQ(CProResDecoder::BuildStandardFrame(Bytes(junk), 300, out.data(), cap, false), -1);
}

TEST_F(ProResDecoderTest, UnpackFieldsCopiesTheWholePictureWithoutASecondTarget) {
  auto target = NewTarget();
  CProResDecoder d;
  d.m_pTarget = target.get();
  // The timecode carries the second-field flag so that the checks below can tell whether unpacking
  // clears it or passes it on.
  const CTimeCode tc(1, 2, 3, 4, true, VrkTbx::VS_PAL);
  ASSERT_EQ(Decode(d, interlaced_->frames[0], tc), 0);
  auto a = NewTarget();
  // With no second target the picture is copied whole with its lines still interleaved, and the
  // copy's timecode has the flag cleared.
  ASSERT_EQ(d.UnpackFields(a.get(), nullptr, true), 0);
  EXPECT_EQ(PictureOf(*a), PictureOf(*target));
  EXPECT_EQ(a->GetFrame()->fourCC, fourcc::UYVY);
  EXPECT_FALSE(a->timeCode.IsSecondField());

  auto b = NewTarget();
  // With two targets the same call splits the picture. Target a, full height until now, must come
  // out at half height, with structure 1 for a and 2 for b.
  ASSERT_EQ(d.UnpackFields(a.get(), b.get(), true), 0);
  EXPECT_EQ(a->GetFrame()->height, kH / 2);
  EXPECT_EQ(a->GetInfos()->pictureStructure, 1);
  EXPECT_EQ(b->GetInfos()->pictureStructure, 2);
  // This decoder leaves the first field's timecode as the picture's.
  EXPECT_TRUE(a->timeCode.IsSecondField());
  EXPECT_TRUE(b->timeCode.IsSecondField());
}

}  // namespace

}  // namespace prores_decoder_test
