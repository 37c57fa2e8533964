/*
 * Runs CM2VDecoderMainConcept on short streams made by ffmpeg and compares each delivered picture
 * byte for byte with ffmpeg's own decode. A picture goes in through DecodePicture in decode order;
 * without reordering it reaches the target at once, while with reordering a reference is held
 * until the next reference or FlushHeldPicture releases it. The frame information travels with the
 * picture, so the target's information can describe an earlier call than GetFrameInfo does. Other
 * tests cover a missing codec, stored headers, reset, damaged data and the limit on picture size.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "formathandlers/decoders/M2VDecoder.h"
#include "formathandlers/decoders/tests/M2VTestSupport.h"
#include "imaging/frame/FourCC.h"
#include "platform/codec/CodecLock.h"

using m2vtest::Bytes;

namespace m2v_decoder_test {
namespace {

// The two lists are ordered differently: pictures follow the stream, so with B pictures index i of
// one is not index i of the other. Each test maps between them with a small table.
struct Stream {
  std::vector<Bytes> pictures;
  std::vector<Bytes> frames;  // display order, planar as ffmpeg decodes it
};

// The caller passes the bytes of one raw frame, which must match pixFmt: 352 x 288 x 2 for
// yuv422p, 352 x 288 x 3 / 2 for yuv420p. It is what cuts the raw output into frames.
Stream MakeStream(const qvn::testsupport::TempDir& dir, const std::string& name, const std::string& args,
                  const std::string& pixFmt, size_t frameSize, const std::string& format = "mpeg2video") {
  const std::string es = dir.File(name).string();
  qvn::testsupport::Ffmpeg(args + " -f " + format + " " + es);
  Stream s;
  s.pictures = m2vtest::SplitMpegPictures(m2vtest::ReadBytes(es));
  s.frames = m2vtest::FfmpegRawFrames(es, pixFmt, frameSize, dir.File(name + ".yuv").string());
  return s;
}

// A missing frame or buffer counts as a mismatch rather than a crash, and the sizes are compared
// before the bytes so that std::equal cannot run past the decoder's buffer.
bool Holds(const CYUVFrame* f, const Bytes& expected) {
  return f != nullptr && f->buffer != nullptr && f->TotalSize() == expected.size() &&
         std::equal(expected.begin(), expected.end(), f->buffer);
}

const char* kIbp422 =
    "-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 7 -c:v mpeg2video -pix_fmt yuv422p -g 12 -bf 2 "
    "-flags +cgop+ilme+ildct -sc_threshold 1000000000";

}  // namespace

// The held picture reaches the target the same whether or not its owner
// looked at the held frame in between; every mode but 0 holds references.
TEST(M2VDecoder, ReorderModeGivesDisplayOrderAndFlushesTheLastReference) {
  qvn::testsupport::TempDir dir;
  const Stream s = MakeStream(dir, "ibp.m2v", kIbp422, "yuv422p", 352 * 288 * 2);
  ASSERT_EQ(s.pictures.size(), 7u);
  ASSERT_EQ(s.frames.size(), 7u);

  for (const int mode : {1, 2})
  for (const bool lookAtHeld : {false, true}) {
    SCOPED_TRACE(lookAtHeld ? "held frame looked at" : "held frame not looked at");
    SCOPED_TRACE(mode);
    // Each combination gets a new decoder and target, so no held picture carries over from the one
    // before.
    CM2VDecoderMainConcept decoder;
    CVideoTarget target(new CM2VFrameInfo());
    decoder.SetTarget(&target);
    decoder.SetReorderMode(mode);
    EXPECT_EQ(decoder.GetReorderMode(), mode);
    // Decode order I0 P3 B1 B2 P6 B4 B5; after each call the target shows:
    const int shown[] = {-1, 0, 1, 2, 3, 4, 5};
    // Coding type of the picture delivered by each call, 0 where there is none. A 3 also falls on
    // exactly the calls that decode a B picture, so types[i] != 3 picks calls 0, 1 and 4, which
    // decode I0, P3 and P6.
    const int types[] = {0, 1, 3, 3, 2, 3, 3};
    for (size_t i = 0; i < s.pictures.size(); ++i) {
      SCOPED_TRACE(i);
      const Bytes& p = s.pictures[i];
      // The time and both positions are derived from the call index, so the information found
      // later on the target tells which call its picture came from.
      ASSERT_EQ(decoder.DecodePicture(p.data(), static_cast<uint32_t>(p.size()), 0.04 * static_cast<double>(i),
                                      static_cast<int>(i), 100 + static_cast<int>(i), 0.5),
                0);
      if (lookAtHeld && types[i] != 3) {
        // Indexed by call like the tables above; the -1 entries belong to B pictures and are not
        // reached.
        const int held[] = {0, 3, -1, -1, 6};
        EXPECT_TRUE(Holds(decoder.GetHeldFrame(), s.frames[static_cast<size_t>(held[i])]));
      }
      if (shown[i] < 0) {
        // The first reference is only held, so after call 0 the target must still be without a
        // picture. Either a null buffer or a zero width counts as that.
        EXPECT_EQ(target.GetFrame()->buffer == nullptr || target.GetFrame()->width == 0, true);
        continue;
      }
      EXPECT_TRUE(Holds(target.GetFrame(), s.frames[static_cast<size_t>(shown[i])]));
      EXPECT_EQ(target.GetFrame()->fourCC, fourcc::YYUV);
      EXPECT_EQ(target.GetFrame()->progressive, 0);
      const CM2VFrameInfo* info = decoder.GetTargetFrameInfo();
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->pictureCodingType, types[i]);
      // All seven pictures belong to one group, so the temporal reference, which restarts with
      // each group, equals the display index.
      EXPECT_EQ(info->temporalReference, shown[i]);
      EXPECT_EQ(info->chromaFormat, 2);
      EXPECT_EQ(info->streamVersion, 2u);
      EXPECT_EQ(info->matrixCoefficients, 5);
    }
    // The info that came with each held picture is the one saved when it was decoded.
    EXPECT_EQ(decoder.GetTargetFrameInfo()->positionA, 6);
    // No further reference follows P6, so it would stay in the decoder without this call.
    EXPECT_EQ(decoder.FlushHeldPicture(), 0);
    EXPECT_TRUE(Holds(target.GetFrame(), s.frames[6]));
    EXPECT_EQ(decoder.GetTargetFrameInfo()->pictureCodingType, 2);
    // P6 was decoded by call 4, hence positions 4 and 104 and the time 4 x 0.04 = 0.16, although
    // calls 5 and 6 came after it.
    EXPECT_EQ(decoder.GetTargetFrameInfo()->positionA, 4);
    EXPECT_EQ(decoder.GetTargetFrameInfo()->positionB, 104);
    EXPECT_DOUBLE_EQ(decoder.GetTargetFrameInfo()->time, 0.16);
    // With nothing held any more, a flush still succeeds and leaves the picture on the target
    // alone.
    EXPECT_EQ(decoder.FlushHeldPicture(), 0) << "flushed again";
    EXPECT_TRUE(Holds(target.GetFrame(), s.frames[6]));
  }
}

// A reference picture that decodes to nothing leaves the one held before it
// held: that one is delivered again at the next reference and by the flush.
TEST(M2VDecoder, ReferenceWithoutPictureKeepsTheEarlierOneHeld) {
  qvn::testsupport::TempDir dir;
  const Stream s = MakeStream(dir, "ibp.m2v", kIbp422, "yuv422p", 352 * 288 * 2);
  ASSERT_EQ(s.pictures.size(), 7u);
  // P6 cut before its first slice: headers only.
  Bytes p6 = s.pictures[4];
  // Start code 0x01 opens the first slice row. Cutting there keeps the picture header, so P6 is
  // still recognised as a reference but has no pixels to decode.
  size_t slice = 0;
  while (slice + 4 <= p6.size() && !m2vtest::IsStartCode(p6, slice, 0x01)) ++slice;
  ASSERT_LT(slice, p6.size());
  p6.resize(slice);

  CM2VDecoderMainConcept decoder;
  CVideoTarget target(new CM2VFrameInfo());
  decoder.SetTarget(&target);
  decoder.SetReorderMode(1);
  for (size_t i = 0; i < 4; ++i)
    ASSERT_EQ(decoder.DecodePicture(s.pictures[i].data(), static_cast<uint32_t>(s.pictures[i].size()), 0, 0, 0, 0), 0);
  // After I0 P3 B1 B2 the target shows B2, and P3 is the picture being held.
  ASSERT_TRUE(Holds(target.GetFrame(), s.frames[2]));
  ASSERT_EQ(decoder.DecodePicture(p6.data(), static_cast<uint32_t>(p6.size()), 0, 0, 0, 0), 0);
  EXPECT_TRUE(Holds(target.GetFrame(), s.frames[3])) << "P3 delivered before P6";
  EXPECT_EQ(decoder.FlushHeldPicture(), 0);
  EXPECT_TRUE(Holds(target.GetFrame(), s.frames[3])) << "P3 still held";
}

// SetReorderMode is not called here, so this also pins down the default: a new decoder does not
// hold references.
TEST(M2VDecoder, WithoutReorderPicturesLeaveInDecodeOrder) {
  qvn::testsupport::TempDir dir;
  struct Case {
    const char* name;
    std::string args;
    const char* format;
    uint32_t version;
    std::vector<int> display;  // frame shown after each call
    int lastType;
  };
  // One B picture between references gives the decode order I0 P2 B1 P4 B3, hence 0, 2, 1, 4, 3.
  // The MPEG-1 stream has no B pictures, so its decode and display orders agree and the last type
  // is 2.
  for (const Case& c : {Case{"p420.m2v",
                             "-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 5 -c:v mpeg2video -pix_fmt yuv420p -g 12 -bf 1",
                             "mpeg2video", 2, {0, 2, 1, 4, 3}, 3},
                        Case{"p420.m1v",
                             "-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 5 -c:v mpeg1video -pix_fmt yuv420p -g 12 -bf 0 -q:v 2",
                             "mpeg1video", 1, {0, 1, 2, 3, 4}, 2}}) {
    SCOPED_TRACE(c.name);
    const bool sd = c.version == 2;
    // 4:2:0 takes one and a half bytes a pixel: 720 x 576 x 3 / 2 = 622080 and 352 x 288 x 3 / 2 =
    // 152064.
    const size_t frameSize = sd ? 720 * 576 * 3 / 2 : 352 * 288 * 3 / 2;
    const Stream s = MakeStream(dir, c.name, c.args + " -sc_threshold 1000000000", "yuv420p", frameSize, c.format);
    ASSERT_EQ(s.pictures.size(), 5u);
    CM2VDecoderMainConcept decoder;
    CVideoTarget target(new CM2VFrameInfo());
    decoder.SetTarget(&target);
    for (size_t i = 0; i < 5; ++i) {
      const Bytes& p = s.pictures[i];
      ASSERT_EQ(decoder.DecodePicture(p.data(), static_cast<uint32_t>(p.size()), 0, 0, 0, 0), 0);
      EXPECT_TRUE(Holds(target.GetFrame(), s.frames[static_cast<size_t>(c.display[i])])) << i;
    }
    const CM2VFrameInfo* info = decoder.GetTargetFrameInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->streamVersion, c.version);
    EXPECT_EQ(info->chromaFormat, 1);
    EXPECT_EQ(target.GetFrame()->chromaHeight, target.GetFrame()->height / 2);
    EXPECT_EQ(target.GetFrame()->progressive, 1);
    EXPECT_EQ(info->sequenceHeaderSeen, 1u);  // kept from the first picture
    EXPECT_EQ(decoder.GetFrameInfo()->pictureCodingType, c.lastType);
    // What other threads read follows the frame information, reset included.
    EXPECT_EQ(decoder.StreamVersion(), c.version);
    decoder.Reset();
    EXPECT_EQ(decoder.StreamVersion(), 0u);
  }
}

TEST(M2VDecoder, MissingCodecFailsEveryCallUntilItIsBack) {
  qvn::testsupport::TempDir dir;
  const Stream s = MakeStream(dir, "ibp.m2v", kIbp422, "yuv422p", 352 * 288 * 2);
  ASSERT_FALSE(s.pictures.empty());
  m2vtest::LogCapture log;
  CM2VDecoderMainConcept decoder;
  CVideoTarget target(new CM2VFrameInfo());
  decoder.SetTarget(&target);
  // The checks up to the line that switches the codec on again are EXPECTs on purpose: an ASSERT
  // that failed in between would leave the test with the codec still switched off.
  qvn::platform::codec::SetCodecAvailable(qvn::platform::codec::CodecFamily::Mpeg2, false);
  const Bytes& p = s.pictures[0];
  EXPECT_EQ(decoder.DecodePicture(p.data(), static_cast<uint32_t>(p.size()), 0, 0, 0, 0), -1);
  EXPECT_EQ(decoder.DecodePicture(p.data(), static_cast<uint32_t>(p.size()), 0, 0, 0, 0), -1);
  // Two failed calls give two log lines, so the second call tried again instead of remembering the
  // first failure.
  EXPECT_EQ(log.Count("Failed to retrieve decoder"), 2u);
  qvn::platform::codec::SetCodecAvailable(qvn::platform::codec::CodecFamily::Mpeg2, true);
  // The same decoder object recovers without a Reset or a new SetTarget.
  EXPECT_EQ(decoder.DecodePicture(p.data(), static_cast<uint32_t>(p.size()), 0, 0, 0, 0), 0);
  EXPECT_TRUE(Holds(target.GetFrame(), s.frames[0]));
}

TEST(M2VDecoder, StoredSequenceHeaderLetsADecoderStartOnABarePicture) {
  qvn::testsupport::TempDir dir;
  const Stream s = MakeStream(dir, "ibp.m2v", kIbp422, "yuv422p", 352 * 288 * 2);
  ASSERT_FALSE(s.pictures.empty());
  const Bytes& first = s.pictures[0];
  // Start code 0xB8 opens the group header. What lies before it, the sequence header included, is
  // dropped, which leaves a picture that does not state its own size.
  size_t gop = 0;
  while (!m2vtest::IsStartCode(first, gop, 0xB8)) ++gop;
  const Bytes bare(first.begin() + static_cast<long>(gop), first.end());

  CM2VDecoderMainConcept decoder;
  CVideoTarget target(new CM2VFrameInfo());
  decoder.SetTarget(&target);
  // The whole picture is only analysed here, not decoded, and that is enough for the decoder to
  // keep the sequence header for the bare picture that follows.
  EXPECT_EQ(decoder.AnalyseHeader(first.data(), static_cast<uint32_t>(first.size())), 1);
  EXPECT_EQ(decoder.DecodePicture(bare.data(), static_cast<uint32_t>(bare.size()), 0, 0, 0, 0), 0);
  EXPECT_TRUE(Holds(target.GetFrame(), s.frames[0]));
  // These flags describe the bare bytes just decoded: a group header but no sequence header, even
  // though AnalyseHeader saw one earlier.
  EXPECT_EQ(decoder.GetFrameInfo()->sequenceHeaderSeen, 0u);
  EXPECT_EQ(decoder.GetFrameInfo()->gopHeaderSeen, 1u);
  EXPECT_EQ(decoder.GetFrameInfo()->gopFirstTemporalReference, -1);
}

TEST(M2VDecoder, MultiprocessSwitchAndReset) {
  CM2VDecoderMainConcept decoder;
  // A try block is used because the message itself is compared. ADD_FAILURE catches the case where
  // nothing is thrown.
  try {
    decoder.SetMultiProcess(0, 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "enable multiprocess to use m2vdecodermainconcept");
  }
  EXPECT_NO_THROW(decoder.SetMultiProcess(1, 1800));

  CVideoTarget target(new CM2VFrameInfo());
  decoder.SetTarget(&target);
  // The target, header and frame information are all given contents first, so that the checks
  // after Reset can tell cleared values from ones that were never set.
  ASSERT_EQ(target.GetFrame()->MemAlloc(16, 16, 2, fourcc::YYUV), 0);
  decoder.GetHeaderInfo()->width = 720;
  decoder.GetFrameInfo()->pictureCodingType = 2;
  decoder.Reset();
  EXPECT_EQ(decoder.GetHeaderInfo()->width, 0);
  EXPECT_EQ(decoder.GetFrameInfo()->pictureCodingType, 0);
  EXPECT_EQ(target.GetFrame()->buffer, nullptr);
  // No picture in the bytes: nothing delivered, and no crash on garbage.
  const Bytes junk(64, 0x47);
  EXPECT_EQ(decoder.AnalyseHeader(junk.data(), static_cast<uint32_t>(junk.size())), 0);
}

TEST(M2VDecoder, DamagedPictureIsDeliveredAndLogged) {
  qvn::testsupport::TempDir dir;
  const Stream s = MakeStream(dir, "ibp.m2v", kIbp422, "yuv422p", 352 * 288 * 2);
  ASSERT_GE(s.pictures.size(), 2u);
  m2vtest::LogCapture log;
  CM2VDecoderMainConcept decoder;
  CVideoTarget target(new CM2VFrameInfo());
  decoder.SetTarget(&target);
  const Bytes& i0 = s.pictures[0];
  ASSERT_EQ(decoder.DecodePicture(i0.data(), static_cast<uint32_t>(i0.size()), 0, 0, 0, 0), 0);
  EXPECT_EQ(log.Count("Mpeg decoded bitstream contain error"), 0u);
  // Noise over the middle slices of the P picture.
  Bytes p3 = s.pictures[1];
  // Setting the lowest bit makes each noise byte non-zero, so the noise cannot form a 00 00 01
  // start code and pass for a new header. For 9000 bytes it covers 3000 to 5999.
  for (size_t i = p3.size() / 3; i < p3.size() * 2 / 3; ++i) p3[i] = static_cast<uint8_t>(i * 131 + 7) | 0x01;
  ASSERT_EQ(decoder.DecodePicture(p3.data(), static_cast<uint32_t>(p3.size()), 0, 0, 0, 0), 0);
  // The damage is reported through the log alone: the call returns 0 and the picture still reaches
  // the target.
  EXPECT_EQ(log.Count("Mpeg decoded bitstream contain error"), 1u);
  EXPECT_EQ(target.GetFrame()->width, 352);
  EXPECT_EQ(decoder.GetFrameInfo()->pictureCodingType, 2);
}

// A sequence header (and its extension) claiming a picture larger than
// MPEG-2 at high level carries is refused before the decoder sizes anything
// from it; up to that size pictures are decoded.
TEST(M2VDecoder, PicturesBeyondHighLevelAreRefused) {
  qvn::testsupport::TempDir dir;
  const Stream s = MakeStream(dir, "i.m2v", "-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 1 -c:v mpeg2video "
                                            "-pix_fmt yuv422p -g 1", "yuv422p", 352 * 288 * 2);
  ASSERT_EQ(s.pictures.size(), 1u);
  // The picture with its size claimed as WIDTH x HEIGHT: the header's twelve
  // bits each, the sequence extension's two above them.
  auto claiming = [&](uint32_t width, uint32_t height) {
    Bytes b = s.pictures[0];
    // The bound leaves room for the three bytes written after a four-byte start code, up to b[i +
    // 6].
    for (size_t i = 0; i + 7 <= b.size(); ++i) {
      if (m2vtest::IsStartCode(b, i, 0xB3)) {
        // For 4816 x 12864 the low twelve bits are 720 and 576, so the header alone looks like an
        // ordinary picture. The extension supplies the rest: 1 x 4096 + 720 and 3 x 4096 + 576.
        b[i + 4] = static_cast<uint8_t>(width >> 4);
        b[i + 5] = static_cast<uint8_t>(((width & 0x0F) << 4) | ((height >> 8) & 0x0F));
        b[i + 6] = static_cast<uint8_t>(height);
      } else if (m2vtest::IsStartCode(b, i, 0xB5) && (b[i + 4] >> 4) == 1) {
        const uint32_t h = (width >> 12) & 3, v = (height >> 12) & 3;
        // The upper of the two width bits is the last bit of byte 5. The lower one is the first
        // bit of byte 6, followed by the two height bits; the masks preserve the neighbouring
        // fields.
        b[i + 5] = static_cast<uint8_t>((b[i + 5] & 0xFE) | (h >> 1));
        b[i + 6] = static_cast<uint8_t>((b[i + 6] & 0x1F) | ((h & 1) << 7) | (v << 5));
      }
    }
    return b;
  };
  // 1920 x 1152 is the largest size accepted, and the next two cases exceed it by one in a single
  // dimension. The last two need the extension bits to be seen as too large.
  const struct {
    uint32_t width, height;
    bool refused;
  } cases[] = {{352, 288, false},   {1920, 1152, false},  {1921, 1080, true},
               {1920, 1153, true},  {4816, 12864, true},  {9000, 16383, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    m2vtest::LogCapture log;
    CM2VDecoderMainConcept decoder;
    CVideoTarget target(new CM2VFrameInfo());
    decoder.SetTarget(&target);
    const Bytes b = claiming(c.width, c.height);
    EXPECT_EQ(decoder.DecodePicture(b.data(), static_cast<uint32_t>(b.size()), 0, 0, 0, 0), c.refused ? -1 : 0);
    EXPECT_EQ(log.Count("Refused picture size"), c.refused ? 1u : 0u);
    if (c.refused) {
      // A refusal leaves the target without a buffer and does not count as a delivery.
      EXPECT_EQ(target.GetFrame()->buffer, nullptr);
      EXPECT_EQ(decoder.DeliveredPictures(), 0u);
      // The decoder goes on with a picture of a size it serves.
      const Bytes& good = s.pictures[0];
      EXPECT_EQ(decoder.DecodePicture(good.data(), static_cast<uint32_t>(good.size()), 0, 0, 0, 0), 0);
      EXPECT_EQ(target.GetFrame()->width, 352);
      EXPECT_EQ(decoder.DeliveredPictures(), 1u);
    }
  }
}

}  // namespace m2v_decoder_test
