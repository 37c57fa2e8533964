/*
 * Checks how the encoder's settings come about, without coding a picture. The first tests feed
 * single tags to the parser and call the rate, size and codec-code helpers directly; the later
 * ones configure a whole encoder from XML and read back its settings, route and errors. The target
 * decisions need the encoder's steps run in order up to the target format, which a derived class
 * does. Expected values are literal, so a changed default, table or rounding rule shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/encoders/enc_h264/H264Config.h"
#include "plugins/encoders/enc_h264/H264Encoder.h"
#include "plugins/encoders/enc_h264/tests/H264TestReports.h"

using namespace VrkEncoder;

namespace {

using Errors = H264TestReports;

// The encoder with the source-format step reachable, to drive the target decisions.
class Probe : public CH264Encoder {
 public:
  // Runs the steps in the order they depend on each other and returns the first nonzero code, so a
  // case's expected code may come from any of the four. The tags are wrapped in the root element
  // that Config requires.
  int Target(const char* path, const std::string& tags, int system, int width, int height, int scan, int channels = 2) {
    const std::string xml = "<VrkEncoderCfg>" + tags + "</VrkEncoderCfg>";
    if (const int rc = Config(path, xml.c_str())) return rc;
    if (const int rc = Init(system, 0, 100, 0, channels)) return rc;
    if (const int rc = SetupSrcFormat(scan, width, height)) return rc;
    return SetupTargetFormat(width, height, channels);
  }
};

// Applies one tag to a copy of c, so calls can be nested to test what a second tag does to the
// first one's result. The streaming settings and the parser's return value are dropped; tests of
// those call ParseH264Tag themselves.
H264Config Parse(const std::string& name, const std::string& value, H264Config c = {}) {
  H264StreamingConfig s;
  ParseH264Tag({name, value}, c, s);
  return c;
}

}  // namespace

TEST(H264ConfigTags, TagValuesAndTheirRefusals) {
  EXPECT_EQ(Parse("ftype", "mp4_comp_ipad").target.compatibility, 8);
  EXPECT_EQ(Parse("FType", "hls").target.route, kRouteVrkMuxer);
  // A name that is no row keeps the previous target.
  EXPECT_EQ(Parse("FType", "MP4X", Parse("FType", "TS")).target.name, "TS");
  EXPECT_EQ(Parse("FType", "MXFOP1aSonyXAVC").target.fileFormat, 2);

  // 1 switches the mode on and 0 off; a 2 after a 1 still reads as 1.
  H264Config vbr = Parse("VBR", "1");
  EXPECT_EQ(vbr.bitRateMode, 1);
  EXPECT_EQ(Parse("VBR", "2", vbr).bitRateMode, 1);
  EXPECT_EQ(Parse("VBR", "0", vbr).bitRateMode, 0);

  // Decimal and lower-case 0x values are taken (0x100000 = 1048576). A negative, a zero or a
  // capital 0X ends as -1.
  EXPECT_EQ(Parse("VrkBufferSz", "0x100000").bufferSize, 1048576);
  EXPECT_EQ(Parse("VrkBufferSz", "0X100000").bufferSize, -1);  // no match of "0x%x"
  EXPECT_EQ(Parse("VrkBufferSz", "-5").bufferSize, -1);
  EXPECT_EQ(Parse("VrkBufferSz", "0").bufferSize, -1);
  EXPECT_EQ(Parse("VrkBufferSz", "300000").bufferSize, 300000);

  // 20 bits becomes 24 and 16 stays.
  EXPECT_EQ(Parse("AudioBits", "20").audioBits, 24);
  EXPECT_EQ(Parse("AudioBits", "16").audioBits, 16);
  EXPECT_EQ(Parse("VrkWriter", "2").vrkWriter, 1);
  EXPECT_EQ(Parse("VrkWriter", "0").vrkWriter, 0);
  EXPECT_EQ(Parse("VPreset", "h264_main").preset, h264_preset::kMain);
  EXPECT_EQ(Parse("VPreset", "H264_XAVC_INTRA_CLASS_100").preset, h264_preset::kXavcIntra100);
  EXPECT_EQ(Parse("VPreset", "nothing").preset, h264_preset::kBaseline);
  EXPECT_EQ(Parse("VProfile", "H264PROFILE_HIGH_422").profile, 5);
  EXPECT_EQ(Parse("APreset", "mpa").audio.codec, kAudioCodecMpa);
  EXPECT_TRUE(Parse("AudioFormat", "heaac").heAac);
  EXPECT_TRUE(Parse("RealTimeEncode", "1x").realTime);
  EXPECT_FALSE(Parse("RealTimeEncode", "2").realTime);
  EXPECT_TRUE(Parse("UDPStreamDestPort", "5000").udp);
  EXPECT_EQ(Parse("Stereo", "7").stereo, 1);

  // The streaming tags land in the second structure, so it is kept across these calls instead of
  // going through Parse.
  H264Config c;
  H264StreamingConfig s;
  ParseH264Tag({"HttpAccessType", "NAMED_PROXY"}, c, s);
  EXPECT_EQ(s.httpAccessType, 3);
  // The bytes C3 B6 are UTF-8 for U+00F6. The x after \xB6 is no hex digit, so the escape ends
  // where it should.
  ParseH264Tag({"HttpAccessTypeProxyName", "pr\xC3\xB6xy"}, c, s);
  EXPECT_EQ(s.proxyName, L"pr\u00F6xy");  // UTF-8 kept
  ParseH264Tag({"HlsSegmentDurationSeconds", "0"}, c, s);
  EXPECT_EQ(s.hlsSegmentSeconds, 10);
  EXPECT_FALSE(ParseH264Tag({"Unknown", "1"}, c, s));
}

TEST(H264ConfigTags, RatesAndModeSizes) {
  // Worked in units of 1024: 1000000 is 976.56 units and becomes 977 (1000448), 1000960 is exactly
  // 977.5 and goes up to 978 (1001472). A whole multiple and zero stay as they are.
  const struct {
    int in, out;
  } rates[] = {{1000000, 1000448}, {1000448, 1000448}, {1000960, 1001472}, {0, 0}};
  for (const auto& r : rates) EXPECT_EQ(RoundRateTo1024(r.in), r.out) << r.in;

  // The rate is in bit/s, the table in kbit/s, and the result is an index. 100000 lies nearer to
  // 96 than to 112, whose midpoint is 104. The last argument is the index returned for a rate
  // above the table.
  EXPECT_EQ(kAacRateTable[NearestRateEntry(kAacRateTable, 32, 100000, 19)], 96);
  EXPECT_EQ(kAacRateTable[NearestRateEntry(kAacRateTable, 32, 104000, 19)], 112);  // half-way goes up
  EXPECT_EQ(NearestRateEntry(kAacRateTable, 32, 2000000, 19), 19);                  // above the table
  EXPECT_EQ(kMpaRateTable[NearestRateEntry(kMpaRateTable, 15, 200000, 12)], 192);

  // A mode has both dimensions or neither, so a caller may test either one for zero.
  for (int mode = 0; mode < 22; ++mode)
    EXPECT_EQ(AvcIntraModeWidth(mode) == 0, AvcIntraModeHeight(mode) == 0) << mode;
  EXPECT_EQ(AvcIntraModeWidth(4), 0);
  EXPECT_EQ(AvcIntraModeWidth(6), 1440);
  EXPECT_EQ(AvcIntraModeHeight(9), 720);
  using qvn::media::OvxVideoCodec;
  EXPECT_EQ(H264CodecCode(h264_preset::kIntra100, 3), OvxVideoCodec::kAvcIntra100I);
  EXPECT_EQ(H264CodecCode(h264_preset::kXavcIntra50, 6), OvxVideoCodec::kXavcIntra50A);
  EXPECT_EQ(H264CodecCode(h264_preset::kMain, 3), OvxVideoCodec::kH264);
}

// The sizes the codec takes at each scan, and the standard frame a source
// of another size takes.
TEST(H264ConfigTags, CodedSizesAndTheStandardFrameOfOthers) {
  // The 1918x1078 rows show the height rule: 1078 is even but no multiple of 4, which interlaced
  // 4:2:0 refuses while progressive 4:2:0 and interlaced 4:2:2 take it. Odd sizes, zero and a
  // width above 4096 are refused.
  const struct {
    int w, h;
    bool interlaced, c422, coded;
  } sizes[] = {{1920, 1080, true, false, true},  {1918, 1078, false, false, true}, {1918, 1078, true, false, false},
               {1918, 1078, true, true, true},   {1919, 1080, false, false, false}, {1920, 1077, false, true, false},
               {4096, 4096, false, false, true}, {4098, 1080, false, false, false}, {0, 1080, false, false, false}};
  for (const auto& c : sizes)
    EXPECT_EQ(AvcCodesPictureSize(c.w, c.h, c.interlaced, c.c422), c.coded) << c.w << "x" << c.h << " " << c.interlaced;
  // The last argument picks the progressive or interlaced class at 1080 lines. 722x574 is lower
  // than 719x575 yet leaves the SD class, so there the width decides.
  EXPECT_EQ(StandardResolutionClass(1918, 1078, false), kRes1080i);
  EXPECT_EQ(StandardResolutionClass(1918, 1078, true), kRes1080p);
  EXPECT_EQ(StandardResolutionClass(1278, 718, true), kRes720p);
  EXPECT_EQ(StandardResolutionClass(719, 575, false), kResSD);
  EXPECT_EQ(StandardResolutionClass(722, 574, false), kRes720p);
}

TEST(H264EncoderConfig, ConfigRefusalsAndRates) {
  Errors errors;
  CH264Encoder e;
  e.SetReportHandler(&errors);
  EXPECT_EQ(e.Config("ab", "<VrkEncoderCfg/>"), 102);
  EXPECT_TRUE(errors.Has(102, "CH264Encoder::Config: WRONG Target File Name !"));
  EXPECT_EQ(e.Config("/tmp/x.mp4", "<Other/>"), 101);
  // Both rates are stored already rounded to multiples of 1024, as the table in RatesAndModeSizes
  // works out.
  ASSERT_EQ(e.Config("/tmp/x.mp4", "<VrkEncoderCfg><VRate>1000000</VRate><VRateMax>1000960</VRateMax></VrkEncoderCfg>"), 0);
  EXPECT_EQ(e.Settings().videoRate, 1000448);
  EXPECT_EQ(e.Settings().videoRateMax, 1001472);
  EXPECT_EQ(e.Settings().maxAudiosOut, 16);
  EXPECT_EQ(e.Settings().chroma, 1);
  // A new configuration starts again from the defaults.
  ASSERT_EQ(e.Config("/tmp/x.ts", "<VrkEncoderCfg><FType>TS</FType></VrkEncoderCfg>"), 0);
  ASSERT_EQ(e.Config("/tmp/x.mp4", "<VrkEncoderCfg><FType>MP4</FType></VrkEncoderCfg>"), 0);
  EXPECT_EQ(e.Route(), kRouteMp4Mux);
}

// The refusal is -2 both with no configuration and on the MP4 route. Configuring the same encoder
// again changes the route, after which a target is accepted, even with a null handler.
TEST(H264EncoderConfig, AppendTargetNeedsAConfiguredGlueRoute) {
  CH264Encoder e;
  EXPECT_EQ(e.AppendTarget("/tmp/a.ts", nullptr), -2);  // before any Config
  ASSERT_EQ(e.Config("/tmp/x.mp4", "<VrkEncoderCfg><FType>MP4</FType></VrkEncoderCfg>"), 0);
  EXPECT_EQ(e.AppendTarget("/tmp/a.ts", nullptr), -2);
  ASSERT_EQ(e.Config("/tmp/x.ism", "<VrkEncoderCfg><FType>MemSmoothStreaming</FType></VrkEncoderCfg>"), 0);
  EXPECT_EQ(e.AppendTarget("/tmp/a.ism", nullptr), 0);
}

TEST(H264EncoderConfig, TargetDecisions) {
  // System 3 with scan 1 stands for the 1080i sources in the rows, system 6 with scan 2 for the
  // 1080p ones. The rows pair cases that differ in one setting: intra 50 keeps 1440x1080 in MP4
  // but drops to 960x720 for P2, and a server clip passes with intra 100 but not with Main.
  struct Case {
    const char* name;
    const char* path;
    const char* tags;
    int system, width, height, scan;
    // For a refused row the size and scan are placeholders that the loop does not compare.
    int rc, targetWidth, targetHeight;
    bool progressive;
    int route, audioCodec;
  } cases[] = {
      {"intra 50 1080p to MP4", "/tmp/a.mp4", "<VPreset>H264_INTRA_CLASS_50</VPreset>", 6, 1920, 1080, 2, 0, 1440,
       1080, true, kRouteMp4Mux, kAudioCodecPcm},
      {"intra 50 1080p to P2", "/tmp/a.mxf", "<VPreset>H264_INTRA_CLASS_50</VPreset><FType>P2</FType>", 6, 1920, 1080,
       2, 0, 960, 720, true, kRouteOwnWriter, kAudioCodecPcm},
      {"intra 100 1080i ignores APreset", "/tmp/a.mov",
       "<VPreset>H264_INTRA_CLASS_100</VPreset><FType>QT</FType><APreset>MPA</APreset>", 3, 1920, 1080, 1, 0, 1920,
       1080, false, kRouteOwnWriter, kAudioCodecPcm},
      {"QT with MPA moves to the glue", "/tmp/a.mov", "<VPreset>H264_MAIN</VPreset><FType>QT</FType><APreset>MPA</APreset>",
       3, 1920, 1080, 1, 0, 1920, 1080, false, kRouteVrkMuxer, kAudioCodecMpa},
      {"server clip needs an intra preset", "ftp://u:p@host/111A.CLP", "<VPreset>H264_MAIN</VPreset>", 3, 1920, 1080,
       1, 201, 0, 0, false, kRouteMp4Mux, kAudioCodecAac},
      {"server clip with intra 100", "ftp://u:p@host/111A.CLP", "<VPreset>H264_INTRA_CLASS_100</VPreset>", 3, 1920,
       1080, 1, 0, 1920, 1080, false, kRouteOwnWriter, kAudioCodecPcm},
      {"avid proxy from 1080i", "/tmp/a.mxf", "<VPreset>H264_AVID_PROXY</VPreset>", 3, 1920, 1080, 1, 0, 480, 270,
       true, kRouteMp4Mux, kAudioCodecAac},
      {"baseline goes low resolution", "/tmp/a.mp4", "<VPreset>H264_BASELINE</VPreset>", 3, 1920, 1080, 1, 0, 352, 288, true, kRouteMp4Mux,
       kAudioCodecAac},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Declared before the encoder and so destroyed after it, which keeps the handler valid for the
    // encoder's whole life.
    Errors errors;
    Probe e;
    e.SetReportHandler(&errors);
    // A wrong code ends the whole test here, since the values below would mean nothing; the rows
    // after it are then not run.
    ASSERT_EQ(e.Target(k.path, k.tags, k.system, k.width, k.height, k.scan), k.rc);
    EXPECT_EQ(e.Route(), k.route);
    // Read after the decisions, because they can override the tag: intra 100 with APreset MPA
    // still ends as PCM. Route and codec are compared for the refused row too.
    EXPECT_EQ(e.Tags().audio.codec, k.audioCodec);
    if (k.rc != 0) {
      EXPECT_TRUE(errors.Has(107, "Ovx DOES NOT SUPPORT THIS VIDEO CODEC !!"));
      continue;
    }
    EXPECT_EQ(e.TargetWidth(), k.targetWidth);
    EXPECT_EQ(e.TargetHeight(), k.targetHeight);
    EXPECT_EQ(e.TargetProgressive(), k.progressive);
  }
}
