// The coding-effort choices, profiles and levels of the video encoders, seen
// in what they write: libx264's option string, the AVC sequence parameters,
// the MPEG-2 picture types and sequence header.

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codec/FourCC.h"
#include "platform/codec/kit/KitEncoders.h"

namespace kit = qvn::platform::codec::kit;
using qvn::platform::codec::MakeFourCC;

namespace {

struct Output {
  kit::ByteStream stream{};
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> pictureTypes;  // in coding order
  Output() {
    // The callbacks find their object through this pointer, so it must stay in place while an
    // encoder writes. After Encode returns, callers read just the collected vectors.
    stream.impl = this;
    stream.push = [](kit::ByteStream* s, const uint8_t* p, uint32_t n) -> uint32_t {
      auto* o = static_cast<Output*>(s->impl);
      o->bytes.insert(o->bytes.end(), p, p + n);
      return n;
    };
    stream.control = [](kit::ByteStream* s, uint32_t, uint32_t code, void* data, uint32_t) -> uint32_t {
      // The first word of a picture announcement is its type. It arrives before reordering for
      // display, hence coding order.
      if (code == kit::unit_aux::kPicture) static_cast<Output*>(s->impl)->pictureTypes.push_back(*static_cast<uint32_t*>(data));
      return 0;
    };
  }
};

// Offers no resource at all, so these tests judge an encoder by return codes and output, not by
// messages.
void* NoResources(const char*) { return nullptr; }

// 'YUY2' picture k: a ramp moving right; from `cut` on, a different scene
// (a still vertical ramp of other colours).
std::vector<uint8_t> CutPicture(uint32_t w, uint32_t h, uint32_t k, uint32_t cut = UINT32_MAX) {
  std::vector<uint8_t> p(size_t{w} * h * 2);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = &p[(size_t{y} * w + x) * 2];
      // The default cut of UINT32_MAX lies beyond the picture counts used here, so the ramp then
      // runs throughout.
      if (k >= cut) {
        px[0] = static_cast<uint8_t>(235 - y * 200 / h);
        px[1] = static_cast<uint8_t>((x & 1) ? 200 : 60);
      } else {
        // Luma stays within 16 to 215. Column x of picture k has the value of column x + 4k in
        // picture 0, so motion search has a steady shift to find.
        px[0] = static_cast<uint8_t>(16 + ((x + 4 * k) * 3 + y) % 200);
        px[1] = static_cast<uint8_t>((x & 1) ? 128 + (y * 60 / h) : 128 - (x * 60 / w));
      }
    }
  return p;
}

Output Encode(const kit::VideoEncoderSettings& s, uint32_t pictures, uint32_t cut = UINT32_MAX) {
  Output out;
  kit::VideoEncoder* e = kit::VideoEncoderCreate(&NoResources, &s);
  // EXPECT with a manual return is used since ASSERT macros need a function that returns void.
  EXPECT_NE(e, nullptr);
  if (!e) return out;
  EXPECT_EQ(kit::VideoEncoderStart(e, &out.stream), kit::kKitOk);
  for (uint32_t k = 0; k < pictures; ++k) {
    const auto p = CutPicture(s.width, s.height, k, cut);
    EXPECT_EQ(kit::VideoEncoderPut(e, p.data(), s.width * 2, MakeFourCC("YUY2")), kit::kKitOk);
  }
  // Pictures may still be held for reordering or lookahead. Ending with 0 writes them out, so this
  // must come before the encoder is freed and the output is read.
  EXPECT_EQ(kit::VideoEncoderDone(e, 0), kit::kKitOk);
  kit::VideoEncoderFree(e);
  return out;
}

// The option string libx264 writes into its first SEI message.
std::string X264Options(const std::vector<uint8_t>& bytes) {
  // The whole stream becomes one string, zero bytes included, so find can search past binary data
  // up to the text.
  const std::string text(bytes.begin(), bytes.end());
  const size_t at = text.find("options: ");
  if (at == std::string::npos) return {};
  const size_t end = text.find('\0', at);
  // Skips the 9 characters of the label and stops at the terminating zero. The added spaces let
  // the first and last options match a pattern such as " subme=1 ", which in turn cannot match
  // subme=10.
  return " " + text.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9) + " ";
}

kit::VideoEncoderSettings Avc() {
  kit::VideoEncoderSettings s{};
  EXPECT_EQ(kit::VideoEncoderDefaults(&s, kit::kKitAvc, 3), kit::kKitOk);  // High 720 50p
  // A small picture keeps the encodes short. The rates are replaced too, as the VBV figures
  // expected below follow from 1000 and 2000.
  s.width = 160, s.height = 128;
  s.bitRate = 1000, s.maxBitRate = 2000;
  return s;
}

TEST(KitCodingOptions, AvcChoicesReachTheX264OptionString) {
  struct Case {
    const char* name;
    void (*change)(kit::VideoEncoderSettings&);
    std::vector<const char*> present;
  };
  // The VBV buffer holds one second at the cap, 2000 here, and half a second when minimised, 1000.
  // With no cap the bit rate of 1000 takes its place, which gives 500. The two pixel-search rows
  // also set the highest effort, whose own subme is 10, to show that halfPelSearch overrides it.
  const Case cases[] = {
      {"defaults", [](kit::VideoEncoderSettings&) {},
       {" scenecut=0 ", " me=hex ", " subme=2 ", " vbv_maxrate=2000 ", " vbv_bufsize=2000 "}},
      {"fastest level", [](kit::VideoEncoderSettings& s) { s.performance = 0; }, {" me=dia ", " subme=0 "}},
      {"middle level", [](kit::VideoEncoderSettings& s) { s.performance = 8; }, {" me=hex ", " subme=6 "}},
      {"best level", [](kit::VideoEncoderSettings& s) { s.performance = 15; }, {" me=umh ", " subme=10 "}},
      {"scene detection", [](kit::VideoEncoderSettings& s) { s.sceneDetection = 1; }, {" scenecut=40 "}},
      {"no scene detection", [](kit::VideoEncoderSettings& s) { s.sceneDetection = 0; }, {" scenecut=0 "}},
      {"whole pixels", [](kit::VideoEncoderSettings& s) { s.halfPelSearch = 0, s.performance = 15; }, {" subme=0 "}},
      {"half pixels", [](kit::VideoEncoderSettings& s) { s.halfPelSearch = 1, s.performance = 15; }, {" subme=1 "}},
      {"small VBV", [](kit::VideoEncoderSettings& s) { s.minimizeVbv = 1; },
       {" vbv_maxrate=2000 ", " vbv_bufsize=1000 "}},
      {"small VBV without a cap", [](kit::VideoEncoderSettings& s) { s.minimizeVbv = 1, s.maxBitRate = 0; },
       {" vbv_maxrate=1000 ", " vbv_bufsize=500 "}},
  };
  for (const Case& c : cases) {
    // Settings start afresh for each row, so no change leaks into the next one.
    kit::VideoEncoderSettings s = Avc();
    c.change(s);
    const std::string options = X264Options(Encode(s, 4).bytes);
    ASSERT_FALSE(options.empty()) << c.name;
    for (const char* want : c.present) EXPECT_NE(options.find(want), std::string::npos) << c.name << ": " << want << " in" << options;
  }
}

// profile_idc and level_idc of the first sequence parameter set.
bool SpsProfileLevel(const std::vector<uint8_t>& b, int& profile, int& level) {
  // After the three-byte start code come the NAL header, profile_idc, the constraint flags and
  // level_idc. The bytes 00 00 01 67 64 00 28 have type 7 (0x67 & 0x1F), profile 100 and level 40.
  // The bound keeps b[i + 6] inside the vector, and a stream under 7 bytes fails at once.
  for (size_t i = 0; i + 6 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && (b[i + 3] & 0x1F) == 7) {
      profile = b[i + 4];
      level = b[i + 6];
      return true;
    }
  return false;
}

TEST(KitCodingOptions, AvcProfilesAndLevelsAreTheOnesAskedFor) {
  struct Case {
    int32_t profile, level;
    uint32_t bFrames, chroma422, interlaced;
    int wantProfile, wantLevel;
  };
  // Levels are written as ten times their number, so 30 is level 3.0. In the last two rows -1
  // leaves both choices to the encoder, and a wantLevel of 0 means the resulting level is not
  // checked.
  const Case cases[] = {
      {kit::avc_profile::kBaseline, 30, 0, 0, 0, 66, 30},
      {kit::avc_profile::kMain, 31, 2, 0, 1, 77, 31},
      {kit::avc_profile::kHigh, 40, 2, 0, 0, 100, 40},
      {kit::avc_profile::kHigh10, 41, 2, 0, 0, 110, 41},
      {kit::avc_profile::kHigh422, 42, 2, 1, 1, 122, 42},
      {-1, -1, 2, 1, 0, 122, 0},  // 4:2:2 needs High 4:2:2
      {-1, -1, 0, 0, 0, 66, 0},   // without B pictures or fields: Baseline
  };
  for (const Case& c : cases) {
    kit::VideoEncoderSettings s = Avc();
    s.profile = c.profile, s.level = c.level, s.bFrames = c.bFrames, s.chroma422 = c.chroma422, s.interlaced = c.interlaced;
    // A libx264 without 10-bit coding fails the test but skips this row alone, so the remaining
    // rows still report.
    if (c.profile == kit::avc_profile::kHigh10 && !kit::AvcTenBitAvailable(false)) {
      ADD_FAILURE() << "the installed libx264 codes no 10-bit pictures";
      continue;
    }
    int profile = 0, level = 0;
    ASSERT_TRUE(SpsProfileLevel(Encode(s, 3).bytes, profile, level)) << c.profile;
    EXPECT_EQ(profile, c.wantProfile) << c.profile;
    if (c.wantLevel) {
      EXPECT_EQ(level, c.wantLevel) << c.profile;
    }
  }
}

TEST(KitCodingOptions, RefusesProfilesTheStreamCannotHave) {
  struct Case {
    const char* why;
    void (*change)(kit::VideoEncoderSettings&);
  };
  // Each row changes just what it names and takes the rest from Avc(). The Baseline row thus
  // depends on B pictures in that preset, and the High 4:2:2 row on its 4:2:0 chroma.
  const Case cases[] = {
      {"Extended", [](kit::VideoEncoderSettings& s) { s.profile = kit::avc_profile::kExtended; }},
      {"Baseline with B pictures", [](kit::VideoEncoderSettings& s) { s.profile = kit::avc_profile::kBaseline; }},
      {"High at 4:2:2", [](kit::VideoEncoderSettings& s) { s.profile = kit::avc_profile::kHigh, s.chroma422 = 1; }},
      {"High 4:2:2 at 4:2:0", [](kit::VideoEncoderSettings& s) { s.profile = kit::avc_profile::kHigh422; }},
      {"no such profile", [](kit::VideoEncoderSettings& s) { s.profile = 9; }},
      {"no such level", [](kit::VideoEncoderSettings& s) { s.level = 43; }},
  };
  for (const Case& c : cases) {
    kit::VideoEncoderSettings s = Avc();
    c.change(s);
    EXPECT_EQ(kit::VideoEncoderCheck(&NoResources, &s), kit::kKitBadSettings) << c.why;
  }
}

kit::VideoEncoderSettings Mpeg2() {
  kit::VideoEncoderSettings s{};
  EXPECT_EQ(kit::VideoEncoderDefaults(&s, kit::kKitMpeg2Video, 0), kit::kKitOk);
  s.width = 352, s.height = 288, s.interlaced = 0;
  s.gopLength = 15, s.bFrames = 2, s.openGop = 1;
  s.bitRate = 1500, s.maxBitRate = 3000;
  return s;
}

int CountIntra(const Output& o) {
  int n = 0;
  for (uint32_t t : o.pictureTypes) n += t == 1 ? 1 : 0;
  return n;
}

TEST(KitCodingOptions, Mpeg2SceneDetectionPutsAnIPictureAtTheCut) {
  // 15 pictures, one GOP, a cut at picture 7.
  kit::VideoEncoderSettings s = Mpeg2();
  // The untouched setting gives the same count as an explicit 0, so detection is off by default.
  EXPECT_EQ(CountIntra(Encode(s, 15, 7)), 1);
  s.sceneDetection = 0;
  EXPECT_EQ(CountIntra(Encode(s, 15, 7)), 1);
  s.sceneDetection = 1;
  EXPECT_EQ(CountIntra(Encode(s, 15, 7)), 2);
  // Closed GOPs keep their fixed length.
  s.openGop = 0;
  // Detection is still on here. The GOP being closed is what holds the count at 1.
  EXPECT_EQ(CountIntra(Encode(s, 15, 7)), 1);
}

// vbv_buffer_size_value of the first MPEG-2 sequence header (16 kbit units).
int VbvBufferUnits(const std::vector<uint8_t>& b) {
  // The 10-bit value is split over two bytes: its upper 5 bits are the low bits of b[i + 10], its
  // lower 5 the high bits of b[i + 11]. For 184 these are 5 and 24, since 5 * 32 + 24 = 184.
  for (size_t i = 0; i + 11 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xB3)
      return ((b[i + 10] & 0x1F) << 5) | (b[i + 11] >> 3);
  return -1;
}

TEST(KitCodingOptions, Mpeg2VbvSearchAndEffortChangeTheStream) {
  const Output plain = Encode(Mpeg2(), 12);
  // 3000 kbit/s: a one-second buffer is 184 units of 16384 bits, half a second 92.
  EXPECT_EQ(VbvBufferUnits(plain.bytes), 184);
  kit::VideoEncoderSettings s = Mpeg2();
  // Half a second at 3000 kbit/s is 1500000 bits. Divided by 16384 that is 91.6, rounded up to 92.
  s.minimizeVbv = 1;
  EXPECT_EQ(VbvBufferUnits(Encode(s, 12).bytes), 92);
  s.minimizeVbv = 0;
  // Equal bytes also show that encoding the same input twice gives the same stream, on which the
  // comparisons below rest.
  EXPECT_EQ(Encode(s, 12).bytes, plain.bytes);

  s = Mpeg2();
  s.halfPelSearch = 1;
  EXPECT_NE(Encode(s, 12).bytes, plain.bytes) << "the thorough half-pixel search";
  s.halfPelSearch = 0;
  EXPECT_EQ(Encode(s, 12).bytes, plain.bytes) << "the quick half-pixel search is the codec's own";
  // Starting again from the defaults keeps the effort setting apart from the half-pixel setting.
  s = Mpeg2();
  s.performance = 12;
  EXPECT_NE(Encode(s, 12).bytes, plain.bytes) << "rate-distortion macroblock decisions";
  s.performance = 2;
  EXPECT_EQ(Encode(s, 12).bytes, plain.bytes);
}

}  // namespace

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

namespace {

// The units of a stream, cut at the announced sizes.
std::vector<std::vector<uint8_t>> AvcIntraUnits(const kit::VideoEncoderSettings& s, uint32_t pictures) {
  // Bytes gather in pending until a picture end is announced, then become one unit. The announced
  // size itself is not read here.
  struct Cut {
    kit::ByteStream stream{};
    std::vector<uint8_t> pending;
    std::vector<std::vector<uint8_t>> units;
  } cut;
  cut.stream.impl = &cut;
  cut.stream.push = [](kit::ByteStream* st, const uint8_t* p, uint32_t n) -> uint32_t {
    static_cast<Cut*>(st->impl)->pending.insert(static_cast<Cut*>(st->impl)->pending.end(), p, p + n);
    return n;
  };
  cut.stream.control = [](kit::ByteStream* st, uint32_t, uint32_t code, void*, uint32_t) -> uint32_t {
    auto* c = static_cast<Cut*>(st->impl);
    // A moved-from vector has no specified content, so it is cleared before the next unit's bytes
    // arrive.
    if (code == kit::unit_aux::kPictureEnd) c->units.push_back(std::move(c->pending)), c->pending.clear();
    return 0;
  };
  kit::VideoEncoder* e = kit::VideoEncoderCreate(&NoResources, &s);
  EXPECT_NE(e, nullptr);
  if (!e) return {};
  EXPECT_EQ(kit::VideoEncoderStart(e, &cut.stream), kit::kKitOk);
  for (uint32_t k = 0; k < pictures; ++k) {
    const auto p = CutPicture(s.width, s.height, k);
    EXPECT_EQ(kit::VideoEncoderPut(e, p.data(), s.width * 2, MakeFourCC("YUY2")), kit::kKitOk);
  }
  EXPECT_EQ(kit::VideoEncoderDone(e, 0), kit::kKitOk);
  kit::VideoEncoderFree(e);
  return cut.units;
}

// The timecode libavcodec's decoder reads from each unit's picture timing.
std::vector<std::string> DecodedTimecodes(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<std::string> got;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // One packet may yield no frame or several, so this empties the decoder after each send.
  const auto receive = [&] {
    while (avcodec_receive_frame(c, frame) == 0) {
      const AVDictionaryEntry* tc = av_dict_get(frame->metadata, "timecode", nullptr, 0);
      // A frame without a timecode still adds an entry, which keeps the list as long as the number
      // of decoded frames.
      got.emplace_back(tc ? tc->value : "none");
    }
  };
  for (const auto& u : units) {
    // av_new_packet adds the zeroed padding that libavcodec's parsers may read past the data,
    // which the vector itself does not have.
    av_new_packet(packet, static_cast<int>(u.size()));
    std::memcpy(packet->data, u.data(), u.size());
    EXPECT_EQ(avcodec_send_packet(c, packet), 0);
    av_packet_unref(packet);
    receive();
  }
  // A null packet starts draining, after which the decoder hands over the frames it held back for
  // reordering.
  avcodec_send_packet(c, nullptr);
  receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  return got;
}

// Offsets of the slices of a unit.
std::vector<size_t> SliceOffsets(const std::vector<uint8_t>& b) {
  std::vector<size_t> at;
  // Type 5 is a slice of an IDR picture. The search can trust a start code, since H.264 escapes
  // that byte pattern inside a NAL unit.
  for (size_t i = 0; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && (b[i + 3] & 0x1F) == 5) at.push_back(i);
  return at;
}

}  // namespace

// The AVC-Intra classes carry the timecode in a picture timing message as
// the long GOP does, and keep their fixed frame size and header places.
TEST(KitCodingOptions, AvcIntraPicturesCarryTheirTimecodes) {
  if (!kit::AvcTenBitAvailable(true) || !kit::AvcTenBitAvailable(false)) {
    GTEST_FAIL() << "the installed libx264 codes no 10-bit pictures, which the AVC-Intra classes need";
  }
  // start counts frames since midnight. 24 * 3600 * 25 - 1 is the day's last frame at 25 frames/s,
  // so the next label is midnight. At 29.97 with drop-frame, frame 1799 is 00:00:59;29 and frame
  // 1800 is 00:01:00;02, as labels 00 and 01 are skipped at that minute.
  const struct {
    const char* name;
    uint32_t width, cls, sony, interlaced;
    int32_t rateNum, rateDen;
    uint32_t drop, start;
    std::vector<std::string> want;
  } cases[] = {
      {"class 100 1080i25", 1920, 100, 0, 1, 25, 1, 0, 10 * 3600 * 25, {"10:00:00:00", "10:00:00:01", "10:00:00:02"}},
      {"class 50 1080i25", 1440, 50, 0, 1, 25, 1, 0, 24 * 3600 * 25 - 1, {"23:59:59:24", "00:00:00:00", "00:00:00:01"}},
      {"XAVC class 100 1080i29.97", 1920, 100, 1, 1, 30000, 1001, 1, 59 * 30 + 29, {"00:00:59;29", "00:01:00;02", "00:01:00;03"}},
      {"class 100 1080p50", 1920, 100, 0, 0, 50, 1, 0, 3600 * 50, {"01:00:00:00", "01:00:00:01", "01:00:00:02"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    kit::VideoEncoderSettings s{};
    s.codec = kit::kKitAvc;
    s.width = k.width, s.height = 1080;
    s.rateNum = k.rateNum, s.rateDen = k.rateDen;
    s.bitRate = k.cls * 1000;
    s.gopLength = 1, s.bFrames = 0;
    s.avcIntraClass = k.cls, s.avcIntraSony = k.sony;
    s.chroma422 = k.cls == 100 ? 1 : 0;
    s.interlaced = k.interlaced;
    // The same settings are encoded without and then with timecodes, so a difference in size or
    // slice position can come from the timecode message alone.
    const auto plain = AvcIntraUnits(s, 3);
    s.timecodeEmbed = 1, s.timecodeStart = k.start, s.timecodeDrop = k.drop;
    const auto timed = AvcIntraUnits(s, 3);
    // Stops the test on a mismatch, because the loop indexes both lists with one counter.
    ASSERT_EQ(timed.size(), plain.size());
    for (size_t i = 0; i < timed.size(); ++i) {
      EXPECT_EQ(timed[i].size(), plain[i].size()) << "the class's frame size";
      EXPECT_EQ(SliceOffsets(timed[i]), SliceOffsets(plain[i]));
      // The delimiter and the parameter sets' slots start where they did.
      EXPECT_TRUE(std::equal(timed[i].begin(), timed[i].begin() + 12, plain[i].begin()));
    }
    EXPECT_EQ(DecodedTimecodes(timed), k.want);
    // The plain stream must decode to three frames with no timecode, which shows that the labels
    // above come from the embedded message.
    EXPECT_EQ(DecodedTimecodes(plain), std::vector<std::string>(3, "none"));
  }
}
