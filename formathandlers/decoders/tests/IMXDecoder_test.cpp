/*
 * Checks CVsrc_imxDecoder against pictures that ffmpeg encodes and decodes during the test, and
 * against synthetic pictures whose lines can be told apart. MakeImx supplies compressed frames
 * with their reference pixels, and the decoder writes into the CVideoTarget it was given.
 * UnpackFields then splits the picture held there into one or two field targets, which
 * ExpectFieldLines compares with the source line by line. UnpackFields works from m_pTarget, so
 * that member has to be set first, but the picture in it may come from a decode, a stored
 * compressed frame or a plain fill.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "formathandlers/decoders/IMXDecoder.h"
#include "formathandlers/decoders/tests/M2VTestSupport.h"
#include "imaging/frame/FourCC.h"

using m2vtest::Bytes;

namespace imx_decoder_test {
namespace {

const Bytes kSequenceEnd = {0, 0, 1, 0xB7};

struct ImxStream {
  std::vector<Bytes> frames;   // compressed, each followed by a sequence end code
  std::vector<Bytes> decoded;  // ffmpeg's yuv422p pictures
};

ImxStream MakeImx(const qvn::testsupport::TempDir& dir, int lines, int count) {
  const std::string es = dir.File("imx" + std::to_string(lines) + ".m2v").string();
  // With -g 1 every picture is intra coded, so each one decodes without its neighbours. The
  // interlace flags and -top 1 are what IsTopFieldFirst is later checked against.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x" + std::to_string(lines) + ":rate=25 -frames:v " +
                           std::to_string(count) +
                           " -c:v mpeg2video -pix_fmt yuv422p -g 1 -flags +ildct+ilme -top 1 -b:v 50M -intra_vlc 1 "
                           "-dc 10 -f mpeg2video " + es);
  ImxStream s;
  for (Bytes p : m2vtest::SplitMpegPictures(m2vtest::ReadBytes(es))) {
    p.insert(p.end(), kSequenceEnd.begin(), kSequenceEnd.end());
    s.frames.push_back(std::move(p));
  }
  // 8-bit 4:2:2 takes two bytes a pixel, a full luma plane plus two chroma planes of half width:
  // 720 x 608 x 2 = 875520 bytes a frame.
  s.decoded = m2vtest::FfmpegRawFrames(es, "yuv422p", 720u * static_cast<size_t>(lines) * 2, es + ".yuv");
  return s;
}

// Line y of plane p of a planar 4:2:2 picture.
const uint8_t* Line(const CYUVFrame& f, int p, int y) {
  const int pw = p == 0 ? f.width : f.width / 2;
  // The planes lie back to back without row padding: plane 0 at 0, plane 1 at lumaSize, plane 2 at
  // lumaSize + chromaSize. The stride is therefore the plane width, 720 for luma and 360 for
  // chroma in a 720 wide picture.
  const uint8_t* base = f.buffer + (p == 0 ? 0 : f.lumaSize + (p - 1) * f.chromaSize);
  return base + static_cast<size_t>(y) * static_cast<size_t>(pw);
}

// Every field line k of every plane equals source line first + 2k.
void ExpectFieldLines(const CYUVFrame& source, const CYUVFrame& field, int first, int lines) {
  // A failed ASSERT leaves only this helper, not the calling test. Checking the buffer and both
  // sizes first keeps the memcmp below from reading outside the field picture.
  ASSERT_NE(field.buffer, nullptr);
  ASSERT_EQ(field.height, lines);
  ASSERT_EQ(field.width, source.width);
  for (int p = 0; p < 3; ++p) {
    const int pw = p == 0 ? source.width : source.width / 2;
    // With first = 32 and lines = 288 the last source line read is 32 + 2 * 287 = 606, inside a
    // picture of 608 lines.
    for (int k = 0; k < lines; ++k)
      ASSERT_EQ(std::memcmp(Line(field, p, k), Line(source, p, first + 2 * k), static_cast<size_t>(pw)), 0)
          << "plane " << p << " field line " << k;
  }
}

// A planar 4:2:2 picture whose every line carries its own number.
void FillNumbered(CYUVFrame& f, int width, int height) {
  ASSERT_EQ(f.MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 2, fourcc::YYUV), 0);
  for (int p = 0; p < 3; ++p) {
    const int pw = p == 0 ? width : width / 2;
    // Neighbouring lines differ by 7 modulo 256, so a crop that is off by one line or a swapped
    // field shows up. The p * 50 term does the same for mixed-up planes of equal width.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < pw; ++x)
        const_cast<uint8_t*>(Line(f, p, y))[x] = static_cast<uint8_t>((y * 7 + x + p * 50) & 0xFF);
  }
}

}  // namespace

TEST(IMXDecoder, DecodesFramesAndSplitsTheActiveLinesIntoFields) {
  qvn::testsupport::TempDir dir;
  const ImxStream s = MakeImx(dir, 608, 3);
  ASSERT_EQ(s.frames.size(), 3u);
  ASSERT_EQ(s.decoded.size(), 3u);
  CVsrc_imxDecoder decoder;
  CVideoTarget target(new CM2VFrameInfo());
  decoder.m_pTarget = &target;
  decoder.SetTarget(&target);
  decoder.SetMultiProcess(1, 1800);
  decoder.Reserved(1);
  decoder.SetReorderMode(0);
  const CTimeCode tc(10, 0, 0, 2, false, VrkTbx::VS_PAL);
  for (size_t i = 0; i < s.frames.size(); ++i) {
    ASSERT_EQ(decoder.Decode(s.frames[i].data(), static_cast<uint32_t>(s.frames[i].size()), tc), 0);
    const CYUVFrame& f = *target.GetFrame();
    ASSERT_EQ(f.TotalSize(), s.decoded[i].size());
    EXPECT_TRUE(std::equal(s.decoded[i].begin(), s.decoded[i].end(), f.buffer)) << i;
  }
  EXPECT_EQ(decoder.IsTopFieldFirst(), 1);
  EXPECT_EQ(target.timeCode, tc);
  EXPECT_DOUBLE_EQ(target.GetInfos()->time, TcToSeconds(tc));
  EXPECT_EQ(target.GetInfos()->chromaFormat, 2);

  CVideoTarget a(new CM2VFrameInfo());
  CVideoTarget b(new CM2VFrameInfo());
  ASSERT_EQ(decoder.UnpackFields(&a, &b, true), 0);
  // The first 32 of the 608 lines are skipped, which leaves 576 active ones. The first target gets
  // 32, 34 ... 606 and the second 33, 35 ... 607.
  ExpectFieldLines(*target.GetFrame(), *a.GetFrame(), 32, 288);
  ExpectFieldLines(*target.GetFrame(), *b.GetFrame(), 33, 288);
  EXPECT_EQ(a.GetInfos()->pictureStructure, 1);
  EXPECT_EQ(b.GetInfos()->pictureStructure, 2);
  EXPECT_TRUE(b.timeCode.IsSecondField());
  EXPECT_FALSE(a.timeCode.IsSecondField());
  // Passing false swaps which field goes to which target; the skipped lines stay the same.
  ASSERT_EQ(decoder.UnpackFields(&a, &b, false), 0);
  ExpectFieldLines(*target.GetFrame(), *a.GetFrame(), 33, 288);
  ExpectFieldLines(*target.GetFrame(), *b.GetFrame(), 32, 288);
}

TEST(IMXDecoder, FieldPictureIsDecodedAsAFrameWithoutTouchingTheCallersBytes) {
  qvn::testsupport::TempDir dir;
  const ImxStream s = MakeImx(dir, 512, 1);
  ASSERT_EQ(s.frames.size(), 1u);
  Bytes field = s.frames[0];
  size_t at = 0;
  while (!m2vtest::IsStartCode(field, at, 0x00)) ++at;
  while (!(m2vtest::IsStartCode(field, at, 0xB5) && (field[at + 4] >> 4) == 8)) ++at;
  // Byte 6 from the start code ends with the two picture_structure bits, after the rest of the
  // f_codes and the DC precision. Setting them to 1 labels the frame a top field while its slices
  // still code a whole frame.
  field[at + 6] = static_cast<uint8_t>((field[at + 6] & ~3) | 1);
  const Bytes before = field;
  CVsrc_imxDecoder decoder;
  CVideoTarget target(new CM2VFrameInfo());
  decoder.m_pTarget = &target;
  decoder.SetTarget(&target);
  ASSERT_EQ(decoder.Decode(field.data(), static_cast<uint32_t>(field.size()), CTimeCode()), 0);
  EXPECT_EQ(field, before);
  // The decoder reports 3, a frame, although the bytes passed in say 1 and are unchanged after the
  // call.
  EXPECT_EQ(decoder.GetHeaderInfo()->picture_structure, 3);
  ASSERT_EQ(target.GetFrame()->TotalSize(), s.decoded[0].size());
  EXPECT_TRUE(std::equal(s.decoded[0].begin(), s.decoded[0].end(), target.GetFrame()->buffer));
}

TEST(IMXDecoder, ActiveHeightsOfEachGeometry) {
  struct Case {
    int width, height, fieldLines, firstLine;
  };
  // 608 and 512 lines lose the 32 at the top, 512 - 32 = 480 giving 2 x 240. 1088 keeps its first
  // 1080 lines and loses the last 8, while 720 and 576 are split whole.
  for (const Case& c : {Case{720, 608, 288, 32}, Case{720, 512, 240, 32}, Case{1920, 1088, 540, 0},
                        Case{1280, 720, 360, 0}, Case{720, 576, 288, 0}}) {
    SCOPED_TRACE(c.height);
    CVsrc_imxDecoder decoder;
    CVideoTarget target(new CM2VFrameInfo());
    decoder.m_pTarget = &target;
    FillNumbered(*target.GetFrame(), c.width, c.height);
    CVideoTarget a(new CM2VFrameInfo());
    CVideoTarget b(new CM2VFrameInfo());
    ASSERT_EQ(decoder.UnpackFields(&a, &b, true), 0);
    ExpectFieldLines(*target.GetFrame(), *a.GetFrame(), c.firstLine, c.fieldLines);
    ExpectFieldLines(*target.GetFrame(), *b.GetFrame(), c.firstLine + 1, c.fieldLines);
    // One target: a cropped picture gives the even lines of its active part
    // whatever the order; an uncropped one the field the order names.
    CVideoTarget only(new CM2VFrameInfo());
    ASSERT_EQ(decoder.UnpackFields(&only, nullptr, false), 0);
    const bool cropped = c.height != 720 && c.height != 576;
    ExpectFieldLines(*target.GetFrame(), *only.GetFrame(), cropped ? c.firstLine : 1, c.fieldLines);
    EXPECT_EQ(only.GetInfos()->pictureStructure, 2);
  }
}

TEST(IMXDecoder, CompressedFramesPassThroughAndErrors) {
  qvn::testsupport::TempDir dir;
  const ImxStream s = MakeImx(dir, 608, 1);
  ASSERT_EQ(s.frames.size(), 1u);
  const Bytes& frame = s.frames[0];
  CVsrc_imxDecoder decoder(1);
  const CTimeCode tc(1, 2, 3, 4, false, VrkTbx::VS_PAL, 33);
  // Without a target there is nowhere to store the frame, so the same call fails here and succeeds
  // once m_pTarget is set.
  EXPECT_EQ(decoder.StoreCompressedFrame(frame.data(), static_cast<uint32_t>(frame.size()), &tc), -1);
  CVideoTarget target(new CM2VFrameInfo());
  decoder.m_pTarget = &target;
  ASSERT_EQ(decoder.StoreCompressedFrame(frame.data(), static_cast<uint32_t>(frame.size()), &tc), 0);
  const CYUVFrame& f = *target.GetFrame();
  EXPECT_EQ(f.fourCC, CVsrc_imxDecoder::kCompressedFourCC);
  EXPECT_EQ(f.height, 608);
  EXPECT_EQ(target.GetInfos()->chromaFormat, 2);
  EXPECT_EQ(static_cast<const CM2VFrameInfo*>(target.GetInfos())->pictureCodingType, 1);

  CVideoTarget a(new CM2VFrameInfo());
  CVideoTarget b(new CM2VFrameInfo());
  // This gives b a picture of its own beforehand, so UnpackFields meets a second target that is
  // already in use.
  ASSERT_NE(b.GetFrame()->MemAlloc(8, 8, 2, fourcc::YYUV), 1);
  // For a compressed picture -4 is returned even though both targets are filled: the first with a
  // four-byte length and the frame bytes, the second with a length of 0.
  EXPECT_EQ(decoder.UnpackFields(&a, &b, true), -4);
  uint32_t length = 0;
  std::memcpy(&length, a.GetFrame()->buffer, 4);
  ASSERT_EQ(length, frame.size());
  EXPECT_EQ(std::memcmp(a.GetFrame()->buffer + 4, frame.data(), frame.size()), 0);
  // Starting from 1 means that the 0 expected below must have been read from the buffer.
  uint32_t second = 1;
  std::memcpy(&second, b.GetFrame()->buffer, 4);
  EXPECT_EQ(second, 0u);
  // Single-field decoder, hundredths 33: the first target is labelled a frame, the second swaps.
  EXPECT_EQ(a.GetInfos()->pictureStructure, 3);
  EXPECT_EQ(b.GetInfos()->pictureStructure, 1);

  // A frame larger than the target's buffer is refused.
  const Bytes huge(900000, 0x11);
  EXPECT_EQ(decoder.StoreCompressedFrame(huge.data(), static_cast<uint32_t>(huge.size()), &tc), -1);

  CVsrc_imxDecoder fresh;
  // The codes separate the causes: -1 for no source target, -2 for a source without a picture, -3
  // for a missing first output.
  EXPECT_EQ(fresh.UnpackFields(&a, &b, true), -1);
  CVideoTarget empty(new CM2VFrameInfo());
  fresh.m_pTarget = &empty;
  EXPECT_EQ(fresh.UnpackFields(&a, &b, true), -2);
  // The first output held the compressed frame until now, so the null pointer shows that a failed
  // call does not leave an old picture behind.
  EXPECT_EQ(a.GetFrame()->buffer, nullptr);
  FillNumbered(*empty.GetFrame(), 720, 608);
  EXPECT_EQ(fresh.UnpackFields(nullptr, &b, true), -3);
  // Cropping needs planar 4:2:2.
  ASSERT_EQ(empty.GetFrame()->MemAlloc(720, 608, 2, fourcc::YUY2), 0);
  EXPECT_EQ(fresh.UnpackFields(&a, &b, true), -5);
}

}  // namespace imx_decoder_test
