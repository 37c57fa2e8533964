/*
 * Tests the factory that picks a field decoder adapter by codec type, the helpers that prepare a
 * field for its codec, and the decoding itself against ffmpeg. The first tests inspect the
 * adapter's type and its helper without decoding anything. The last two make clips with ffmpeg,
 * cut out one frame or let the MXF handler read unit after unit, pass it to Decode and compare the
 * picture with ffmpeg's own decode, both as packed 4:2:2. The picture is fetched from the adapter
 * after Decode has returned 0 and is compared before the next Decode.
 */
#include "transcoder/grabs/GrabFieldDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GrabsTestSupport.h"
#include "formathandlers/decoders/AVCIntraDecoder.h"
#include "formathandlers/decoders/DNxHDDecoder.h"
#include "formathandlers/decoders/DVCProDecoder.h"
#include "formathandlers/decoders/IMXDecoder.h"
#include "formathandlers/decoders/MJPEGDecoder.h"
#include "formathandlers/decoders/ProResDecoder.h"
#include "formathandlers/handlers/mxf/FormatMXFHandler.h"
#include "imaging/processors/ImageProcessor.h"

using qvn::media::MediaFile;

namespace {

using namespace GrabFieldDecoder;
using namespace grabstest;

// A null adapter gives false as well, because dynamic_cast of a null pointer is null. One check
// thus covers both "was built" and "has this type".
template <class T>
bool Is(const std::unique_ptr<IInitVideoDecoder>& d) {
  return dynamic_cast<T*>(d.get()) != nullptr;
}

TEST(GrabFieldDecoderTest, FactoryBuildsTheAdapterOfEachCodecType) {
  for (int type : {0, 14, 19, -1}) EXPECT_EQ(CreateGrabFieldDecoder(qvn::media::OvxVideoCodecOf(type), 6, 4), nullptr) << type;
  EXPECT_TRUE(Is<CFieldDecoder<CMJPEGFrameDecoder>>(CreateGrabFieldDecoder(qvn::media::OvxVideoCodecOf(1), 6, 4)));
  EXPECT_TRUE(Is<CFieldDecoder<CMJPEGMultiDecoder>>(CreateGrabFieldDecoder(qvn::media::OvxVideoCodecOf(2), 6, 4)));
  for (int type : {3, 4}) {
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument in two.
    EXPECT_TRUE((Is<CFieldDecoderHelper<CVsrc_imxDecoder, CIMXFieldHelper>>(CreateGrabFieldDecoder(qvn::media::OvxVideoCodecOf(type), 6, 4))));
  }
  auto dnxhd = CreateGrabFieldDecoder(qvn::media::OvxVideoCodecOf(5), 3, 1);
  ASSERT_TRUE(Is<CFieldDecoder<CDNxHDDecoder>>(dnxhd));
  // The flag is already set on the codec when the factory returns, before any Decode call.
  EXPECT_TRUE(dynamic_cast<CFieldDecoder<CDNxHDDecoder>*>(dnxhd.get())->CodecDecoder()->m_bForceFrameStructure);
  EXPECT_TRUE(Is<CFieldDecoder<CProResDecoder>>(CreateGrabFieldDecoder(qvn::media::OvxVideoCodecOf(6), 6, 4)));
  for (int type : {7, 8, 9}) {
    auto dv = CreateGrabFieldDecoder(qvn::media::OvxVideoCodecOf(type), 6, 4);
    ASSERT_TRUE((Is<CFieldDecoderHelper<CVDVCProDecoder, CDVCProFieldHelper>>(dv))) << type;
    auto* a = dynamic_cast<CFieldDecoderHelper<CVDVCProDecoder, CDVCProFieldHelper>*>(dv.get());
    // The DV helper object also has to exist from construction on, not from the first field.
    EXPECT_NE(a->FieldHelper()->helper, nullptr);
  }
  for (int type : {10, 11, 12, 13, 15, 16, 17, 18}) {
    EXPECT_TRUE((Is<CFieldDecoderHelper<CAVCIntraDecoder, CAVCIntraFieldHelper>>(CreateGrabFieldDecoder(qvn::media::OvxVideoCodecOf(type), 6, 4))))
        << type;
  }
}

TEST(GrabFieldDecoderTest, AVCIntraHeaderVariantByTypeAndCodes) {
  // Code a picks within a pair of variants, and for types 10 and 12 code b picks the pair: type 10
  // gives 14 or 15 with b = 4, but 8 or 9 with b = 2. The order inside a pair is not the same for
  // all types: type 10 has the lower number for a = 6, type 11 for a = 3. Types 16 and 18 share 19
  // for a = 6, so the variant cannot be mapped back to a type.
  struct Case {
    int type, a, b, variant;
  } cases[] = {{10, 6, 4, 14}, {10, 3, 4, 15}, {10, 6, 2, 8},  {10, 3, 2, 9},  {11, 3, 0, 10}, {11, 6, 0, 11},
               {12, 6, 4, 6},  {12, 3, 4, 7},  {12, 6, 1, 0},  {12, 3, 1, 1},  {13, 3, 0, 2},  {13, 6, 0, 3},
               {15, 3, 0, 20}, {15, 6, 0, 21}, {16, 3, 0, 18}, {16, 6, 0, 19}, {18, 3, 0, 16}, {18, 6, 0, 19}};
  for (const Case& c : cases) {
    auto d = CreateGrabFieldDecoder(qvn::media::OvxVideoCodecOf(c.type), c.a, c.b);
    auto* a = dynamic_cast<CFieldDecoderHelper<CAVCIntraDecoder, CAVCIntraFieldHelper>*>(d.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->FieldHelper()->AVCIntraHeaderVariant, c.variant) << c.type << " " << c.a << " " << c.b;
  }
  // Type 17 is checked apart from the table: here the variant passed in as the last argument, 5,
  // is the one that comes back.
  EXPECT_EQ(AVCIntraHeaderVariantFor(qvn::media::OvxVideoCodecOf(17), 3, 4, 5), 5);
}

TEST(GrabFieldDecoderTest, IMXFrameIsCopiedInFrontOfAnEndCodeAtAPageEnd) {
  CIMXFieldHelper h;
  // With its 4-byte end code the frame fills exactly one page, 4092 + 4 = 4096, and the buffer
  // still gets one page more, 8192 bytes. The copy is placed against the end: it starts at 8192 -
  // 4 - 4092 = 4096, and the end code takes the last four bytes. The first four bytes must be an
  // MPEG-2 sequence header code, or Prepare makes no copy.
  std::vector<uint8_t> frame(4092, 0x55);
  std::memcpy(frame.data(), "\x00\x00\x01\xB3", 4);
  const uint8_t* copy = h.Prepare(frame.data(), 4092);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(h.BufferSize(), 8192u);
  EXPECT_EQ(copy - h.Buffer(), 4096);
  EXPECT_EQ(std::memcmp(copy, frame.data(), frame.size()), 0);
  EXPECT_EQ(std::memcmp(h.Buffer() + 8188, "\x00\x00\x01\xB7", 4), 0);
  // A smaller frame reuses the buffer; a larger one gets a new one.
  const uint8_t* buffer = h.Buffer();
  // The end of the copy stays at 8188 and only its start moves, to 8088 for 100 bytes. The end
  // code therefore always directly follows the frame, with no stale bytes between them.
  EXPECT_EQ(h.Prepare(frame.data(), 100) - h.Buffer(), 8188 - 100);
  EXPECT_EQ(h.Buffer(), buffer);
  // resize keeps the first 4092 bytes, so the sequence header code is still in place. 8189 + 4 =
  // 8193 is two pages and one byte, which takes three pages, 12288 bytes.
  frame.resize(8189, 0x55);
  ASSERT_NE(h.Prepare(frame.data(), 8189), nullptr);
  EXPECT_EQ(h.BufferSize(), 12288u);
  EXPECT_EQ(std::memcmp(h.Buffer() + 12284, "\x00\x00\x01\xB7", 4), 0);
  // Not a sequence: the frame is decoded where it is.
  frame[3] = 0x00;
  EXPECT_EQ(h.Prepare(frame.data(), 4092), nullptr);
}

// `name` is more than a label: FirstFrame and the decode test branch on it, and a name they do not
// know is cut like an IMX stream.
struct DecodeCase {
  const char* name;
  int type;
  int codeA;
  int codeB;
  int width;
  int height;
  std::string args;  // ffmpeg arguments making the stream from testsrc2
  std::string refFilter;  // ffmpeg options of the reference decode
};

// The first frame of each kind of stream.
std::string FirstFrame(const DecodeCase& c, const std::string& stream) {
  const std::string name = c.name;
  // These two streams are made with a single frame, so there is nothing to cut off.
  if (name == "mjpeg" || name == "avcintra") return stream;
  if (name == "prores") {
    const auto* p = reinterpret_cast<const uint8_t*>(stream.data());
    // A ProRes frame begins with its own size as a 32-bit big-endian number that counts these four
    // bytes too: 00 01 00 00 means 65536 bytes from the start of the stream.
    return stream.substr(0, (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3]);
  }
  // 606208 is 2 * 303104, both field units of a 1242 frame as listed in the OP1a test.
  if (name == "dnxhd") return stream.substr(0, 606208);
  if (name == "dvcpro50") {
    // The servers keep the video blocks of each sequence only.
    CVrkDVCProHelper h(3);
    const auto* p = reinterpret_cast<const uint8_t*>(stream.data());
    EXPECT_TRUE(h.AnalyseDIFHeader(p, 288000, 3));
    // The string is made as large as ServerFrameSize says once the header has been analysed, and
    // is then cut to `n`, the count the extraction reports.
    std::string server(h.ServerFrameSize(), '\0');
    uint32_t n = 0;
    EXPECT_TRUE(h.ExtractDIFSequences(p, 288000, reinterpret_cast<uint8_t*>(server.data()), &n));
    server.resize(n);
    return server;
  }
  // IMX: up to the second sequence header.
  const size_t next = stream.find(std::string("\x00\x00\x01\xB3", 4), 4);
  return stream.substr(0, next);
}

TEST(GrabFieldDecoderTest, FramesOfEveryCodecDecodeThroughTheAdapters) {
  const DecodeCase cases[] = {
      {"mjpeg", 1, 6, 4, 320, 240, "-pix_fmt yuvj422p -q:v 2 -huffman default -f mjpeg",
       "-vf scale=out_range=full"},
      {"dnxhd", 5, 6, 4, 1920, 1080, "-c:v dnxhd -b:v 120M -flags +ildct -pix_fmt yuv422p -f rawvideo", ""},
      {"prores", 6, 6, 4, 320, 240, "-c:v prores_ks -profile:v 2 -f mov", ""},
      {"dvcpro50", 7, 3, 2, 720, 576, "-c:v dvvideo -pix_fmt yuv422p -f dv", ""},
      {"imx", 3, 6, 4, 720, 608,
       "-c:v mpeg2video -pix_fmt yuv422p -g 1 -flags +ildct+ilme -top 1 -b:v 50M -intra_vlc 1 -dc 10 -f mpeg2video",
       ""},
      {"avcintra", 10, 6, 4, 1920, 1080, "-flags +ildct -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le -f h264",
       ""},
  };
  qvn::testsupport::ScopedRoot root;  // the decoders read the registry
  CImageProcessor processor;
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    qvn::testsupport::TempDir dir("qvn-grabdec-");
    const std::string es = dir.FileString("es");
    // A second frame is made where FirstFrame has to find the end of the first, as with the second
    // sequence header of IMX.
    const std::string frames = std::string(c.name) == "mjpeg" || std::string(c.name) == "avcintra" ? "1" : "2";
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                             ":rate=25 -frames:v " + frames + " " + c.args + " " + es);
    qvn::testsupport::Ffmpeg("-i " + es + " -frames:v 1 " + c.refFilter + " -f rawvideo -pix_fmt yuyv422 " +
                             dir.FileString("ref"));
    std::string reference = qvn::testsupport::ReadFile(dir.File("ref"));
    std::string stream = es;
    // The MOV wrapper would put its own bytes in front, and FirstFrame reads the frame size from
    // the first four. Copying the stream out unchanged makes it begin with the frame.
    if (std::string(c.name) == "prores") {
      stream = dir.FileString("raw");
      qvn::testsupport::Ffmpeg("-i " + es + " -c:v copy -f rawvideo " + stream);
    }
    const std::string frame = FirstFrame(c, qvn::testsupport::ReadFile(stream));
    if (std::string(c.name) == "dvcpro50") {
      // The DV decoder gives pictures below 720 lines one line up, the last line kept.
      const size_t row = size_t(c.width) * 2;
      // Dropping row 0 and repeating the last row turns rows 0..575 into 1..575, 575. The size
      // stays the same, which the comparison of sizes below needs.
      reference = reference.substr(row) + reference.substr(reference.size() - row);
    }
    ASSERT_GT(frame.size(), 1000u);

    auto d = CreateGrabFieldDecoder(qvn::media::OvxVideoCodecOf(c.type), c.codeA, c.codeB);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->Decode(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size()),
                        CTimeCode()),
              0);
    const CYUVFrame* picture = d->GetDecodedTarget()->GetFrame();
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->buffer, nullptr);
    ASSERT_EQ(picture->width, c.width);
    ASSERT_EQ(picture->height, c.height);
    CYUVFrame packed;
    processor.PrepareTargetAndConvert(picture, &packed, fourcc::YUY2, 0x33);
    // Psnr walks reference.size() bytes of both buffers, so equal sizes are a condition for
    // calling it and not just a check.
    ASSERT_EQ(packed.TotalSize(), reference.size());
    EXPECT_GE(Psnr(packed.buffer, reinterpret_cast<const uint8_t*>(reference.data()), reference.size()), 35.0);
  }
}

// DNxHD OP1a files read as the grab reads them: the handler hands each unit
// (a field of 1242, a frame of 1252 and 1235) without its zero padding, and
// the adapter still decodes each to ffmpeg's picture of it, a progressive ID
// as a frame whatever the video system.
TEST(GrabFieldDecoderTest, DNxHDUnitsOfOp1aFilesDecodeAsFfmpegDecodesThem) {
  // `unitBytes` is the size with padding, which the handed unit must stay below. The brightness
  // term changes with the frame number n (-0.1, -0.05, 0), so a unit compared with the wrong frame
  // would not match. With `fields` set, a unit is one field of 540 lines.
  struct Case {
    const char* name;
    const char* coding;  // ffmpeg input and coding
    int width, height;   // of one decoded unit
    int unitBytes;
    bool fields;
  } cases[] = {
      {"1242", "testsrc2=size=1920x1080:rate=25 -vf \"setfield=tff,eq=brightness='0.05*n-0.1':eval=frame\" "
               "-flags +ildct -c:v dnxhd -b:v 120M -pix_fmt yuv422p",
       1920, 540, 303104, true},
      {"1252", "testsrc2=size=1280x720:rate=50 -vf \"eq=brightness='0.05*n-0.1':eval=frame\" "
               "-c:v dnxhd -b:v 60M -pix_fmt yuv422p",
       1280, 720, 303104, false},
      {"1235", "testsrc2=size=1920x1080:rate=25 -vf \"eq=brightness='0.05*n-0.1':eval=frame\" "
               "-c:v dnxhd -b:v 185M -pix_fmt yuv422p10le",
       1920, 1080, 917504, false},
  };
  qvn::testsupport::ScopedRoot root;
  constexpr int kFrames = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvn::testsupport::TempDir dir("qvn-grabdnx-");
    const std::string mxf = dir.FileString("clip.mxf");
    qvn::testsupport::Ffmpeg("-f lavfi -i " + std::string(c.coding) + " -frames:v " + std::to_string(kFrames) +
                             " -f mxf '" + mxf + "'");
    CFormatMXFHandler handler(MediaFile::kMxfOp1aDnxhd, 3);
    ASSERT_EQ(handler.OpenSrc(mxf.c_str()), 0);
    VrkMXFInfoEx info;
    int fields = 0;
    ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
    ASSERT_EQ(qvn::media::Code(info.m_nVideoCodec), 5);

    // Codec, system and standard come from what the handler read in the file, not from the table.
    // One adapter then decodes all units of the clip in turn.
    auto d = CreateGrabFieldDecoder(info.m_nVideoCodec, info.m_nVideoSystem, info.m_nVideoStandard);
    ASSERT_NE(d, nullptr);
    const int units = c.fields ? 2 * kFrames : kFrames;
    for (int unit = 0; unit < units; ++unit) {
      SCOPED_TRACE("unit " + std::to_string(unit));
      // Three 1242 frames make six units: unit 3 is frame 3 / 2 = 1 and, being odd, its bottom
      // field. For the other two IDs unit and frame number are the same.
      const int frame = c.fields ? unit / 2 : unit;
      const std::string field = !c.fields ? "" : unit % 2 == 0 ? ",field=top" : ",field=bottom";
      const std::string ref = dir.FileString("ref" + std::to_string(unit));
      // The comma inside eq() is escaped, since ffmpeg would otherwise take it as the end of the
      // select filter.
      qvn::testsupport::Ffmpeg("-i '" + mxf + "' -vf \"select=eq(n\\," + std::to_string(frame) + ")" + field +
                               "\" -frames:v 1 -f rawvideo -pix_fmt yuyv422 '" + ref + "'");
      const std::string reference = qvn::testsupport::ReadFile(ref);
      ASSERT_EQ(reference.size(), size_t(c.width) * c.height * 2);

      int count = 0;
      BlockVideoInfo* block = nullptr;
      uint8_t* data = nullptr;
      ASSERT_EQ(handler.GetNextVideoData(&count, &block, &data, nullptr, true), 0);
      ASSERT_NE(block, nullptr);
      ASSERT_LT(block[0].nSize, c.unitBytes) << "the fixture must show a unit handed short";
      // This also guarantees that bytes 40 to 43, read next, lie inside the unit.
      ASSERT_GT(block[0].nSize, 640);
      // The compression ID is a big-endian number at offset 40: 00 00 04 DA is 4 * 256 + 218 =
      // 1242.
      EXPECT_EQ(std::to_string((data[40] << 24) | (data[41] << 16) | (data[42] << 8) | data[43]), c.name);
      ASSERT_EQ(d->Decode(data, static_cast<uint32_t>(block[0].nSize), CTimeCode()), 0);
      const CYUVFrame* picture = d->GetDecodedTarget()->GetFrame();
      ASSERT_NE(picture, nullptr);
      ASSERT_NE(picture->buffer, nullptr);
      ASSERT_EQ(picture->width, c.width);
      ASSERT_EQ(picture->height, c.height);
      ASSERT_EQ(picture->fourCC, fourcc::YUY2);
      // The engine's rounding differs from ffmpeg's IDCT on a few samples
      // (some 60 of two million off by 3 or 4 on 1242): bounded, and the
      // picture as a whole is ffmpeg's.
      int worst = 0;
      // The reference is a std::string, and its chars may be signed: without the cast to uint8_t a
      // sample of 200 would count as -56.
      for (size_t i = 0; i < reference.size(); ++i)
        worst = std::max(worst, std::abs(int(picture->buffer[i]) - int(static_cast<uint8_t>(reference[i]))));
      EXPECT_LE(worst, 4);
      // The limit of 4 alone would accept a picture that is off by 4 everywhere, at about 36 dB.
      // 55 dB allows a mean squared error of only about 0.2.
      EXPECT_GE(Psnr(picture->buffer, reinterpret_cast<const uint8_t*>(reference.data()), reference.size()), 55.0);
    }
  }
}

}  // namespace
