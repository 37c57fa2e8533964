/*
 * Runs the format helpers and the DNxHD field copy on small frames, nearly all of them built by
 * hand. A test wraps bytes in a server sample, adds it to a container, lets a helper from
 * CVrkFormatHelperEx::Create convert the container and then picks samples by codec variant: 1 for
 * the server's form, 2 for the standard one. The helpers answer 0 when done and 1 for a frame they
 * refuse. The tests share no state and can run in any order.
 */
#include "formathandlers/helpers/VrkFormatHelperEx.h"
#include "formathandlers/helpers/tests/ServerFrames.h"
#include "vrkdatareader/essence/EssenceHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace serverframes;

namespace {

TEST(FormatHelperFactory, CodecTable) {
  for (int code : {1, 2, 3, 4, 5, 6, 31}) EXPECT_NE(CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodecOf(code)), nullptr) << code;
  // A code without a helper gives a null pointer and no exception, so callers have to test the
  // result.
  for (int code : {0, 14, 19, 30, 32}) EXPECT_EQ(CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodecOf(code)), nullptr) << code;
  EXPECT_NE(dynamic_cast<CIMXFormatHelperEx*>(CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodec::kImx).get()), nullptr);
  EXPECT_NE(dynamic_cast<CXDCamHDFormatHelperEx*>(CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodec::kXdcamHd).get()), nullptr);
}

// Makes SIZE bytes of 0xAA with the MPEG-2 sequence header start code 00 00 01 B3 at AT. The
// filler holds no zero byte, so it cannot form a second start code. The code is left out when its
// four bytes do not fit.
std::vector<std::uint8_t> WithStartCodeAt(std::size_t size, std::size_t at) {
  std::vector<std::uint8_t> b(size, 0xAA);
  if (at + 4 <= size) {
    b[at] = 0; b[at + 1] = 0; b[at + 2] = 1; b[at + 3] = 0xB3;
  }
  return b;
}

TEST(ImxHelper, RepairsTheFillerInFrontAndSharesTheServerBytes) {
  const struct {
    std::size_t size, at;
    // The sizes sit on both sides of a limit: 518 - 512 leaves 6 bytes from the start code on and
    // passes, 517 - 512 leaves 5 and gives 1. 4614 and 4613 do the same around 4608. A start code
    // at 0 keeps all 64 bytes.
    int result;
    std::size_t after;
  } cases[] = {{518, 512, 0, 6}, {517, 512, 1, 0}, {4614, 4608, 0, 6}, {4613, 4608, 1, 0}, {64, 0, 0, 64}};
  for (const auto& c : cases) {
    auto frame = zok::CreateSampleContainer();
    auto s = ServerSample(zok::VCodecFamily_Mpeg2, WithStartCodeAt(c.size, c.at));
    frame->AddSample(s);
    auto helper = CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodec::kImx);
    ASSERT_EQ(helper->CorrectVrkFrame(frame), c.result) << c.size;
    if (c.result != 0) continue;
    EXPECT_EQ(s->GetData()->GetDataSize(), c.after);
    ASSERT_EQ(helper->VrkToStandardFormat(frame, 0), 0);
    const auto standard = OfVariant(*frame, 2);
    ASSERT_EQ(standard.size(), 1u);
    EXPECT_EQ(DataOf(standard[0]), DataOf(s));
    // Equal pointers show that the standard sample refers to the server's bytes and holds no copy
    // of them.
    EXPECT_EQ(standard[0]->GetData()->GetInnerBuffer(), s->GetData()->GetInnerBuffer());
    EXPECT_EQ(standard[0]->GetParameters()->GetCodecVariant(), 2);
  }
}

// Makes a field with its row count at 0x16D and a table of 4-byte big-endian entries from 0x170.
// The end entry follows the last row's entry: with 10 rows it is at 0x170 + 40 = 408. SIZE must
// reach past it.
std::vector<std::uint8_t> DnxField(std::uint32_t size, std::uint8_t rows, std::uint32_t endEntry) {
  std::vector<std::uint8_t> f(size, 0x11);
  f[0x16D] = rows;
  const std::size_t at = 0x170 + 4 * rows;
  f[at] = static_cast<std::uint8_t>(endEntry >> 24);
  f[at + 1] = static_cast<std::uint8_t>(endEntry >> 16);
  f[at + 2] = static_cast<std::uint8_t>(endEntry >> 8);
  f[at + 3] = static_cast<std::uint8_t>(endEntry);
  return f;
}

TEST(DnxHdField, PaddedToTheStandardSizeWithTheEndSignature) {
  const std::uint32_t fieldSize = 4096;
  // Starting from 0xFF makes every zero found later a byte the copy wrote.
  std::vector<std::uint8_t> dst(fieldSize, 0xFF);
  auto src = DnxField(2000, 10, 0);
  CopyDNxHDField(src.data(), 2000, dst.data(), fieldSize);
  EXPECT_EQ(0, std::memcmp(dst.data(), src.data(), 2000));
  EXPECT_EQ(dst[2000], 0);
  EXPECT_EQ(dst[fieldSize - 5], 0);
  EXPECT_EQ(dst[fieldSize - 4], 0x60);
  EXPECT_EQ(dst[fieldSize - 1], 0xDE);

  // An end entry: data stops there and the entry itself is cleared.
  src = DnxField(2000, 10, 1000);
  // The end entry counts from byte 640: 640 + 1000 = 1640 is the first byte that is padding again.
  CopyDNxHDField(src.data(), 2000, dst.data(), fieldSize);
  EXPECT_EQ(dst[1639], 0x11);
  EXPECT_EQ(dst[1640], 0);
  EXPECT_EQ(dst[0x170 + 40], 0);

  // 640 + 1500 = 2140 lies past the 2000 source bytes, so the copy throws.
  src = DnxField(2000, 10, 1500);
  EXPECT_THROW(CopyDNxHDField(src.data(), 2000, dst.data(), fieldSize), std::runtime_error);
  src = DnxField(2000, 10, 1000);
  EXPECT_THROW(CopyDNxHDField(src.data(), 2000, dst.data(), 1024), std::runtime_error);
}

TEST(XdcamHdHelper, KlvFramesGetStandardSamplesAndOnlyServerSamplesAreReplaced) {
  qvn::testsupport::TempDir dir;
  const auto es = MakeXdcamHdStream(dir.File("src.m2v"), 4);
  const auto pictures = SplitPictures(es);
  ASSERT_EQ(pictures.size(), 4u);
  auto helper = CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodec::kXdcamHd);
  for (const auto& picture : pictures) {
    auto frame = zok::CreateSampleContainer();
    frame->AddSample(ServerSample(zok::VCodecFamily_Mpeg2, WrapKlvFrame(picture.data(), picture.size())));
    // A standard sample of another stream that the helper must leave alone.
    auto other = ServerSample(zok::VCodecFamily_Mpeg2, picture, 1);
    other->GetParameters()->SetCodecVariant(static_cast<zok::CodecVariant>(2));
    frame->AddSample(other);
    ASSERT_EQ(helper->VrkToStandardFormat(frame, 0), 0);
    const auto server = OfVariant(*frame, 1);
    const auto standard = OfVariant(*frame, 2);
    ASSERT_EQ(server.size(), 1u);
    // Two standard samples: the one added above and, after it, the one the helper made.
    ASSERT_EQ(standard.size(), 2u);
    EXPECT_TRUE(frame->Contains(other));
    EXPECT_EQ(DataOf(standard[1]), picture);
    const auto m2 = std::dynamic_pointer_cast<const zok::Mpeg2VideoParameters>(server[0]->GetParameters());
    ASSERT_TRUE(m2);
    EXPECT_NE(m2->GetVideoFrameType(), zok::video_frame_type_NotSet);
  }

  // A wrong key, or a BER length past the bytes: 1 and the frame untouched.
  auto wrapped = WrapKlvFrame(pictures[0].data(), pictures[0].size());
  auto badKey = wrapped;
  // Flipping all bits of one byte is sure to change the key, whatever its value was.
  badKey[5] ^= 0xFF;
  auto shortFrame = std::vector<std::uint8_t>(wrapped.begin(), wrapped.begin() + 200);
  for (const auto& bytes : {badKey, shortFrame}) {
    auto frame = zok::CreateSampleContainer();
    auto s = ServerSample(zok::VCodecFamily_Mpeg2, bytes);
    frame->AddSample(s);
    EXPECT_EQ(helper->VrkToStandardFormat(frame, 0), 1);
    EXPECT_TRUE(frame->Contains(s));
    EXPECT_TRUE(OfVariant(*frame, 2).empty());
  }
}

TEST(FieldHelpers, SecondFieldsAreConvertedWithTheirFirstOnly) {
  // DNxHD: an interlaced pair makes one standard sample of two field units;
  // a header the parser refuses fails the frame.
  auto helper = CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodec::kDnxhd);
  auto frame = zok::CreateSampleContainer();
  std::vector<std::uint8_t> junk(1000, 0);
  frame->AddSample(ServerSample(zok::VCodecFamily_VC3, junk, 0, static_cast<zok::picture_structure>(1)));
  frame->AddSample(ServerSample(zok::VCodecFamily_VC3, junk, 0, static_cast<zok::picture_structure>(2)));
  EXPECT_EQ(helper->VrkToStandardFormat(frame, 0), 1);

  auto lone = zok::CreateSampleContainer();
  // The same bytes that fail as a pair give 0 here: a second field without its first is passed
  // over, with no error and no standard sample.
  lone->AddSample(ServerSample(zok::VCodecFamily_VC3, junk, 0, static_cast<zok::picture_structure>(2)));
  EXPECT_EQ(helper->VrkToStandardFormat(lone, 0), 0);
  EXPECT_TRUE(OfVariant(*lone, 2).empty());
}

}  // namespace

#include "vrkdatareader/base/FrameHelpers.h"

namespace {

TEST(FrameHelpersForReaders, StandardHelpersClassifyAvcIntraFrames) {
  const auto helpers = VrkDataReader::StandardFrameHelpers();
  ASSERT_TRUE(helpers);
  std::vector<std::uint8_t> frame(140800, 0);
  const std::uint8_t head[11] = {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x67};
  std::memcpy(frame.data(), head, 11);
  frame[567] = 9;
  for (int k = 0; k < 10; ++k) {
    // Ten slices, 1000 bytes apart from 5632. The two zeros already there complete each start code
    // to 00 00 01, and 0x65 marks an H.264 IDR slice.
    std::uint8_t* s = frame.data() + 5632 + 1000 * k;
    s[2] = 1;
    s[3] = 0x65;
  }
  EXPECT_EQ(helpers->ClassifyAvcIntraFrame(frame.data(), static_cast<std::uint32_t>(frame.size())), 0);
  EXPECT_EQ(helpers->ClassifyAvcIntraFrame(frame.data(), 100), 22);

  // The format helper of AVC-Intra refuses server slices it has no
  // parameter sets for.
  auto helper = CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodec::kAvcIntra100P);
  ASSERT_TRUE(helper);
  auto container = zok::CreateSampleContainer();
  // Starting at 5631 takes one more zero, so the sample opens with the four-byte start code 00 00
  // 00 01. The 0x67 parameter set at the front of the frame is cut away.
  std::vector<std::uint8_t> slices(frame.begin() + 5631, frame.end());
  container->AddSample(ServerSample(zok::VCodecFamily_H264, slices));
  EXPECT_EQ(helper->VrkToStandardFormat(container, 0), 1);
}

}  // namespace
