/*
 * Runs the video and audio encoders from settings to finished stream and checks the result with
 * libavcodec's decoders. An encoder is created from settings, started on a Recording, fed with put
 * calls, ended with done and then freed. Recording keeps the bytes and the side-channel
 * announcements together with their positions, and Units uses both to cut the stream into pictures
 * or audio frames. The input comes from formulas, so a test can rebuild what went in and measure
 * the decoded error. Other tests cover refused settings, calls out of order, a full stream,
 * aborting and restarting.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/codec/FourCC.h"
#include "platform/codec/kit/KitEncoders.h"

namespace kit = qvn::platform::codec::kit;
using qvn::platform::codec::MakeFourCC;

namespace {

// A byte stream that keeps every byte and every side-channel call; it takes
// at most `room` bytes in all.
struct Recording {
  kit::ByteStream stream{};
  std::vector<uint8_t> bytes;
  struct Aux {
    uint32_t code;
    std::vector<uint32_t> data;
    size_t at;  // bytes in the stream when it came
  };
  std::vector<Aux> aux;
  // Without a change the stream takes everything. A test lowers it to make pushes come up short.
  size_t room = SIZE_MAX;

  Recording() {
    // The callbacks reach the object through this pointer, so a Recording must not be moved or
    // copied while an encoder writes to it.
    stream.impl = this;
    stream.push = [](kit::ByteStream* s, const uint8_t* p, uint32_t n) -> uint32_t {
      auto* r = static_cast<Recording*>(s->impl);
      // The stored size never passes room, so the subtraction cannot wrap. With room = 100, 90
      // bytes held and 30 offered, 10 are kept and 10 is returned, and the encoder can tell from
      // that short count that the stream is full.
      const auto take = static_cast<uint32_t>(std::min<size_t>(n, r->room - r->bytes.size()));
      r->bytes.insert(r->bytes.end(), p, p + take);
      return take;
    };
    stream.control = [](kit::ByteStream* s, uint32_t, uint32_t code, void* data, uint32_t size) -> uint32_t {
      auto* r = static_cast<Recording*>(s->impl);
      const auto* words = static_cast<const uint32_t*>(data);
      // size is in bytes, hence the division by 4 to get words. A call with no data gives an empty
      // list.
      r->aux.push_back({code, std::vector<uint32_t>(words, words + size / 4), r->bytes.size()});
      return 0;
    };
  }

  // The units in order: bytes of each announced unit, checked against where
  // the announcement came.
  std::vector<std::vector<uint8_t>> Units(uint32_t endCode) const {
    // Units lie back to back, each ending where its announcement came. Sizes of 500 and 300 must
    // therefore be announced at positions 500 and 800. Other codes are passed over, so the same
    // walk serves pictures and audio frames.
    std::vector<std::vector<uint8_t>> units;
    size_t begin = 0;
    for (const Aux& a : aux) {
      if (a.code != endCode) continue;
      EXPECT_EQ(a.data.size(), 1u);
      EXPECT_EQ(a.at, begin + a.data[0]) << "a unit's size must match the bytes written for it";
      units.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(begin), bytes.begin() + static_cast<ptrdiff_t>(a.at));
      begin = a.at;
    }
    // Anything after the last announcement would be lost from the returned units, so it is
    // reported here.
    EXPECT_EQ(begin, bytes.size()) << "bytes written that no unit announced";
    return units;
  }
};

// The printer callback has no context argument, so its messages go to a global. A test that
// inspects them clears the list first.
std::vector<std::string> g_errors;
void ErrorPrinter(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 1023 characters and a terminating zero.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_errors.emplace_back(text);
}
void* Resources(const char* name) {
  // The encoders look up services by name. The error printer is the one on offer, handed over as a
  // plain pointer, and other names get null.
  return std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(&ErrorPrinter) : nullptr;
}

// 'YUY2' picture k: a luma ramp moving right by 4 pixels a picture.
std::vector<uint8_t> Picture(uint32_t w, uint32_t h, uint32_t k) {
  std::vector<uint8_t> p(size_t{w} * h * 2);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = &p[(size_t{y} * w + x) * 2];
      // Luma stays within 16 to 215. The result depends on w, h and k alone, so DecodeUnits can
      // build the same picture again for its comparison.
      px[0] = static_cast<uint8_t>(16 + ((x + 4 * k) * 3 + y) % 200);
      px[1] = static_cast<uint8_t>((x & 1) ? 128 + (y * 60 / h) : 128 - (x * 60 / w));
    }
  return p;
}

struct DecodedPicture {
  // Taken from the packet's pts, which links a frame in display order to its unit in coding order.
  int64_t unit;  // index of the unit that carried it
  int type;
  bool interlaced;
  AVPixelFormat format;
  // Mean absolute luma difference per pixel, on the 8-bit scale even for 10-bit pictures.
  double lumaError;
};

// Decodes the units with libavcodec, one packet each (pts = unit index).
std::vector<DecodedPicture> DecodeUnits(AVCodecID id, const std::vector<std::vector<uint8_t>>& units, uint32_t w,
                                        uint32_t h) {
  std::vector<DecodedPicture> out;
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  // A single thread avoids the extra output delay that frame threading brings.
  c->thread_count = 1;
  EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto receive = [&] {
    while (avcodec_receive_frame(c, frame) == 0) {
      // Frames come out in display order, so the count so far is the number of the source picture.
      // A lost picture would pair all later ones with the wrong source and push their error up.
      const auto source = Picture(w, h, static_cast<uint32_t>(out.size()));
      double error = 0;
      const bool deep = frame->format == AV_PIX_FMT_YUV422P10LE || frame->format == AV_PIX_FMT_YUV420P10LE;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          const uint8_t* line = frame->data[0] + y * frame->linesize[0];
          // 10-bit samples fill 16 bits each, and dividing by 4 brings them to the 8-bit scale:
          // 940 becomes 235. Rows are found through linesize, which may be larger than the
          // picture's width.
          const double luma = deep ? reinterpret_cast<const uint16_t*>(line)[x] / 4.0 : line[x];
          error += std::abs(luma - source[(size_t{y} * w + x) * 2]);
        }
      out.push_back({frame->pts, frame->pict_type, frame->interlaced_frame != 0,
                     static_cast<AVPixelFormat>(frame->format), error / (static_cast<double>(w) * h)});
      av_frame_unref(frame);
    }
  };
  for (size_t i = 0; i < units.size(); ++i) {
    av_new_packet(packet, static_cast<int>(units[i].size()));
    std::memcpy(packet->data, units[i].data(), units[i].size());
    // The decoder carries pts through its reordering, so the unit's index comes back with the
    // frame.
    packet->pts = static_cast<int64_t>(i);
    EXPECT_EQ(avcodec_send_packet(c, packet), 0);
    // The decoder keeps its own reference to the data, so the packet can be emptied and used again
    // for the next unit.
    av_packet_unref(packet);
    receive();
  }
  // A null packet tells the decoder that the stream has ended, and the second receive collects the
  // frames it still held.
  avcodec_send_packet(c, nullptr);
  receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  return out;
}

struct VideoCase {
  const char* name;
  int32_t codec;
  int32_t preset;
  uint32_t width, height;  // smaller than the preset's, for speed
  uint32_t fourCC;
  // The MPEG frame rate code expected in the sequence announcement: 3 for 25 frames/s, 4 for
  // 29.97.
  uint32_t rateCode;
  AVPixelFormat decodedFormat;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

class KitVideoEncoder : public ::testing::TestWithParam<VideoCase> {};

std::vector<uint8_t> AsI420(const std::vector<uint8_t>& yuy2, uint32_t w, uint32_t h) {
  // A full luma plane plus two chroma planes of a quarter each. Width and height must be even.
  std::vector<uint8_t> p(size_t{w} * h * 3 / 2);
  for (size_t i = 0; i < size_t{w} * h; ++i) p[i] = yuy2[2 * i];
  for (uint32_t y = 0; y < h / 2; ++y)
    for (uint32_t x = 0; x < w / 2; ++x) {
      // Chroma comes from the even lines without averaging. Four YUY2 bytes cover two pixels, with
      // Cb at offset 1 and Cr at offset 3. At 320x240 luma takes 76800 bytes, Cb starts at 76800
      // and Cr at 96000.
      p[size_t{w} * h + y * (w / 2) + x] = yuy2[(size_t{2 * y} * w + 2 * x) * 2 + 1];
      p[size_t{w} * h * 5 / 4 + y * (w / 2) + x] = yuy2[(size_t{2 * y} * w + 2 * x) * 2 + 3];
    }
  return p;
}

// Every picture comes out once as one announced unit, with its type and
// temporal reference, and decodes to the picture that went in.
TEST_P(KitVideoEncoder, AnnouncesEveryPictureWithTypeAndOrderAndDecodes) {
  const VideoCase& vc = GetParam();
  kit::VideoEncoderSettings s{};
  ASSERT_EQ(kit::VideoEncoderDefaults(&s, vc.codec, vc.preset), kit::kKitOk);
  // The preset's size is replaced before the encoder is created, while its GOP, profile and rate
  // stay as they are.
  s.width = vc.width;
  s.height = vc.height;
  kit::VideoEncoder* e = kit::VideoEncoderCreate(&Resources, &s);
  ASSERT_NE(e, nullptr);
  Recording out;
  ASSERT_EQ(kit::VideoEncoderStart(e, &out.stream), kit::kKitOk);
  constexpr uint32_t kPictures = 30;
  for (uint32_t k = 0; k < kPictures; ++k) {
    auto yuy2 = Picture(s.width, s.height, k);
    if (vc.fourCC == MakeFourCC("I420")) {
      const auto p = AsI420(yuy2, s.width, s.height);
      // For planar input the stride is that of the luma plane, one byte per pixel, against two for
      // YUY2.
      ASSERT_EQ(kit::VideoEncoderPut(e, p.data(), s.width, vc.fourCC), kit::kKitOk);
    } else {
      ASSERT_EQ(kit::VideoEncoderPut(e, yuy2.data(), s.width * 2, vc.fourCC), kit::kKitOk);
    }
  }
  ASSERT_EQ(kit::VideoEncoderDone(e, 0), kit::kKitOk);
  kit::VideoEncoderFree(e);

  // The sequence code first, the sequence end last, a picture code before
  // each picture's bytes.
  ASSERT_GE(out.aux.size(), 3u);
  EXPECT_EQ(out.aux.front().code, kit::unit_aux::kSequence);
  EXPECT_EQ(out.aux.front().data.at(1), vc.rateCode);
  EXPECT_EQ(out.aux.back().code, kit::unit_aux::kSequenceEnd);
  std::vector<std::pair<uint32_t, uint32_t>> announced;  // type, temporal reference
  // Between the first and last entries the codes come in pairs, a picture code and its end. 30
  // pictures make 62 entries, so i runs over the odd numbers from 1 to 59 and leaves the sequence
  // end out.
  for (size_t i = 1; i + 1 < out.aux.size(); i += 2) {
    ASSERT_EQ(out.aux[i].code, kit::unit_aux::kPicture);
    ASSERT_EQ(out.aux[i + 1].code, kit::unit_aux::kPictureEnd);
    // The picture code must come at the exact byte where its unit starts, so position plus size
    // gives the position of the end code.
    EXPECT_EQ(out.aux[i].at + out.aux[i + 1].data[0], out.aux[i + 1].at);
    announced.emplace_back(out.aux[i].data.at(0), out.aux[i].data.at(1));
  }
  const auto units = out.Units(kit::unit_aux::kPictureEnd);
  ASSERT_EQ(units.size(), kPictures);
  EXPECT_EQ(announced.front().first, 1u) << "the first picture is an I picture";

  const auto decoded = DecodeUnits(vc.codec == kit::kKitAvc ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG2VIDEO, units,
                                   s.width, s.height);
  ASSERT_EQ(decoded.size(), kPictures);
  int64_t gopStart = 0;
  bool sawB = false;
  for (size_t n = 0; n < decoded.size(); ++n) {
    const DecodedPicture& d = decoded[n];
    // A frame without a pts would carry a negative value, which must not be used as an index.
    ASSERT_GE(d.unit, 0);
    // n counts in display order while announced is in coding order, so the lookup goes through the
    // unit that carried the frame.
    const auto [type, reference] = announced[static_cast<size_t>(d.unit)];
    EXPECT_EQ(static_cast<int>(type), d.type) << "picture " << n;
    sawB |= type == 3;
    if (type == 1) gopStart = static_cast<int64_t>(n);
    // Display order within a GOP is the order of temporal references.
    EXPECT_EQ(reference, static_cast<uint32_t>(static_cast<int64_t>(n) - gopStart)) << "picture " << n;
    EXPECT_LT(d.lumaError, 6.0) << "picture " << n;
    EXPECT_EQ(d.format, vc.decodedFormat);
    EXPECT_EQ(d.interlaced, s.interlaced != 0);
  }
  // Works both ways: a preset with B pictures must produce at least one, and a preset without them
  // none.
  EXPECT_EQ(sawB, s.bFrames > 0);
}

// The decoded format follows the preset's chroma, not the input's: Mpeg2LongGop422 is fed I420 and
// still decodes to 4:2:2. The lambda turns the case names into test names, which GoogleTest
// requires to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Presets, KitVideoEncoder,
    ::testing::Values(
        VideoCase{"AvcBaseline", kit::kKitAvc, 0, 320, 240, MakeFourCC("YUY2"), 3, AV_PIX_FMT_YUV420P},
        VideoCase{"AvcHighInterlacedI420", kit::kKitAvc, 2, 320, 240, MakeFourCC("I420"), 3, AV_PIX_FMT_YUV420P},
        VideoCase{"Avc2997", kit::kKitAvc, 4, 320, 240, MakeFourCC("YUY2"), 4, AV_PIX_FMT_YUV420P},
        VideoCase{"Mpeg2Main", kit::kKitMpeg2Video, 0, 352, 288, MakeFourCC("YUY2"), 3, AV_PIX_FMT_YUV420P},
        VideoCase{"Mpeg2IntraI422", kit::kKitMpeg2Video, 3, 352, 288, MakeFourCC("YUY2"), 3, AV_PIX_FMT_YUV422P},
        VideoCase{"Mpeg2LongGop422", kit::kKitMpeg2Video, 4, 352, 288, MakeFourCC("I420"), 3,
                  AV_PIX_FMT_YUV422P}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether an Annex B unit holds a NAL unit of that type.
bool HasNal(const std::vector<uint8_t>& unit, int type) {
  // A start code is followed by the NAL header, whose low five bits are the type. The bound keeps
  // that header byte inside the unit, and a unit under 4 bytes gives false.
  for (size_t i = 0; i + 3 < unit.size(); ++i)
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == type) return true;
  return false;
}

// AVC-Intra: 10-bit intra pictures of the class's profile, each the same size;
// the XAVC Intra form has no filler between the parameter sets and the slices.
TEST(KitVideoEncoderAvcIntra, ClassesCodeTenBitIntraPictures) {
  if (!kit::AvcTenBitAvailable(true) || !kit::AvcTenBitAvailable(false))
    GTEST_SKIP() << "the installed libx264 codes no 10-bit pictures, which the AVC-Intra classes need";
  // Class 100 is coded as 4:2:2 at full width, class 50 as 4:2:0 at 1440 samples a line. The third
  // row repeats class 100 in the XAVC form.
  const struct {
    uint32_t avcClass, width, chroma422, sony;
    AVPixelFormat format;
    int profile;
  } cases[] = {
      {100, 1920, 1, 0, AV_PIX_FMT_YUV422P10LE, FF_PROFILE_H264_HIGH_422_INTRA},
      {50, 1440, 0, 0, AV_PIX_FMT_YUV420P10LE, FF_PROFILE_H264_HIGH_10_INTRA},
      {100, 1920, 1, 1, AV_PIX_FMT_YUV422P10LE, FF_PROFILE_H264_HIGH_422_INTRA},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.avcClass) + (k.sony ? " XAVC" : ""));
    kit::VideoEncoderSettings s{};
    s.codec = kit::kKitAvc;
    s.width = k.width;
    s.height = 1080;
    s.rateNum = 25;
    s.rateDen = 1;
    s.bitRate = 100000;
    s.gopLength = 1;
    s.chroma422 = k.chroma422;
    s.interlaced = 1;
    s.avcIntraClass = k.avcClass;
    s.avcIntraSony = k.sony;
    kit::VideoEncoder* e = kit::VideoEncoderCreate(&Resources, &s);
    ASSERT_NE(e, nullptr);
    Recording out;
    ASSERT_EQ(kit::VideoEncoderStart(e, &out.stream), kit::kKitOk);
    constexpr uint32_t kPictures = 3;
    for (uint32_t n = 0; n < kPictures; ++n) {
      const auto yuy2 = Picture(s.width, s.height, n);
      ASSERT_EQ(kit::VideoEncoderPut(e, yuy2.data(), s.width * 2, MakeFourCC("YUY2")), kit::kKitOk);
    }
    ASSERT_EQ(kit::VideoEncoderDone(e, 0), kit::kKitOk);
    kit::VideoEncoderFree(e);
    const auto units = out.Units(kit::unit_aux::kPictureEnd);
    ASSERT_EQ(units.size(), kPictures);
    // Every unit is compared with the first, which shows a constant size without fixing the number
    // of bytes here.
    for (const auto& u : units) EXPECT_EQ(u.size(), units.front().size());
    // Type 12 is filler data. It must be present in the plain form and absent from the XAVC form.
    EXPECT_EQ(HasNal(units.front(), 12), k.sony == 0);
    const auto decoded = DecodeUnits(AV_CODEC_ID_H264, units, s.width, s.height);
    ASSERT_EQ(decoded.size(), kPictures);
    for (const DecodedPicture& d : decoded) {
      EXPECT_EQ(d.type, AV_PICTURE_TYPE_I);
      EXPECT_EQ(d.format, k.format);
      EXPECT_TRUE(d.interlaced);
      EXPECT_LT(d.lumaError, 6.0);
    }
    // The profile of the sequence parameters.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // DecodeUnits has freed its own context, so a second decoder is opened here. The first unit is
    // enough, as decoding its sequence parameters fills in c->profile.
    ASSERT_EQ(avcodec_open2(c, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, static_cast<int>(units[0].size()));
    std::memcpy(packet->data, units[0].data(), units[0].size());
    EXPECT_EQ(avcodec_send_packet(c, packet), 0);
    EXPECT_EQ(c->profile, k.profile);
    av_packet_free(&packet);
    avcodec_free_context(&c);
  }
}

// With the timecode on, the decoder reads each picture's timecode from its
// picture timing: drop-frame numbering at 29.97 and 59.94, the wrap at midnight.
TEST(KitVideoEncoderTimecode, PicturesCarryTheirTimecodes) {
  // At 29.97 drop-frame, frame 1800 is labelled 00:01:00;02, because labels 00 and 01 are skipped
  // at each minute not divisible by ten. Without drop-frame the same frame is 00:01:00:00. Ten
  // minutes hold 18000 - 9 * 2 = 17982 frames, so a start of 17981 is the last label before
  // 00:10:00;00.
  const struct {
    int32_t rateNum, rateDen;
    uint32_t interlaced, drop, start;  // start: frames since midnight
    std::vector<std::string> want;
  } cases[] = {
      {25, 1, 1, 0, 10 * 3600 * 25, {"10:00:00:00", "10:00:00:01", "10:00:00:02"}},
      {25, 1, 0, 0, 24 * 3600 * 25 - 2, {"23:59:59:23", "23:59:59:24", "00:00:00:00"}},
      {30000, 1001, 1, 1, 59 * 30 + 28, {"00:00:59;28", "00:00:59;29", "00:01:00;02"}},
      {30000, 1001, 1, 0, 59 * 30 + 28, {"00:00:59:28", "00:00:59:29", "00:01:00:00"}},
      // The tenth minute keeps its labels.
      {30000, 1001, 0, 1, 17982 - 1, {"00:09:59;29", "00:10:00;00", "00:10:00;01"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.want.front());
    kit::VideoEncoderSettings s{};
    s.codec = kit::kKitAvc;
    s.width = 320;
    s.height = 240;
    s.rateNum = k.rateNum;
    s.rateDen = k.rateDen;
    s.bitRate = 1000;
    s.gopLength = 2;
    s.bFrames = 0;
    s.interlaced = k.interlaced;
    s.timecodeEmbed = 1;
    s.timecodeStart = k.start;
    s.timecodeDrop = k.drop;
    kit::VideoEncoder* e = kit::VideoEncoderCreate(&Resources, &s);
    ASSERT_NE(e, nullptr);
    Recording out;
    ASSERT_EQ(kit::VideoEncoderStart(e, &out.stream), kit::kKitOk);
    // The number of expected labels also sets how many pictures are encoded.
    for (uint32_t n = 0; n < k.want.size(); ++n) {
      const auto yuy2 = Picture(s.width, s.height, n);
      ASSERT_EQ(kit::VideoEncoderPut(e, yuy2.data(), s.width * 2, MakeFourCC("YUY2")), kit::kKitOk);
    }
    ASSERT_EQ(kit::VideoEncoderDone(e, 0), kit::kKitOk);
    kit::VideoEncoderFree(e);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    ASSERT_EQ(avcodec_open2(c, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::string> got;
    auto receive = [&] {
      while (avcodec_receive_frame(c, frame) == 0) {
        const AVDictionaryEntry* tc = av_dict_get(frame->metadata, "timecode", nullptr, 0);
        // A frame without a timecode adds "none", so it appears in the comparison as a wrong entry
        // and not as a shorter list.
        got.emplace_back(tc ? tc->value : "none");
      }
    };
    for (const auto& u : out.Units(kit::unit_aux::kPictureEnd)) {
      av_new_packet(packet, static_cast<int>(u.size()));
      std::memcpy(packet->data, u.data(), u.size());
      EXPECT_EQ(avcodec_send_packet(c, packet), 0);
      av_packet_unref(packet);
      receive();
    }
    avcodec_send_packet(c, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    EXPECT_EQ(got, k.want);
  }
}

TEST(KitVideoEncoderRules, RefusesWhatItCannotEncodeAndSaysWhy) {
  kit::VideoEncoderSettings base{};
  ASSERT_EQ(kit::VideoEncoderDefaults(&base, kit::kKitMpeg2Video, 0), kit::kKitOk);
  // Valid presets run from 0 to the count less one, so the count itself is the first index to be
  // refused.
  EXPECT_EQ(kit::VideoEncoderDefaults(&base, kit::kKitMpeg2Video, kit::VideoPresetCount(kit::kKitMpeg2Video)),
            kit::kKitBadSettings);
  EXPECT_EQ(kit::VideoEncoderDefaults(&base, 7, 0), kit::kKitBadSettings);
  struct Case {
    const char* why;
    void (*change)(kit::VideoEncoderSettings&);
  };
  // All rows start from the MPEG-2 preset, and the AVC rows switch the codec as part of their
  // change. 25/2 frames/s has no MPEG frame rate code.
  const Case cases[] = {
      {"odd width", [](kit::VideoEncoderSettings& s) { s.width = 719; }},
      {"MPEG-2 12.5 frames/s", [](kit::VideoEncoderSettings& s) { s.rateNum = 25, s.rateDen = 2; }},
      {"cap below the rate", [](kit::VideoEncoderSettings& s) { s.maxBitRate = s.bitRate - 1; }},
      {"B pictures in intra", [](kit::VideoEncoderSettings& s) { s.gopLength = 1, s.bFrames = 2; }},
      {"4:2:2 AVC at High",
       [](kit::VideoEncoderSettings& s) { s.codec = kit::kKitAvc, s.chroma422 = 1, s.profile = kit::avc_profile::kHigh; }},
      {"AVC-Intra 50 at 4:2:2",
       [](kit::VideoEncoderSettings& s) {
         // The GOP and B picture settings are made valid for intra coding here, which leaves the
         // 4:2:2 chroma as the reason for refusal.
         s.codec = kit::kKitAvc, s.chroma422 = 1, s.gopLength = 1, s.bFrames = 0, s.avcIntraClass = 50;
       }},
      {"AVC-Intra with a GOP",
       [](kit::VideoEncoderSettings& s) { s.codec = kit::kKitAvc, s.chroma422 = 1, s.avcIntraClass = 100; }},
      {"MPEG-2 above 1920", [](kit::VideoEncoderSettings& s) { s.width = 2048; }},
  };
  for (const Case& c : cases) {
    kit::VideoEncoderSettings s = base;
    c.change(s);
    g_errors.clear();
    // The check and the creation must agree on the same settings. The check runs first, so
    // g_errors[0] is its message.
    EXPECT_EQ(kit::VideoEncoderCheck(&Resources, &s), kit::kKitBadSettings) << c.why;
    EXPECT_EQ(kit::VideoEncoderCreate(&Resources, &s), nullptr) << c.why;
    ASSERT_FALSE(g_errors.empty()) << c.why;
    EXPECT_NE(g_errors[0].find("refused"), std::string::npos) << g_errors[0];
  }
}

TEST(KitVideoEncoderRules, ReportsCallsOutOfOrderBadPicturesAndAFullStream) {
  kit::VideoEncoderSettings s{};
  ASSERT_EQ(kit::VideoEncoderDefaults(&s, kit::kKitMpeg2Video, 0), kit::kKitOk);
  s.width = 176, s.height = 144;
  kit::VideoEncoder* e = kit::VideoEncoderCreate(&Resources, &s);
  ASSERT_NE(e, nullptr);
  const auto p = Picture(s.width, s.height, 0);
  // Before the start there is no stream to write to, so a valid picture and a flush both get the
  // same error.
  EXPECT_EQ(kit::VideoEncoderPut(e, p.data(), s.width * 2, MakeFourCC("YUY2")), kit::kKitNotStarted);
  EXPECT_EQ(kit::VideoEncoderFlush(e), kit::kKitNotStarted);
  Recording out;
  out.room = 100;  // less than an I picture
  ASSERT_EQ(kit::VideoEncoderStart(e, &out.stream), kit::kKitOk);
  // Three refusals on a running encoder: a pixel format it does not take, a stride of half the
  // bytes a YUY2 line needs, and a null picture. The loop below goes on with valid pictures, so
  // none of them ends the sequence.
  EXPECT_EQ(kit::VideoEncoderPut(e, p.data(), s.width * 2, MakeFourCC("UYVY")), kit::kKitBadInput);
  EXPECT_EQ(kit::VideoEncoderPut(e, p.data(), s.width, MakeFourCC("YUY2")), kit::kKitBadInput);
  EXPECT_EQ(kit::VideoEncoderPut(e, nullptr, s.width * 2, MakeFourCC("YUY2")), kit::kKitBadInput);
  int32_t r = kit::kKitOk;
  // The encoder may hold pictures before it writes any bytes, so the full stream can show up some
  // puts later. If ten puts pass without it, the flush forces the output.
  for (int k = 0; k < 10 && r == kit::kKitOk; ++k) r = kit::VideoEncoderPut(e, p.data(), s.width * 2, MakeFourCC("YUY2"));
  if (r == kit::kKitOk) r = kit::VideoEncoderFlush(e);
  EXPECT_EQ(r, kit::kKitStreamFull);
  // A full stream gets no announcement for the cut unit.
  for (const auto& a : out.aux) EXPECT_NE(a.code, kit::unit_aux::kPictureEnd);
  kit::VideoEncoderDone(e, 1);
  kit::VideoEncoderFree(e);
}

// Abort drops the pictures the encoder still holds; a normal end writes
// them. Either way the sequence end comes last, and a restarted encoder
// begins a new sequence.
TEST(KitVideoEncoderRules, AbortDropsHeldPicturesAndRestartBeginsANewSequence) {
  kit::VideoEncoderSettings s{};
  ASSERT_EQ(kit::VideoEncoderDefaults(&s, kit::kKitAvc, 2), kit::kKitOk);
  s.width = 160, s.height = 128;
  kit::VideoEncoder* e = kit::VideoEncoderCreate(&Resources, &s);
  ASSERT_NE(e, nullptr);
  // The aborted run comes first, so the normal run also proves that an encoder can be started
  // again after an abort.
  for (int32_t abort : {1, 0}) {
    // A fresh recording for each run. A picture left over from the aborted run would raise the
    // second count above 8.
    Recording out;
    ASSERT_EQ(kit::VideoEncoderStart(e, &out.stream), kit::kKitOk);
    for (uint32_t k = 0; k < 8; ++k) {
      const auto p = Picture(s.width, s.height, k);
      ASSERT_EQ(kit::VideoEncoderPut(e, p.data(), s.width * 2, MakeFourCC("YUY2")), kit::kKitOk);
    }
    EXPECT_EQ(kit::VideoEncoderDone(e, abort), kit::kKitOk);
    const auto units = out.Units(kit::unit_aux::kPictureEnd);
    if (abort) {
      // Fewer than 8 units means that at least one picture was still inside the encoder when the
      // abort came.
      EXPECT_LT(units.size(), 8u);
    } else {
      EXPECT_EQ(units.size(), 8u);
    }
    ASSERT_FALSE(out.aux.empty());
    EXPECT_EQ(out.aux.back().code, kit::unit_aux::kSequenceEnd);
    // An abort may come before any picture was written, and in that case nothing is expected of
    // the first announcement.
    if (!units.empty()) {
      EXPECT_EQ(out.aux.front().code, kit::unit_aux::kSequence);
    }
  }
  kit::VideoEncoderFree(e);
}

TEST(KitFrameRateCode, MapsTheMpegRates) {
  // The code depends on the ratio, so 60/2 counts as 30 and gives 5. A rate outside the table, a
  // zero rate and a zero denominator all give 0.
  const std::map<std::pair<int, int>, uint32_t> rates = {{{24000, 1001}, 1}, {{24, 1}, 2},      {{25, 1}, 3},
                                                         {{30000, 1001}, 4}, {{60, 2}, 5},      {{50, 1}, 6},
                                                         {{60000, 1001}, 7}, {{60, 1}, 8},      {{15, 1}, 0},
                                                         {{0, 1}, 0},        {{25, 0}, 0}};
  for (const auto& [rate, code] : rates)
    EXPECT_EQ(kit::FrameRateCode(rate.first, rate.second), code) << rate.first << "/" << rate.second;
}

// ---- audio ----

// Interleaved little-endian PCM of a 1 kHz tone at half scale, samples
// [first, first + count) of every channel.
std::vector<uint8_t> Tone(uint32_t channels, uint32_t bits, uint32_t first, uint32_t count) {
  const uint32_t width = bits / 8;
  std::vector<uint8_t> pcm(size_t{count} * channels * width);
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t c = 0; c < channels; ++c) {
      // The level rises with the channel number: in stereo the left channel peaks at 0.25 and the
      // right at 0.5. Counting from first keeps the phase continuous over successive puts, with 48
      // samples to a period at 48 kHz.
      const double v = 0.5 * std::sin(2 * M_PI * 1000.0 * (first + i) / 48000.0) * (c + 1) / channels;
      const auto code = static_cast<int32_t>(std::lround(v * (bits == 24 ? 8388607 : 32767)));
      uint8_t* p = &pcm[(size_t{i} * channels + c) * width];
      // Shifting the unsigned value writes the lowest byte first and works for negative samples
      // too: -2 in 16 bits becomes FE FF.
      for (uint32_t b = 0; b < width; ++b) p[b] = static_cast<uint8_t>(static_cast<uint32_t>(code) >> (8 * b));
    }
  return pcm;
}

// Each compressed unit is one whole frame of the codec; their samples carry
// the tone.
TEST(KitAudioEncoder, CompressedUnitsAreWholeFramesThatDecodeToTheTone) {
  struct Case {
    int32_t codec;
    AVCodecID decoder;
    // The fixed frame length of the codec: 1152 samples for Layer II, 1024 for AAC.
    int samplesPerUnit;
  };
  for (const Case& c : {Case{kit::kKitMpegLayer2, AV_CODEC_ID_MP2, 1152}, Case{kit::kKitAac, AV_CODEC_ID_AAC, 1024}}) {
    SCOPED_TRACE(c.codec);
    kit::AudioEncoderSettings s{};
    ASSERT_EQ(kit::AudioEncoderDefaults(&s, c.codec, 0), kit::kKitOk);
    kit::AudioEncoder* e = kit::AudioEncoderCreate(&Resources, &s);
    ASSERT_NE(e, nullptr);
    Recording out;
    ASSERT_EQ(kit::AudioEncoderStart(e, &out.stream), kit::kKitOk);
    // 1920 is not a multiple of either frame length, so the encoder has to carry samples over from
    // one put to the next.
    constexpr uint32_t kPut = 1920, kPuts = 25;  // one second in 25 frames' worth
    for (uint32_t k = 0; k < kPuts; ++k) {
      const auto pcm = Tone(s.channels, s.bitsPerSample, k * kPut, kPut);
      ASSERT_EQ(kit::AudioEncoderPut(e, pcm.data(), static_cast<uint32_t>(pcm.size())), kit::kKitOk);
    }
    ASSERT_EQ(kit::AudioEncoderDone(e, 0), kit::kKitOk);
    kit::AudioEncoderFree(e);
    const auto units = out.Units(kit::unit_aux::kAudioUnitEnd);
    // Rounded up, since the last partial frame must be written too: 48000 samples need 42 Layer II
    // units or 47 AAC units. More are accepted, as a codec may add units for its own delay.
    ASSERT_GE(units.size(), size_t{(kPut * kPuts + c.samplesPerUnit - 1) / c.samplesPerUnit});

    const AVCodec* codec = avcodec_find_decoder(c.decoder);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double energy = 0;
    size_t samples = 0;
    for (const auto& u : units) {
      av_new_packet(packet, static_cast<int>(u.size()));
      std::memcpy(packet->data, u.data(), u.size());
      ASSERT_EQ(avcodec_send_packet(ctx, packet), 0);
      av_packet_unref(packet);
      while (avcodec_receive_frame(ctx, frame) == 0) {
        EXPECT_EQ(frame->nb_samples, c.samplesPerUnit);
        EXPECT_EQ(frame->ch_layout.nb_channels, static_cast<int>(s.channels));
        // The right channel carries the
        // tone at half scale.
        for (int i = 0; i < frame->nb_samples; ++i) {
          double v = 0;
          // Reads the second channel from whichever layout the decoder delivers. Planar formats
          // keep it in data[1], the interleaved one at the odd positions of data[0]. Integer
          // samples are divided by 32768 to match the float scale.
          switch (frame->format) {
            case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<const float*>(frame->data[1])[i]; break;
            case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const int16_t*>(frame->data[1])[i] / 32768.0; break;
            case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(frame->data[0])[2 * i + 1] / 32768.0; break;
            default: ADD_FAILURE() << "sample format " << frame->format;
          }
          energy += v * v;
        }
        samples += static_cast<size_t>(frame->nb_samples);
        av_frame_unref(frame);
      }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    ASSERT_GE(samples, size_t{kPut} * kPuts);
    const double rms = std::sqrt(energy / static_cast<double>(samples));
    // A sine with a peak of 0.5 has an RMS of 0.354. The tolerance leaves room for coding loss and
    // for the silence a codec adds at the ends.
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.05);
  }
}

// A PCM put is one unit: the samples of each channel in turn.
TEST(KitAudioEncoder, PcmPutIsOneUnitOfChannelBlocks) {
  for (int32_t preset : {0, 1, 3}) {
    kit::AudioEncoderSettings s{};
    ASSERT_EQ(kit::AudioEncoderDefaults(&s, kit::kKitPcm, preset), kit::kKitOk);
    kit::AudioEncoder* e = kit::AudioEncoderCreate(&Resources, &s);
    ASSERT_NE(e, nullptr);
    Recording out;
    ASSERT_EQ(kit::AudioEncoderStart(e, &out.stream), kit::kKitOk);
    const uint32_t width = s.bitsPerSample / 8;
    // Three samples for each channel, enough to tell channel blocks from interleaved order.
    std::vector<uint8_t> pcm(size_t{3} * s.channels * width);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(kit::AudioEncoderPut(e, pcm.data(), static_cast<uint32_t>(pcm.size())), kit::kKitOk);
    // One byte short of whole samples is refused, and the single unit counted below shows that
    // nothing of it was written.
    EXPECT_EQ(kit::AudioEncoderPut(e, pcm.data(), static_cast<uint32_t>(pcm.size() - 1)), kit::kKitBadInput);
    ASSERT_EQ(kit::AudioEncoderDone(e, 0), kit::kKitOk);
    kit::AudioEncoderFree(e);
    const auto units = out.Units(kit::unit_aux::kAudioUnitEnd);
    ASSERT_EQ(units.size(), 1u);
    std::vector<uint8_t> expected;
    // Channel, then sample, then byte. For 16-bit stereo the input bytes 0 to 11 come out as 0 1 4
    // 5 8 9, then 2 3 6 7 10 11, so the byte order inside a sample is unchanged.
    for (uint32_t c = 0; c < s.channels; ++c)
      for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t b = 0; b < width; ++b) expected.push_back(pcm[(size_t{i} * s.channels + c) * width + b]);
    EXPECT_EQ(units[0], expected) << "preset " << preset;
  }
}

TEST(KitAudioEncoder, RefusesSettingsAndCallsOutOfOrder) {
  struct Case {
    const char* why;
    kit::AudioEncoderSettings s;
  };
  // The values are codec, channels, sample rate, bits per sample and bit rate in kbit/s. PCM rows
  // leave the bit rate at 0. A Layer II rate can be refused for the channel count, as with 384 in
  // mono, or for not being in the standard's table, as with 250.
  const Case cases[] = {
      {"PCM at 44.1 kHz", {kit::kKitPcm, 2, 44100, 16, 0}},
      {"20-bit input", {kit::kKitPcm, 2, 48000, 20, 0}},
      {"Layer II with 3 channels", {kit::kKitMpegLayer2, 3, 48000, 16, 256}},
      {"Layer II mono at 384", {kit::kKitMpegLayer2, 1, 48000, 16, 384}},
      {"Layer II off the table", {kit::kKitMpegLayer2, 2, 48000, 16, 250}},
      {"AAC at 11 kbit/s", {kit::kKitAac, 2, 48000, 16, 11}},
      {"AAC at 47 kHz", {kit::kKitAac, 2, 47000, 16, 128}},
      {"unknown codec", {9, 2, 48000, 16, 128}},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so a message from an earlier one cannot satisfy the check below.
    g_errors.clear();
    EXPECT_EQ(kit::AudioEncoderCheck(&Resources, &c.s), kit::kKitBadSettings) << c.why;
    EXPECT_EQ(kit::AudioEncoderCreate(&Resources, &c.s), nullptr) << c.why;
    EXPECT_FALSE(g_errors.empty()) << c.why;
  }
  kit::AudioEncoderSettings s{};
  ASSERT_EQ(kit::AudioEncoderDefaults(&s, kit::kKitMpegLayer2, 0), kit::kKitOk);
  EXPECT_EQ(kit::AudioEncoderDefaults(&s, kit::kKitMpegLayer2, 99), kit::kKitBadSettings);
  kit::AudioEncoder* e = kit::AudioEncoderCreate(&Resources, &s);
  ASSERT_NE(e, nullptr);
  const auto pcm = Tone(2, 16, 0, 1152 * 3);
  EXPECT_EQ(kit::AudioEncoderPut(e, pcm.data(), static_cast<uint32_t>(pcm.size())), kit::kKitNotStarted);
  Recording out;
  ASSERT_EQ(kit::AudioEncoderStart(e, &out.stream), kit::kKitOk);
  // A 16-bit stereo sample takes 4 bytes, so this is 1000 samples, short of the 1152 in a Layer II
  // frame. They stay inside the encoder and no bytes appear.
  ASSERT_EQ(kit::AudioEncoderPut(e, pcm.data(), 4 * 1000), kit::kKitOk);  // less than a frame
  EXPECT_TRUE(out.bytes.empty());
  // Abort drops the held samples.
  ASSERT_EQ(kit::AudioEncoderDone(e, 1), kit::kKitOk);
  EXPECT_TRUE(out.bytes.empty());
  // After the end the encoder is back in the state before the start, and a flush gets the same
  // error as the early put above.
  EXPECT_EQ(kit::AudioEncoderFlush(e), kit::kKitNotStarted);
  kit::AudioEncoderFree(e);
}

}  // namespace
