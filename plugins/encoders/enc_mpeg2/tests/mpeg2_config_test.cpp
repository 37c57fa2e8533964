/*
 * Pins what the MPEG-2 encoder makes of its configuration text, without pushing a frame. Most
 * cases go through Configured, which wraps a few tags in a full document, runs Config on a fresh
 * encoder and keeps the return code beside it, so that the tests can read the parsed values back.
 * Single helpers for tags, file names, rates, drop words and samples are called directly. The
 * expected numbers are written out by hand in tables, so a change in a default or a rounding rule
 * shows up as one failing row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "plugins/encoders/enc_mpeg2/MPEG2ConfigTags.h"
#include "plugins/encoders/enc_mpeg2/MPEG2Encoder.h"

using namespace VrkEncoder;

namespace {

// Configures an elementary-stream encoder (which opens nothing at Config).
struct Configured {
  // Must stay declared before rc: members are initialised in declaration order, and the
  // initialiser of rc already calls Config on this encoder.
  CMPEG2Encoder e;
  int rc;
  explicit Configured(const std::string& tags, const char* target = "/tmp/qvn-mpeg2-cfg/clip.mpg")
      : rc(e.Config(target, ("<VrkEncoderCfg><FType>ES</FType>" + tags + "</VrkEncoderCfg>").c_str())) {}
};

}  // namespace

// The GOP length is expected to rise to the next multiple of GopM, so 12 with 5 gives 15. The
// buffer sizes fit the bit rate in bytes per second, raised to a multiple of 65536 and capped at
// 2097152: 1500000 / 8 = 187500 gives 196608, and 40000000 / 8 = 5000000 meets the cap. A buffer
// size of 0 or below falls back to the default.
TEST(Mpeg2Config, TagsAndDerivedValues) {
  struct Case {
    const char* tags;
    int gopN, gopM, videoType, filter, buffer;
    // Tag order matters here: 0x31 followed by AutoGOP 2 loses bit 0x10 and leaves 0x21, while a
    // FeaturesFlags tag after AutoGOP leaves exactly its own value.
    unsigned features;
  } cases[] = {
      {"", 15, 3, kVTypeMpeg2, 0, 786432, 0},
      {"<GopN>12</GopN><GopM>5</GopM>", 15, 5, kVTypeMpeg2, 0, 786432, 0},
      {"<GopNumber>7</GopNumber><GopM>0</GopM>", 7, 1, kVTypeMpeg2, 0, 786432, 0},  // GopM 0 counts as 1
      // A length past the int range: the largest multiple of GopM that fits.
      {"<GopN>99999999999</GopN><GopM>3</GopM>", 2147483646, 3, kVTypeMpeg2, 0, 786432, 0},
      {"<VType>MPEG2</VType><VRate>1500000</VRate>", 15, 3, kVTypeMpeg1, 5, 196608, 0},
      {"<VType>MPEG-1</VType><VRate>900000</VRate>", 15, 3, kVTypeMpeg1, 10, 131072, 0},
      {"<VType>MPEG-1</VType><VRate>2000000</VRate>", 15, 3, kVTypeMpeg1, 0, 262144, 0},
      {"<VType>dvd</VType><VideoFilter>7</VideoFilter>", 15, 3, kVTypeDvd, 7, 786432, 0},
      {"<VRate>40000000</VRate>", 15, 3, kVTypeMpeg2, 0, 2097152, 0},
      {"<VRate>100000</VRate>", 15, 3, kVTypeMpeg2, 0, 65536, 0},
      {"<VrkBufferSz>0</VrkBufferSz>", 15, 3, kVTypeMpeg2, 0, 786432, 0},
      {"<VrkBufferSz>-5</VrkBufferSz>", 15, 3, kVTypeMpeg2, 0, 786432, 0},
      {"<VrkBufferSz>0x10000</VrkBufferSz>", 15, 3, kVTypeMpeg2, 0, 65536, 0},
      {"<FeaturesFlags>0x800</FeaturesFlags>", 15, 3, kVTypeMpeg2, 0, 786432, 0x800},
      {"<FeaturesFlags>0X800</FeaturesFlags>", 15, 3, kVTypeMpeg2, 0, 786432, 0x800},
      {"<FeaturesFlags>2048</FeaturesFlags>", 15, 3, kVTypeMpeg2, 0, 786432, 0x800},
      {"<FeaturesFlags>0x31</FeaturesFlags><AutoGOP>2</AutoGOP>", 15, 3, kVTypeMpeg2, 0, 786432, 0x21},
      {"<AutoGOP>3</AutoGOP><FeaturesFlags>1</FeaturesFlags>", 15, 3, kVTypeMpeg2, 0, 786432, 0x1},
      {"<AutoGOP>1</AutoGOP><AutoGOP>9</AutoGOP>", 15, 3, kVTypeMpeg2, 0, 786432, 0},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since the checks below would otherwise print bare
    // numbers.
    SCOPED_TRACE(c.tags);
    Configured k(c.tags);
    ASSERT_EQ(k.rc, 0);
    EXPECT_EQ(k.e.Values().gopN, c.gopN);
    EXPECT_EQ(k.e.Values().gopM, c.gopM);
    EXPECT_EQ(k.e.Values().videoType, c.videoType);
    EXPECT_EQ(k.e.VideoFilter(), c.filter);
    EXPECT_EQ(k.e.OutputBufferSize(), c.buffer);
    EXPECT_EQ(k.e.Values().featuresFlags, c.features);
  }
}

TEST(Mpeg2Config, StreamTypesAndHalf) {
  struct Case {
    const char* value;
    int type;
  } types[] = {{"ps2", kMpeg2ProgramStream}, {"PS", kMpegProgramStream}, {"DVD-R", kMpegDvdStream},
               {"es", kMpegElementaryStreams}, {"TS", kMpegTransportStream}, {"MXF", kMpegTransportStream}};
  for (const auto& t : types) {
    // A fresh value set per row, so that a type left by the previous row cannot make this one
    // pass.
    MPEG2TagValues v;
    ASSERT_TRUE(ParseMPEG2Tag({"FType", t.value}, v));
    EXPECT_EQ(v.streamType, t.type) << t.value;
  }
  // The tag is expected to act on the text 1 alone; even "true" leaves the resolution class
  // automatic.
  for (const char* half : {"0", "true"}) {
    Configured k(std::string("<Half>") + half + "</Half>");
    EXPECT_EQ(k.e.Settings().resolutionClass, kResAuto) << half;
  }
  Configured half("<Half>1</Half>");
  EXPECT_EQ(half.e.Settings().resolutionClass, kResLow);
  MPEG2TagValues v;
  EXPECT_FALSE(ParseMPEG2Tag({"Unknown", "1"}, v));
}

TEST(Mpeg2Config, DescriptionNames) {
  struct Case {
    const char* target;
    const char* description;
    const char* video;
    const char* base;
  } cases[] = {
      {"D:\\out\\clip.mpg", "D:\\out\\clip.es.xml", "D:\\out\\clip.m2v", "clip"},
      {"/m/v1.2/clip", "/m/v1.2/clip.es.xml", "/m/v1.2/clip.m2v", "clip"},
      {"/m/clip.es.xml", "/m/clip.es.xml", "/m/clip.m2v", "clip"},
      {"clip", "clip.es.xml", "clip.m2v", "clip"},
  };
  for (const auto& c : cases) {
    Configured k("", c.target);
    ASSERT_EQ(k.rc, 0) << c.target;
    EXPECT_EQ(k.e.TargetPath(), c.description);
    EXPECT_EQ(StreamFilePath(c.description, ".m2v"), c.video);
    EXPECT_EQ(DescriptionBaseName(c.description), c.base);
  }
  // A name longer than any fixed room stays whole.
  const std::string longName = "/m/" + std::string(400, 'n') + ".mpg";
  Configured k("", longName.c_str());
  EXPECT_EQ(DescriptionBaseName(k.e.TargetPath()), std::string(400, 'n'));
}

// One encoder takes all these calls in turn, so a refused configuration must also leave it able to
// judge the next. The document is judged with 101 and the target with 102.
TEST(Mpeg2Config, RefusedConfigurations) {
  CMPEG2Encoder e;
  EXPECT_EQ(e.Config("/tmp/x.ts", "<not xml"), 101);
  EXPECT_EQ(e.Config("/tmp/x.ts", "<OtherRoot/>"), 101);
  EXPECT_EQ(e.Config("ab", "<VrkEncoderCfg><FType>ES</FType></VrkEncoderCfg>"), 102);
  EXPECT_EQ(e.Config(nullptr, "<VrkEncoderCfg/>"), 102);
  EXPECT_EQ(e.Config("ftp://u:p@host/clip/000A.CLP", "<VrkEncoderCfg><FType>TS</FType></VrkEncoderCfg>"), 107);
  EXPECT_NE(e.GetLastErrorMsg().find("NOT IMPLEMENTED"), std::string::npos);
  // An unwritable target in a multiplexed mode: no output stream.
  EXPECT_EQ(e.Config("/nonexistent-dir/x/y.ts", "<VrkEncoderCfg><VrkWriter>0</VrkWriter></VrkEncoderCfg>"), 11);
}

TEST(Mpeg2Config, AudioRatesDropCodesAndSamples) {
  struct Rate {
    long rate;
    // Index 0 stands for a rate without an entry, as for 320000 and 100000.
    int index;
  } rates[] = {{32000, 1}, {192000, 10}, {256000, 12}, {384000, 14}, {320000, 0}, {100000, 0}};
  for (const auto& r : rates) EXPECT_EQ(AudioRateIndex(r.rate), r.index) << r.rate;

  struct Drop {
    std::uint32_t word;
    // Bits 31, 30, 29 and 28 give codes 1, 2, 3 and 4. With two of them set the higher code wins,
    // so bits 28 and 31 give 4; lower bits on their own give 0.
    int code;
  } drops[] = {{4, 0}, {255, 0}, {(1u << 30) | 4, 2}, {(1u << 31) | 2, 1}, {(1u << 28) | (1u << 31), 4},
               {(1u << 29) | (1u << 30), 3}, {256, 0}};
  for (const auto& d : drops) EXPECT_EQ(DropCode(d.word), d.code) << std::hex << d.word;

  struct Sample {
    float in;
    // The small negative sample tells truncation from rounding: -0.00002 x 32768 is about -0.66,
    // which truncates to 0 but would round to -1.
    int out;
  } samples[] = {{1.0f, 32767}, {-1.0f, -32768}, {2.0f, 32767}, {0.5f, 16384}, {-0.00002f, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& s : samples) EXPECT_EQ(SampleToInt16(s.in), s.out) << s.in;
}
