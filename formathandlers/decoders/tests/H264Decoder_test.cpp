/*
 * Encodes short H.264 and AVC-Intra streams with ffmpeg, feeds them to the decoders one access
 * unit at a time and compares the pictures with ffmpeg's. Streams are cut at their start codes, so
 * the helpers depend on delimiters or parameter sets being present. The tests also cover aspect,
 * matrix and picture type codes, header parsing with the codec switched off, and field splitting.
 * Codec availability is switched outside the decoder objects, so a test that turns it off turns it
 * on again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "formathandlers/decoders/AVCIntraDecoder.h"
#include "formathandlers/decoders/M2VFrameInfo.h"
#include "formathandlers/decoders/tests/FieldSplitTestSupport.h"
#include "formathandlers/decoders/tests/M2VTestSupport.h"
#include "imaging/frame/FourCC.h"
#include "platform/codec/CodecLock.h"

using m2vtest::Bytes;
using qvn::decoders::testing::Psnr;
namespace codec = qvn::platform::codec;

namespace h264_decoder_test {
namespace {

// Access units of an Annex B stream written with delimiters.
std::vector<Bytes> AccessUnits(const Bytes& es) {
  // Finds start codes 00 00 01 followed by a unit of type 9, the delimiter. A zero just before
  // belongs to a four-byte start code: in 00 00 00 01 09 the match is at index 1 and the unit
  // starts at 0.
  std::vector<size_t> starts;
  // The bound keeps es[i + 3] inside the stream; one shorter than four bytes gives no units.
  for (size_t i = 0; i + 4 <= es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && (es[i + 3] & 0x1F) == 9)
      starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
  std::vector<Bytes> out;
  // A unit runs up to the next delimiter, the last one to the end of the stream. Bytes before the
  // first delimiter are dropped.
  for (size_t k = 0; k < starts.size(); ++k)
    out.emplace_back(es.begin() + static_cast<long>(starts[k]),
                     es.begin() + static_cast<long>(k + 1 < starts.size() ? starts[k + 1] : es.size()));
  return out;
}

// Units are in decoding order and frames in display order, so equal indexes belong together only
// when the stream has no B pictures.
struct H264Stream {
  std::vector<Bytes> units;
  std::vector<Bytes> frames;  // yuyv422 as ffmpeg converts them
};

// codecArgs must turn delimiters on (aud=1) if the caller uses units. Callers that do not compare
// pictures pass a frameSize of 0.
H264Stream MakeH264(const qvn::testsupport::TempDir& dir, const std::string& name, const std::string& size,
                    const std::string& codecArgs, size_t frameSize, int count = 3) {
  const std::string es = dir.File(name).string();
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v " + std::to_string(count) +
                           " -c:v libx264 " + codecArgs + " -f h264 " + es);
  H264Stream s;
  s.units = AccessUnits(m2vtest::ReadBytes(es));
  s.frames = m2vtest::FfmpegRawFrames(es, "yuyv422", frameSize, es + ".yuv");
  return s;
}

// The delimiters asked for by aud=1 are what AccessUnits cuts at.
const std::string kX264_422 = "-preset ultrafast -pix_fmt yuv422p -x264-params aud=1";

}  // namespace

TEST(H264Decoder, UnavailableCodecThenDecodesBitExact) {
  qvn::testsupport::TempDir dir;
  // No B pictures (-bf 0), so that unit i gives frame i in the comparison below.
  const H264Stream s = MakeH264(dir, "hd.h264", "1920x1080", kX264_422 + " -bf 0", 1920 * 1080 * 2);
  ASSERT_EQ(s.units.size(), 3u);
  ASSERT_EQ(s.frames.size(), 3u);
  CH264Decoder decoder;
  CVideoTarget target(new CM2VFrameInfo());
  decoder.m_pTarget = &target;
  const CTimeCode tc(10, 0, 1, 5, false, VrkTbx::VS_PAL);
  // Switched off after the decoder is constructed: Decode itself must notice, and the same decoder
  // must work once the codec is back.
  codec::SetCodecAvailable(codec::CodecFamily::H264, false);
  EXPECT_EQ(decoder.Decode(s.units[0].data(), static_cast<uint32_t>(s.units[0].size()), tc), CH264Decoder::kLibraryUnavailable);
  EXPECT_EQ(target.GetFrame()->buffer, nullptr);
  // A refused call leaves the target's timecode alone, unlike a unit that merely completes no
  // picture.
  EXPECT_NE(target.timeCode, tc);
  codec::SetCodecAvailable(codec::CodecFamily::H264, true);
  // Fed in order to one decoder, because P pictures are built from earlier ones.
  for (size_t i = 0; i < s.units.size(); ++i) {
    ASSERT_EQ(decoder.Decode(s.units[i].data(), static_cast<uint32_t>(s.units[i].size()), tc), 0) << i;
    const CYUVFrame& f = *target.GetFrame();
    EXPECT_EQ(f.fourCC, fourcc::YUY2);
    // Equal sizes must be certain before std::equal reads the frame buffer to the reference's
    // length.
    ASSERT_EQ(f.TotalSize(), s.frames[i].size());
    EXPECT_TRUE(std::equal(s.frames[i].begin(), s.frames[i].end(), f.buffer)) << i;
  }
  // The cast is valid because the target was constructed with a CM2VFrameInfo.
  const auto* info = static_cast<const CM2VFrameInfo*>(target.GetInfos());
  EXPECT_EQ(target.GetFrame()->aspectCode, 3);
  EXPECT_EQ(info->aspectCode, 3);
  EXPECT_EQ(info->matrixCoefficients, 1);
  EXPECT_EQ(info->closedGop, 1u);
  EXPECT_EQ(info->streamVersion, 3u);
  EXPECT_EQ(info->codingStructure, 3);
  EXPECT_EQ(info->pictureCodingType, 2);  // the last unit is a P picture
  EXPECT_EQ(target.timeCode, tc);
  EXPECT_EQ(info->frameRateCode, VrkTbx::VS_PAL);
  EXPECT_DOUBLE_EQ(info->time, TcToSeconds(tc));
  EXPECT_EQ(target.GetFrame()->progressive, 1);
}

// A 4:4:4 stream may be of an odd width, which YUY2 (pixels in pairs) cannot
// hold: the picture is refused, not copied past the frame's end.
TEST(H264Decoder, OddWidthIsRefusedInPairedPixels) {
  qvn::testsupport::TempDir dir;
  // 4:4:4 has one chroma sample per pixel, so a width of 33 can be encoded; YUY2 would need 16 and
  // a half pairs.
  const H264Stream s = MakeH264(dir, "odd.h264", "33x16", "-preset ultrafast -pix_fmt yuv444p -g 1 -x264-params aud=1", 0, 1);
  ASSERT_EQ(s.units.size(), 1u);
  CH264Decoder decoder;
  CVideoTarget target(new CM2VFrameInfo());
  decoder.m_pTarget = &target;
  EXPECT_EQ(decoder.Decode(s.units[0].data(), static_cast<uint32_t>(s.units[0].size()), CTimeCode()),
            CH264Decoder::kAllocationFailed);
}

TEST(H264Decoder, DisplayAspectGivesMpegAspectCode) {
  qvn::testsupport::TempDir dir;
  struct Case {
    const char* size;
    const char* aspect;
    int code;
  };
  // 720 x 576 is 5:4 with square pixels, so code 2 can come only from the 4:3 aspect written into
  // the stream.
  for (const Case& c : {Case{"720x576", "4:3", 2}, Case{"1920x1080", "16:9", 3}}) {
    SCOPED_TRACE(c.size);
    const H264Stream s = MakeH264(dir, std::string(c.aspect).replace(2, 1, "x") + ".h264", c.size,
                                  kX264_422 + " -g 1 -aspect " + c.aspect, 0, 1);
    ASSERT_EQ(s.units.size(), 1u);
    CH264Decoder decoder;
    CVideoTarget target(new CM2VFrameInfo());
    decoder.m_pTarget = &target;
    ASSERT_EQ(decoder.Decode(s.units[0].data(), static_cast<uint32_t>(s.units[0].size()), CTimeCode()), 0);
    // The code is kept twice, in the frame and in the infos, and both must agree.
    EXPECT_EQ(target.GetFrame()->aspectCode, c.code);
    EXPECT_EQ(target.GetInfos()->aspectCode, c.code);
  }
}

TEST(H264Decoder, StandardDefinitionCodesAndUnitsWithoutPictures) {
  qvn::testsupport::TempDir dir;
  // With -g 1 each picture is coded on its own, so the second unit can be decoded although the
  // first picture is never completed.
  const H264Stream s = MakeH264(dir, "sd.h264", "720x576", kX264_422 + " -g 1", 720 * 576 * 2, 2);
  ASSERT_EQ(s.units.size(), 2u);
  CH264Decoder decoder;
  CVideoTarget target(new CM2VFrameInfo());
  decoder.m_pTarget = &target;
  // The parameter sets of the first unit alone complete no picture, yet the
  // target takes the frame's timecode.
  const Bytes& first = s.units[0];
  // Looks for the first slice of type 5, an IDR picture. The bytes before it hold only what
  // precedes the picture data. Starting at 4 skips the opening start code and keeps first[i - 1]
  // valid.
  size_t slice = 0;
  for (size_t i = 4; i + 4 <= first.size(); ++i)
    if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && (first[i + 3] & 0x1F) == 5) {
      slice = first[i - 1] == 0 ? i - 1 : i;
      break;
    }
  ASSERT_GT(slice, 0u);
  const CTimeCode tc(0, 0, 2, 0, false, VrkTbx::VS_PAL);
  // No picture comes out, hence -1, but timecode and time are already stored: 0:00:02:00 gives 2.0
  // seconds.
  EXPECT_EQ(decoder.Decode(first.data(), static_cast<uint32_t>(slice), tc), -1);
  EXPECT_EQ(target.timeCode, tc);
  EXPECT_DOUBLE_EQ(target.GetInfos()->time, 2.0);
  ASSERT_EQ(decoder.Decode(s.units[1].data(), static_cast<uint32_t>(s.units[1].size()), tc), 0);
  EXPECT_TRUE(std::equal(s.frames[1].begin(), s.frames[1].end(), target.GetFrame()->buffer));
  EXPECT_EQ(target.GetInfos()->aspectCode, 0);  // 5:4 names no code
  // A stream without a colour description gets 5 at this size, where the 1920-wide stream got 1.
  EXPECT_EQ(target.GetInfos()->matrixCoefficients, 5);
  EXPECT_EQ(static_cast<const CM2VFrameInfo*>(target.GetInfos())->pictureCodingType, 1);

  // A colour description in the stream gives the matrix, whatever the width.
  const H264Stream described =
      MakeH264(dir, "sd709.h264", "720x576", kX264_422 + " -g 1 -colorspace bt709 -color_primaries bt709 -color_trc bt709",
               720 * 576 * 2, 1);
  ASSERT_EQ(described.units.size(), 1u);
  // A fresh decoder and target, so that the matrix code 5 of the earlier stream cannot carry over.
  CH264Decoder other;
  CVideoTarget otherTarget(new CM2VFrameInfo());
  other.m_pTarget = &otherTarget;
  ASSERT_EQ(other.Decode(described.units[0].data(), static_cast<uint32_t>(described.units[0].size()), tc), 0);
  EXPECT_EQ(otherTarget.GetInfos()->matrixCoefficients, 1);

  // No target: the picture is decoded but has nowhere to go.
  CH264Decoder lonely;
  EXPECT_EQ(lonely.Decode(s.units[0].data(), static_cast<uint32_t>(s.units[0].size()), tc), CH264Decoder::kNoTarget);
  // Noise after a good sequence: the decoder's error status.
  Bytes noise = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x65};
  // The bytes look random but follow a formula, 11, 48, 85 and so on, cut to eight bits, so a run
  // can be repeated. They follow the header of an IDR slice (0x65), which makes the decoder try to
  // read them as picture data.
  for (int i = 0; i < 300; ++i) noise.push_back(static_cast<uint8_t>(i * 37 + 11));
  EXPECT_EQ(decoder.Decode(noise.data(), static_cast<uint32_t>(noise.size()), tc), CH264Decoder::kStatusError);
}

TEST(H264Decoder, HeaderAnalysesNeedNoCodec) {
  qvn::testsupport::TempDir dir;
  // The later -x264-params replaces the one in kX264_422, so aud=1 has to be given again.
  const H264Stream s = MakeH264(dir, "sps.h264", "1920x1080", kX264_422 + " -flags +ildct+ilme -x264-params interlaced=1:aud=1", 0, 1);
  ASSERT_EQ(s.units.size(), 1u);
  const Bytes& unit = s.units[0];
  // sps will be the index of the parameter set's header byte, just past its start code, and 0
  // means not found yet. end will be where the next start code begins.
  size_t sps = 0;
  size_t end = 0;
  for (size_t i = 0; i + 4 <= unit.size(); ++i) {
    if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) continue;
    // The first start code after the parameter set ends it; a zero before that code belongs to the
    // code.
    if (sps != 0) {
      end = unit[i - 1] == 0 ? i - 1 : i;
      break;
    }
    if ((unit[i + 3] & 0x1F) == 7) sps = i + 3;
  }
  ASSERT_GT(end, sps);
  // Off for the rest of the test, so the analyses below succeed by parsing alone.
  codec::SetCodecAvailable(codec::CodecFamily::H264, false);
  CH264Decoder decoder;
  zok::h264_header_struct header;
  EXPECT_EQ(decoder.AnalyseSequenceParameterSets(unit.data() + sps, static_cast<uint32_t>(end - sps), header), 0);
  EXPECT_TRUE(header.interlaced);
  // Three bytes are too few for a parameter set.
  EXPECT_EQ(decoder.AnalyseSequenceParameterSets(unit.data() + sps, 3, header), -4);
  // The encoder times the interlaced frame top field first (a frame of two fields).
  header = zok::h264_header_struct();
  EXPECT_EQ(decoder.AnalyseHeader(unit.data(), static_cast<uint32_t>(unit.size()), header), 0);
  EXPECT_TRUE(header.interlaced);
  EXPECT_EQ(header.pictureStructure, 3u);
  const H264Stream progressive = MakeH264(dir, "p.h264", "1280x720", kX264_422, 0, 1);
  ASSERT_EQ(progressive.units.size(), 1u);
  // The header still says interlaced from the call before, so the false below proves that the
  // field is written and not just left at its default.
  EXPECT_EQ(decoder.AnalyseHeader(progressive.units[0].data(), static_cast<uint32_t>(progressive.units[0].size()), header), 0);
  EXPECT_FALSE(header.interlaced);
  // end + 4 steps over a four-byte start code to the header of the unit that follows the parameter
  // set.
  EXPECT_EQ(decoder.AnalyseSequenceParameterSets(unit.data() + end + 4, 8, header), -1) << "not a parameter set";
  codec::SetCodecAvailable(codec::CodecFamily::H264, true);
}

TEST(AVCIntraDecoder, DecodesAvcIntraAndSplitsFields) {
  qvn::testsupport::TempDir dir;
  struct Case {
    std::string name, size, args;
    int width;
  };
  for (const Case& c :
       {Case{"ai100.h264", "1920x1080", "-pix_fmt yuv422p10le -avcintra-class 100 -flags +ildct+ilme -x264-params interlaced=1:tff=1", 1920},
        Case{"ai50.h264", "1440x1080", "-pix_fmt yuv420p10le -avcintra-class 50 -flags +ildct+ilme -x264-params interlaced=1:tff=1", 1440}}) {
    SCOPED_TRACE(c.name);
    // Two bytes per pixel of YUY2: 4147200 for the 1920-wide stream and 3110400 for the 1440-wide
    // one.
    const size_t frameSize = static_cast<size_t>(c.width) * 1080 * 2;
    const H264Stream s = MakeH264(dir, c.name, c.size, c.args, frameSize, 2);
    ASSERT_EQ(s.frames.size(), 2u);
    // AVC-Intra carries no delimiters: one frame is everything up to the next SPS.
    const Bytes es = m2vtest::ReadBytes(dir.File(c.name).string());
    std::vector<size_t> starts;
    // A delimiter or a parameter set opens a frame unless another was opened within the last 64
    // bytes, so a delimiter with its parameter set right behind it counts once.
    for (size_t i = 0; i + 4 <= es.size(); ++i)
      if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && ((es[i + 3] & 0x1F) == 9 || (es[i + 3] & 0x1F) == 7) &&
          (starts.empty() || i - starts.back() > 64))
        starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
    ASSERT_EQ(starts.size(), 2u);
    // The stream's end closes the list, so frame i is always starts[i] to starts[i + 1].
    starts.push_back(es.size());
    CAVCIntraDecoder decoder;
    CVideoTarget target(new CM2VFrameInfo());
    decoder.m_pTarget = &target;
    for (size_t i = 0; i < 2; ++i) {
      ASSERT_EQ(decoder.Decode(es.data() + starts[i], static_cast<uint32_t>(starts[i + 1] - starts[i]), CTimeCode()), 0);
      ASSERT_EQ(target.GetFrame()->TotalSize(), frameSize);
      // Ten-bit pictures are reduced to eight bits on both sides, so closeness is asked, not
      // equality.
      EXPECT_GE(Psnr(target.GetFrame()->buffer, s.frames[i].data(), frameSize), 45.0) << i;
    }
    EXPECT_EQ(target.GetFrame()->aspectCode, 3);

    const CYUVFrame& f = *target.GetFrame();
    // The flag picks the lines and, with this timecode, the label too: true gives the even lines
    // and 1, false the odd lines and 2.
    for (bool order : {true, false}) {
      CVideoTarget field(new CM2VFrameInfo());
      ASSERT_EQ(decoder.UnpackFields(&field, nullptr, order), 0);
      const CYUVFrame& g = *field.GetFrame();
      ASSERT_EQ(g.height, 540);
      ASSERT_EQ(g.width, c.width);
      EXPECT_EQ(g.fourCC, fourcc::YYUV);
      EXPECT_EQ(field.GetInfos()->pictureStructure, order ? 1 : 2);
      // Steps of 17 lines and 5 pixels sample the field without comparing each pixel.
      for (int k = 0; k < 540; k += 17) {
        const uint8_t* src = f.buffer + static_cast<size_t>(2 * k + (order ? 0 : 1)) * c.width * 2;
        for (int x = 0; x < c.width; x += 5) ASSERT_EQ(g.buffer[static_cast<size_t>(k) * c.width + x], src[2 * x]) << k;
      }
    }
    // 33 hundredths swaps the labels: the first target is now 2 and the second 1, although the
    // order flag is still true.
    target.timeCode = CTimeCode(0, 0, 0, 0, false, VrkTbx::VS_PAL, 33);
    CVideoTarget a(new CM2VFrameInfo());
    CVideoTarget b(new CM2VFrameInfo());
    ASSERT_EQ(decoder.UnpackFields(&a, &b, true), 0);
    EXPECT_EQ(a.GetInfos()->pictureStructure, 2);
    EXPECT_EQ(b.GetInfos()->pictureStructure, 1);
    EXPECT_EQ(b.GetFrame()->height, 540);
  }
  // The refusals are met one at a time: no source target gives -1, a source without a picture -2.
  CAVCIntraDecoder empty;
  CVideoTarget a(new CM2VFrameInfo());
  EXPECT_EQ(empty.UnpackFields(&a, nullptr, true), -1);
  CVideoTarget t(new CM2VFrameInfo());
  empty.m_pTarget = &t;
  EXPECT_EQ(empty.UnpackFields(&a, nullptr, true), -2);
  // The source gets a picture here, so that the null first target is the only thing left to
  // refuse.
  ASSERT_EQ(t.GetFrame()->MemAlloc(64, 32, 2, fourcc::YUY2), 0);
  EXPECT_EQ(empty.UnpackFields(nullptr, nullptr, true), -3);
}

}  // namespace h264_decoder_test
