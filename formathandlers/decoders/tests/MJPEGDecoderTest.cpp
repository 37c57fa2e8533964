/*
 * Decodes JPEGs made by ffmpeg through the frame, single-field and four-stream decoders and
 * compares the pictures with ffmpeg's decode by PSNR, since two JPEG decoders may round
 * differently. The fixture makes the media once for the suite, and its tests only read it; each
 * test gives a fresh decoder a target through m_pTarget before the first call. Other tests feed
 * hand-made bytes to the crop table, the marker search and the size limits. Return codes are part
 * of what is checked: 0 is success, and the negative values differ by decoder and cause.
 */
#include "formathandlers/decoders/MJPEGDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "formathandlers/decoders/tests/FieldSplitTestSupport.h"
#include "imaging/frame/FourCC.h"

namespace mjpeg_decoder_test {
namespace {

using namespace qvn::decoders::testing;
using qvn::testsupport::Ffmpeg;
using qvn::testsupport::ReadFile;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The JPEG without the marker segments `drop` says (those before the scan).
std::string WithoutSegments(const std::string& jpeg, bool (*drop)(uint8_t marker)) {
  // The two-byte start marker has no length field, so it is copied before the walk over the
  // segments begins.
  std::string out = jpeg.substr(0, 2);
  size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    const auto marker = static_cast<uint8_t>(jpeg[at + 1]);
    // The length is big-endian and counts its own two bytes but not the marker, so a whole segment
    // takes 2 + length bytes.
    const size_t length = (size_t(uint8_t(jpeg[at + 2])) << 8) | uint8_t(jpeg[at + 3]);
    // 0xDA starts the scan. Entropy-coded data follows it, which cannot be walked as segments, so
    // all from here on is copied unchanged.
    if (marker == 0xDA) break;
    if (!drop(marker)) out += jpeg.substr(at, 2 + length);
    at += 2 + length;
  }
  return out + jpeg.substr(at);
}

// Packs planar 4:2:2 pictures (Y, U, V) of w x h into YUY2.
std::string PlanarToYuy2(const std::string& planar, int w, int h) {
  std::string out(size_t(w) * h * 2, '\0');
  const char* y = planar.data();
  const char* u = y + size_t(w) * h;
  const char* v = u + size_t(w / 2) * h;
  // Each step packs two pixels into four bytes Y U Y V. For 480 x 544 that is 240 * 544 = 130560
  // steps and 522240 bytes, the size of out. The width has to be even.
  for (size_t i = 0; i < size_t(w / 2) * h; ++i) {
    out[4 * i] = y[2 * i], out[4 * i + 1] = u[i], out[4 * i + 2] = y[2 * i + 1], out[4 * i + 3] = v[i];
  }
  return out;
}

// Entry i of a reference array is the decode of entry i of the JPEG array beside it. The
// references are packed as YUY2 so that they can be compared directly with a decoder's picture.
struct Media {
  std::string frames[2];      // 720 x 576 JPEGs with the standard tables
  std::string frameRefs[2];   // ffmpeg's decode of them, YUY2
  std::string fields[2];      // 720 x 288 JPEGs
  std::string fieldRefs[2];
  std::string multiPlain;     // a four-stream 1920 x 544 field starting FF D8 FF DB
  std::string multiRef;       // ffmpeg's decode of the four streams, woven, 540 lines
};

// The suite set-up fills media_ before the first test of the fixture runs. A test that needs a
// changed stream works on its own copy, so the tests do not depend on their order.
class MJPEGDecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qvn::testsupport::TempDir dir("qvn-mjpeg-");
    // Makes two JPEGs of one size and the YUY2 reference of each. The size string serves both
    // ffmpeg and, read back as numbers, the packing.
    auto jpegs = [&](const std::string& size, const std::string& name, std::string* out, std::string* refs) {
      // "-huffman default" makes ffmpeg write the standard Huffman tables. The test that strips
      // the tables relies on it: with optimised tables the stripped scan could not be decoded with
      // the standard ones.
      Ffmpeg("-f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v 2 -pix_fmt yuvj422p -q:v 2 -huffman default " +
             dir.FileString(name + "%d.jpg"));
      // ffmpeg numbers the files of a %d pattern from 1, so entry 0 comes from file 1.
      for (int i = 0; i < 2; ++i) {
        const std::string jpg = dir.FileString(name + std::to_string(i + 1) + ".jpg");
        Ffmpeg("-i " + jpg + " -f rawvideo -pix_fmt yuvj422p " + jpg + ".yuv");
        int w = 0, h = 0;
        sscanf(size.c_str(), "%dx%d", &w, &h);
        out[i] = ReadFile(jpg);
        refs[i] = PlanarToYuy2(ReadFile(jpg + ".yuv"), w, h);
      }
    };
    jpegs("720x576", "f", media_->frames, media_->frameRefs);
    jpegs("720x288", "s", media_->fields, media_->fieldRefs);

    // Four streams of 480 x 544, each every fourth group of 16 columns.
    Ffmpeg("-f lavfi -i testsrc2=size=1920x544 -frames:v 1 -pix_fmt yuv422p -f rawvideo " + dir.FileString("hd.yuv"));
    const std::string hd = ReadFile(dir.File("hd.yuv"));
    std::string streams[4];
    std::string decoded[4];
    for (int k = 0; k < 4; ++k) {
      std::string planar;
      // Line widths of Y, U and V: 4:2:2 halves the chroma width but keeps all 544 lines.
      const int widths[3] = {1920, 960, 960};
      const char* plane = hd.data();
      for (int c = 0; c < 3; ++c) {
        // 16 luma columns cover the same picture area as 8 chroma columns, so a stream gets the
        // chroma that belongs to its luma.
        const int group = c == 0 ? 16 : 8;
        for (int y = 0; y < 544; ++y) {
          // Stream k takes groups k, k + 4, k + 8 and so on. A luma line has 1920 / 16 = 120
          // groups, 30 for each stream, which makes 480 columns; chroma has 960 / 8 = 120 groups
          // as well and gives 240.
          for (int g = k; g * group < widths[c]; g += 4) planar.append(plane + size_t(y) * widths[c] + g * group, group);
        }
        plane += size_t(widths[c]) * 544;
      }
      const std::string raw = dir.FileString("s" + std::to_string(k) + ".yuv");
      qvn::testsupport::WriteFile(raw, planar);
      Ffmpeg("-f rawvideo -pix_fmt yuvj422p -s 480x544 -i " + raw + " -q:v 2 -huffman default " + raw + ".jpg");
      Ffmpeg("-i " + raw + ".jpg -f rawvideo -pix_fmt yuvj422p " + raw + ".out");
      // 0xE0 to 0xFE spans the application and comment segments. Without them the quantisation
      // table follows the start marker directly, which gives the opening bytes FF D8 FF DB.
      streams[k] = WithoutSegments(ReadFile(raw + ".jpg"), [](uint8_t m) { return m >= 0xE0 && m <= 0xFE; });
      decoded[k] = PlanarToYuy2(ReadFile(raw + ".out"), 480, 544);
    }
    size_t length = 0;
    for (auto& s : streams) length = std::max(length, s.size());
    // Rounds the longest stream up to whole 64-byte blocks, for example 1000 to 1024. All four are
    // then zero-padded to that length, so the interleaving below never meets a short block.
    length = (length + 63) / 64 * 64;
    for (auto& s : streams) s.resize(length, '\0');
    media_->multiPlain.assign(4 * length, '\0');
    for (size_t j = 0; j < length / 64; ++j) {
      // Block j of stream k lands at 256 * j + 64 * k: block 1 of stream 2 is at 384.
      for (int k = 0; k < 4; ++k) media_->multiPlain.replace(256 * j + 64 * k, 64, streams[k], 64 * j, 64);
    }
    const uint8_t* outs[4] = {Bytes(decoded[0]), Bytes(decoded[1]), Bytes(decoded[2]), Bytes(decoded[3])};
    media_->multiRef.assign(size_t(1920) * 540 * 2, '\0');
    // The reference is woven by the decoder class's own static function, so what the later
    // comparison measures is the unpacking of the blocks and the JPEG decode. Only 540 of the 544
    // coded lines are kept.
    CMJPEGMultiDecoder::WeaveStreams(outs, 480, 540, reinterpret_cast<uint8_t*>(media_->multiRef.data()));
  }

  // The caller gives the byte count because tests also compare a single field or a stored JPEG,
  // which are not the size the frame's dimensions suggest.
  static std::string PictureOf(const CVideoTarget& t, size_t bytes) {
    return std::string(reinterpret_cast<const char*>(Picture(t)), bytes);
  }

  static inline Media* media_ = new Media();
};

TEST_F(MJPEGDecoderTest, FrameDecoderMatchesFfmpegWithAndWithoutHuffmanTables) {
  // 0xC4 marks the Huffman table segments. The size check after it proves that there were tables
  // to remove.
  const std::string bare = WithoutSegments(media_->frames[0], [](uint8_t m) { return m == 0xC4; });
  ASSERT_LT(bare.size(), media_->frames[0].size());
  for (bool standardTables : {true, false}) {
    auto target = NewTarget();
    CMJPEGFrameDecoder d(standardTables);
    d.m_pTarget = target.get();
    for (int i = 0; i < 2; ++i) {
      const CTimeCode tc(3, 0, 0, i, false, VrkTbx::VS_PAL);
      ASSERT_EQ(d.Decode(Bytes(media_->frames[i]), uint32_t(media_->frames[i].size()), tc), 0);
      EXPECT_EQ(target->GetFrame()->width, 720);
      EXPECT_EQ(target->GetFrame()->height, 576);
      EXPECT_EQ(target->GetFrame()->fourCC, fourcc::YUY2);
      EXPECT_EQ(target->GetFrame()->progressive, 1);
      EXPECT_EQ(target->GetInfos()->matrixCoefficients, 5);
      EXPECT_EQ(target->timeCode, tc);
      EXPECT_GE(Psnr(media_->frameRefs[i], Picture(*target)), 45.0) << "frame " << i;
    }
    // Without its own tables the frame decodes with the standard ones.
    const std::string withTables = PictureOf(*target, 720 * 576 * 2);
    // Decodes a frame without tables and then one with its own: the second picture has to be
    // identical to the earlier one, so the bare frame may leave nothing behind that alters it.
    ASSERT_EQ(d.Decode(Bytes(bare), uint32_t(bare.size()), CTimeCode()), 0);
    ASSERT_EQ(d.Decode(Bytes(media_->frames[1]), uint32_t(media_->frames[1].size()), CTimeCode()), 0);
    EXPECT_EQ(PictureOf(*target, 720 * 576 * 2), withTables) << "standard tables " << standardTables;
    // The other order: a bare frame straight after one that brought its own tables.
    ASSERT_EQ(d.Decode(Bytes(bare), uint32_t(bare.size()), CTimeCode()), 0);
    EXPECT_GE(Psnr(media_->frameRefs[0], Picture(*target)), 45.0) << "no DHT, standard tables " << standardTables;
  }
  auto target = NewTarget();
  CMJPEGFrameDecoder d(true);
  d.m_pTarget = target.get();
  // 500 bytes without a single FF hold no marker at all, which the decoder answers with -2.
  const std::string noFrame(500, '\x01');
  EXPECT_EQ(d.Decode(Bytes(noFrame), 500, CTimeCode()), -2);
}

TEST_F(MJPEGDecoderTest, SingleFieldDecoderPairsFields) {
  const size_t field = 720 * 288 * 2;
  const size_t row = 720 * 2;
  // Both timecodes name the same frame and differ only in the second-field flag, which tells the
  // decoder which half of the pair it is given.
  const CTimeCode first(4, 0, 0, 0, false, VrkTbx::VS_PAL);
  const CTimeCode second(4, 0, 0, 0, true, VrkTbx::VS_PAL);
  {
    auto target = NewTarget();
    CMJPEGSingleFieldDecoder d(true, true);
    d.m_pTarget = target.get();
    ASSERT_EQ(d.Decode(Bytes(media_->fields[0]), uint32_t(media_->fields[0].size()), first), 0);
    ASSERT_EQ(d.Decode(Bytes(media_->fields[1]), uint32_t(media_->fields[1].size()), second), 0);
    // A pair is stored as two stacked fields, not as alternating lines: the first fills the upper
    // 288 lines and the second starts at byte 414720.
    EXPECT_EQ(target->GetFrame()->fourCC, fourcc::YU2F);
    EXPECT_EQ(target->GetFrame()->height, 576);
    EXPECT_EQ(target->GetInfos()->pictureStructure, 3);
    EXPECT_GE(Psnr(media_->fieldRefs[0], Picture(*target)), 45.0);
    EXPECT_GE(Psnr(media_->fieldRefs[1], Picture(*target) + field), 45.0);
  }
  {
    // Bottom field first: the first field in time moves down a line under a black one.
    auto target = NewTarget();
    CMJPEGSingleFieldDecoder d(false, true);
    d.m_pTarget = target.get();
    ASSERT_EQ(d.Decode(Bytes(media_->fields[0]), uint32_t(media_->fields[0].size()), first), 0);
    const std::string got = PictureOf(*target, field);
    // 10 80 10 80 is two black pixels in YUY2 order, luma 16 and chroma 128, so the loop steps
    // through the line four bytes at a time.
    for (size_t i = 0; i < row; i += 4) ASSERT_EQ(got.substr(i, 4), std::string("\x10\x80\x10\x80", 4)) << i;
    // Moving down a line pushes the field's last line out. 287 lines are left to compare: the
    // reference without its last line against the picture without its first.
    EXPECT_GE(Psnr(media_->fieldRefs[0].substr(0, field - row), Bytes(got) + row), 45.0);
  }
  {
    auto target = NewTarget();
    CMJPEGSingleFieldDecoder d(true, false);
    d.m_pTarget = target.get();
    // Without pairing, a second field fills the picture from its start; the timecode's flag alone
    // makes its structure 2.
    ASSERT_EQ(d.Decode(Bytes(media_->fields[1]), uint32_t(media_->fields[1].size()), second), 0);
    EXPECT_EQ(target->GetFrame()->fourCC, fourcc::YUY2);
    EXPECT_EQ(target->GetInfos()->pictureStructure, 2);
    EXPECT_GE(Psnr(media_->fieldRefs[1], Picture(*target)), 45.0);
  }
}

TEST_F(MJPEGDecoderTest, PairedFieldsUnpackIntoTwoFieldTargets) {
  auto target = NewTarget();
  CMJPEGSingleFieldDecoder d(true, true);
  d.m_pTarget = target.get();
  const CTimeCode first(4, 0, 0, 0, false, VrkTbx::VS_PAL);
  const CTimeCode second(4, 0, 0, 0, true, VrkTbx::VS_PAL);
  ASSERT_EQ(d.Decode(Bytes(media_->fields[0]), uint32_t(media_->fields[0].size()), first), 0);
  ASSERT_EQ(d.Decode(Bytes(media_->fields[1]), uint32_t(media_->fields[1].size()), second), 0);
  auto a = NewTarget();
  auto b = NewTarget();
  ASSERT_EQ(d.UnpackFields(a.get(), b.get(), true), 0);
  // Planar fields: each one's luma plane is its field's luma.
  auto luma = [](const std::string& yuy2) {
    std::string y;
    for (size_t i = 0; i < yuy2.size(); i += 2) y += yuy2[i];
    return y;
  };
  const CVideoTarget* fields[2] = {a.get(), b.get()};
  for (int i = 0; i < 2; ++i) {
    const CYUVFrame* f = fields[i]->GetFrame();
    ASSERT_EQ(f->width, 720);
    ASSERT_EQ(f->height, 288);
    ASSERT_EQ(f->fourCC, fourcc::YYUV);
    EXPECT_GE(Psnr(luma(media_->fieldRefs[i]), f->buffer), 45.0) << "field " << i;
    // The two fields are alike, so a match with the right one is not enough: a PSNR under 40
    // against the other field shows that the two were not swapped.
    EXPECT_LT(Psnr(luma(media_->fieldRefs[1 - i]), f->buffer), 40.0) << "field " << i;
    EXPECT_EQ(fields[i]->GetInfos()->pictureStructure, i + 1);
  }
}

TEST_F(MJPEGDecoderTest, CompressedFramesPassThroughUnpackFields) {
  auto target = NewTarget();
  CMJPEGSingleFieldDecoder d(true, false);
  d.m_pTarget = target.get();
  const CTimeCode tc(5, 0, 0, 0, true, VrkTbx::VS_PAL);
  const std::string& jpeg = media_->fields[0];
  // The JPEG is stored as it is, without decoding. The structure becomes 2 because the timecode
  // carries the second-field flag.
  ASSERT_EQ(d.StoreCompressedFrame(Bytes(jpeg), uint32_t(jpeg.size()), &tc), 0);
  EXPECT_EQ(target->GetInfos()->pictureStructure, 2);
  auto a = NewTarget();
  ASSERT_EQ(d.UnpackFields(a.get(), nullptr, true), 0);
  EXPECT_EQ(a->GetFrame()->fourCC, MakeFourCC("JPEG"));
  uint32_t size = 0;
  // A passed-through picture is a four-byte size followed by the JPEG itself, so the file starts
  // at offset 4.
  std::memcpy(&size, Picture(*a), 4);
  EXPECT_EQ(size, jpeg.size());
  EXPECT_EQ(PictureOf(*a, 4 + jpeg.size()).substr(4), jpeg);
  EXPECT_EQ(a->timeCode, tc);
  // After the hand-over the decoder's target still has a picture buffer and is marked YUY2 again,
  // no longer as compressed.
  EXPECT_NE(target->GetFrame()->buffer, nullptr);
  EXPECT_EQ(target->GetFrame()->fourCC, fourcc::YUY2);
  // A compressed frame larger than the picture is refused.
  const std::string huge = jpeg + std::string(720 * 288 * 2, '\0');
  EXPECT_EQ(d.StoreCompressedFrame(Bytes(huge), uint32_t(huge.size()), &tc), -1);

  // A decoder that was never given a target has nothing to unpack.
  CMJPEGSingleFieldDecoder idle(true, false);
  EXPECT_EQ(idle.UnpackFields(a.get(), nullptr, true), -2);
}

TEST_F(MJPEGDecoderTest, MultiDecoderWeavesFourStreamsPlainOrWordSwapped) {
  // Reverses the bytes of each 32-bit word, so the opening FF D8 FF DB becomes DB FF D8 FF. The
  // length is a multiple of 256, which leaves no odd bytes at the end. The decoder gets no hint
  // about the order and has to accept both.
  std::string swapped = media_->multiPlain;
  for (size_t i = 0; i + 4 <= swapped.size(); i += 4) {
    std::swap(swapped[i], swapped[i + 3]);
    std::swap(swapped[i + 1], swapped[i + 2]);
  }
  const std::string* inputs[2] = {&media_->multiPlain, &swapped};
  for (const std::string* in : inputs) {
    auto target = NewTarget();
    CMJPEGMultiDecoder d(true, false, false);
    d.m_pTarget = target.get();
    for (bool secondField : {false, true}) {
      const CTimeCode tc(6, 0, 0, 0, secondField, VrkTbx::VS_PAL);
      ASSERT_EQ(d.Decode(Bytes(*in), uint32_t(in->size()), tc), 0);
      EXPECT_EQ(target->GetFrame()->width, 1920);
      EXPECT_EQ(target->GetFrame()->height, 540);
      EXPECT_EQ(target->GetFrame()->aspectCode, 3);
      // The same data is decoded as first and as second field; only the timecode's flag moves the
      // structure from 1 to 2.
      EXPECT_EQ(target->GetInfos()->pictureStructure, secondField ? 2 : 1);
      EXPECT_GE(Psnr(media_->multiRef, Picture(*target)), 45.0) << (in == &swapped ? "swapped" : "plain");
    }
  }
  CMJPEGMultiDecoder noTarget(true, false, false);
  EXPECT_EQ(noTarget.Decode(Bytes(media_->multiPlain), uint32_t(media_->multiPlain.size()), CTimeCode()), -1);
}

TEST_F(MJPEGDecoderTest, MultiDecodersLiveAndDieOnManyThreads) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the vector is never resized, so no lock is needed.
  // The start value -99 would show a thread that never stored a result.
  std::vector<int> results(8, -99);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      auto target = NewTarget();
      CMJPEGMultiDecoder d(true, false, true);
      d.m_pTarget = target.get();
      results[t] = d.Decode(Bytes(media_->multiPlain), uint32_t(media_->multiPlain.size()), CTimeCode());
    });
  }
  for (auto& th : threads) th.join();
  for (int r : results) EXPECT_EQ(r, 0);
}

TEST(MJPEGHelpersTest, CropAndMarkerSearch) {
  struct Crop {
    int w, h, rate;
    bool interlaced;
    int vertical, horizontal;
  };
  // Each row ends with the expected vertical and horizontal crop, signs included. The vertical
  // amounts bring coded heights to picture heights: 296 - 8 = 288, 544 - 4 = 540, 592 - 16 = 576
  // and 1088 - 8 = 1080.
  const Crop crops[] = {
      {720, 296, 3, false, 8, 0},     {1920, 544, 3, false, -4, 0}, {720, 320, 3, false, 0, 0},
      {1472, 544, 6, false, -4, 32},  {352, 296, 4, false, 0, 0},   {368, 248, 7, false, 8, 16},
      {720, 592, 3, true, -16, 0},    {1920, 1088, 3, true, -8, 0},  {720, 612, 6, true, 0, 0},
  };
  for (const Crop& c : crops) {
    EXPECT_EQ(ComputeMjpegCrop(c.w, c.h, c.rate, c.interlaced), std::make_pair(c.vertical, c.horizontal))
        << c.w << "x" << c.h << " rate " << c.rate;
  }

  // FF C0 inside an APP segment is skipped; the real marker follows it.
  const uint8_t data[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x06, 0xFF, 0xC0, 0x00, 0x00, 0xFF, 0xC0,
                          0x00, 0x11, 0x08, 0x01, 0x20, 0x02, 0xD0, 0x03, 0x01, 0x22, 0x00};
  const uint8_t* p = data;
  uint32_t left = sizeof data;
  // The search moves p to the marker it finds. Here the APP segment at 2 has length 6, so the next
  // marker is at 2 + 2 + 6 = 10; the FF C0 at 6 lies inside it.
  ASSERT_TRUE(FindJpegMarker(p, left));
  EXPECT_EQ(p - data, 10);
  // Counted from the marker, height is at 5 and width at 7, both big-endian: 0x120 is 288 and
  // 0x2D0 is 720.
  EXPECT_EQ((p[5] << 8) | p[6], 0x120);
  EXPECT_EQ((p[7] << 8) | p[8], 0x2D0);
  // A segment running past the end, and too few bytes, find nothing.
  const uint8_t longSegment[] = {0xFF, 0xE0, 0x40, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
  // The length 0x4000 claims 16384 bytes in an array of 12.
  p = longSegment;
  left = sizeof longSegment;
  EXPECT_FALSE(FindJpegMarker(p, left));
  // p stands on the real frame marker here, but nine bytes are too few for the search to accept
  // it.
  p = data + 10;
  left = 9;
  EXPECT_FALSE(FindJpegMarker(p, left));
  EXPECT_EQ(MjpegStandardTables().size(), 454u);
}

}  // namespace

namespace {

// A frame header naming a picture far beyond video sizes is refused before
// any size is computed from it (63119 x 61791 overflowed the picture size).
TEST(MJPEGDecoderLimits, OversizedFrameHeadersAreRefused) {
  // 63119 x 61791, then 16 x 33 (odd width: packed 4:2:2 has none; its
  // rows outgrew the picture buffer).
  for (const bool odd : {false, true}) {
  std::vector<uint8_t> frame(4096, 0);
  uint8_t sof[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0xF1, 0x5F, 0xF6, 0x8F, 0x03};
  // Bytes 7 and 8 are the height and 9 and 10 the width, so this names a picture 16 lines high and
  // 33 pixels wide.
  if (odd) sof[7] = 0x00, sof[8] = 0x10, sof[9] = 0x00, sof[10] = 0x21;
  std::copy(std::begin(sof), std::end(sof), frame.begin());
  for (int kind = 0; kind < 3; ++kind) {
    std::unique_ptr<CMJPEGDecoder> d;
    if (kind == 0) d = std::make_unique<CMJPEGFrameDecoder>(true);
    if (kind == 1) d = std::make_unique<CMJPEGSingleFieldDecoder>(true, true);
    if (kind == 2) {
      // Four streams of a quarter each, every one with the same header.
      for (size_t q = 0; q < 4; ++q) std::copy(std::begin(sof), std::end(sof), frame.begin() + q * 1024);
      d = std::make_unique<CMJPEGMultiDecoder>(true, false, false);
    }
    // A new target for each decoder, so the null buffer checked below shows that this very call
    // allocated no picture.
    CVideoTarget target(new CVideoFrameInfos());
    d->m_pTarget = &target;
    EXPECT_EQ(d->Decode(frame.data(), static_cast<uint32_t>(frame.size()), CTimeCode()), -2) << kind << odd;
    EXPECT_EQ(target.GetFrame()->buffer, nullptr) << kind << odd;
  }
  }
}

}  // namespace

}  // namespace mjpeg_decoder_test
