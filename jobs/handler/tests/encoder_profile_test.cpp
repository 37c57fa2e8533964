/*
 * Feeds encoder profiles to ReadEncoderProfile and checks the summary it fills: codec family,
 * resolution, rates, file kind, and the defaults for what a profile leaves out. The table tests
 * build each document with one helper and read it into a new summary, because a setting missing
 * from the profile can leave the field's earlier value in place. The later tests cover the choice
 * between file and text, the documents that are refused, and the comparison of plug-in names.
 */
#include <gtest/gtest.h>

#include <string>

#include "jobs/handler/EncoderProfile.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

// Puts the encoder one level below the root, so the reader has to search for it. The VrkEncoderCfg
// element is written even when its content is empty, because a profile without it is refused.
std::string Profile(const std::string& children, const std::string& cfg = "<MXFSamplesPath>/s</MXFSamplesPath>") {
  return "<?xml version=\"1.0\"?><Profile><VrkEncoder>" + children + "<VrkEncoderCfg>" + cfg +
         "</VrkEncoderCfg></VrkEncoder></Profile>";
}

// Codes are held as plain numbers, so a renumbered enumeration shows up as a failure. A resolution
// of 0 stands where neither the profile nor the codec settles a size.
struct Want {
  int32_t videoType;
  bool hd;
  bool server;
  int32_t resolution;
  uint32_t videoRate;
};

struct Case {
  const char* name;
  std::string children;
  Want want;
};

TEST(EncoderProfile, CodecFamilyByPluginAndSettings) {
  // Rates may be given in Mb/s or b/s: for the IMX plug-in 40000000 is read as 40, just as 50
  // stays 50, while the MPEG-2 row keeps 50000000 as written. DNxHD needs both a high rate and an
  // interlaced size for code 15; 185 with HD1080p, or 145 with HD1080i, stays at 14. Long-GOP
  // H.264 is 28 at any of the sizes listed, and only its resolution changes. Plug-in names match
  // in any letter case, as the multiband row shows.
  const Case cases[] = {
      {"mjpeg 720p", "<DllName>enc_mjpeg.dll</DllName><TargetRes>HD720p</TargetRes>", {2, false, true, 3, 0}},
      {"mjpeg HD mark", "<DllName>enc_mjpeg.dll</DllName><TargetRes>HD1080i</TargetRes>", {1, true, true, 4, 0}},
      {"mjpeg half", "<DllName>enc_mjpeg.dll</DllName><Half>1</Half>", {21, false, true, 18, 0}},
      {"mjpeg multiband", "<DllName>ENC_MJPEG.DLL</DllName><MultiBand>1</MultiBand>", {9, false, true, 0, 0}},
      {"imx default 30", "<DllName>vrkimxencoder.dll</DllName>", {6, false, true, 0, 30}},
      {"imx 40 Mb/s in b/s", "<DllName>vrkimxencoder.dll</DllName><VRate>40000000</VRate>", {7, false, true, 0, 40}},
      {"imx 50", "<DllName>vrkimxencoder.dll</DllName><VRate>50</VRate>", {8, false, true, 0, 50}},
      {"dv default", "<DllName>enc_dv.dll</DllName>", {3, false, false, 0, 25}},
      {"dvcpro50", "<DllName>vrkdvencoder.dll</DllName><VType>DVCPro50</VType>", {5, false, true, 0, 50}},
      {"dvcprohd 720", "<DllName>enc_dv.dll</DllName><VType>dvcprohd</VType><TargetRes>HD720p</TargetRes>",
       {11, true, true, 3, 100}},
      {"dvcprohd 1080", "<DllName>enc_dv.dll</DllName><VType>DVCProHD</VType><TargetRes>HD1080i</TargetRes>",
       {10, true, true, 4, 100}},
      {"dnxhd 145 stays low", "<DllName>vrkdnxhdencoder.dll</DllName><TargetRes>HD1080i</TargetRes><VRate>145</VRate>",
       {14, true, true, 4, 145}},
      {"dnxhd 185 interlaced", "<DllName>vrkdnxhdencoder.dll</DllName><TargetRes>HD1080i</TargetRes><VRate>185000000</VRate>",
       {15, true, true, 4, 185}},
      {"dnxhd 185 progressive", "<DllName>vrkdnxhdencoder.dll</DllName><TargetRes>HD1080p</TargetRes><VRate>185</VRate>",
       {14, true, true, 4, 185}},
      {"dnxhd 10 bit", "<DllName>vrkdnxhdencoder.dll</DllName><VType>10bitHigh</VType>", {27, true, true, 0, 0}},
      {"mpeg2 without type", "<DllName>enc_mpeg2.dll</DllName><VRate>50000000</VRate>", {16, true, false, 0, 50000000}},
      {"mpeg1", "<DllName>enc_mpeg2.dll</DllName><VType>MPEG-1</VType>", {24, false, false, 18, 0}},
      {"h264 intra 100", "<DllName>enc_h264.dll</DllName><VPreset>H264_INTRA_CLASS_100</VPreset>", {23, true, true, 0, 0}},
      {"h264 intra 50", "<DllName>enc_h264.dll</DllName><VPreset>H264_INTRA_CLASS_50</VPreset>", {31, true, true, 0, 0}},
      {"h264 long gop 1080", "<DllName>enc_h264.dll</DllName><TargetRes>HD1080i</TargetRes>", {28, false, false, 4, 0}},
      {"h264 long gop 720", "<DllName>enc_h264.dll</DllName><TargetRes>HD720p</TargetRes>", {28, false, false, 3, 0}},
      {"h264 long gop SD", "<DllName>enc_h264.dll</DllName><TargetRes>SD</TargetRes>", {28, false, false, 2, 0}},
      {"h264 long gop, no size", "<DllName>enc_h264.dll</DllName><VPreset>H264_MAIN</VPreset>", {28, false, false, 18, 0}},
      {"hdv 50", "<DllName>enc_hdv.dll</DllName><VRate>50</VRate>", {13, true, true, 0, 50}},
      {"hdv 25", "<DllName>enc_hdv.dll</DllName><VRate>25</VRate>", {13, true, false, 0, 25}},
      {"prores hq", "<DllName>enc_prores.dll</DllName><VType>PRORES_422HQ</VType>", {20, true, true, 0, 0}},
      {"prores default", "<DllName>enc_prores.dll</DllName>", {19, true, true, 0, 0}},
      {"pcm", "<DllName>enc_pcm.dll</DllName>", {0, false, false, 0, 0}},
      // The same plug-in under its shared-library name.
      {"library name", "<DllName>libenc_dv.so</DllName><VType>DVCPro</VType>", {4, false, false, 0, 25}},
  };
  for (const Case& c : cases) {
    // Names the failing row, since the checks below are the same lines for all of them.
    SCOPED_TRACE(c.name);
    EncoderProfileSummary s;
    // An ASSERT because the fields mean nothing after a refused read; it ends the whole test, so
    // later rows are not tried.
    ASSERT_EQ(ReadEncoderProfile("", Profile(c.children), s), kEncoderProfileRead);
    EXPECT_EQ(qvn::media::Code(s.videoType), c.want.videoType);
    EXPECT_EQ(s.hd, c.want.hd);
    EXPECT_EQ(s.serverCompatible, c.want.server);
    EXPECT_EQ(qvn::media::Code(s.resolution), c.want.resolution);
    EXPECT_EQ(s.videoRate, c.want.videoRate);
  }
}

// The size a render and its record are made in: what "TargetRes" asks,
// none for a long-GOP H.264 profile without it (whose resolution code 18
// is its essence's) as for any profile without it; a "LOW" target is one.
TEST(EncoderProfile, AskedSizeIsTheTargetResolution) {
  using qvn::media::ResolutionCode;
  // A frame rate after "@" does not disturb the size: "HD720p@50" still asks for 720. The last row
  // has no TargetRes either, but its Half setting counts as asking for the low size.
  const struct {
    const char* children;
    ResolutionCode asked;
  } cases[] = {
      {"<DllName>enc_h264.dll</DllName><VPreset>H264_MAIN</VPreset>", ResolutionCode::kUnknown},
      {"<DllName>enc_h264.dll</DllName><TargetRes>HD1080i</TargetRes>", ResolutionCode::kHd1080},
      {"<DllName>enc_h264.dll</DllName><TargetRes>HD720p@50</TargetRes>", ResolutionCode::kHd720},
      {"<DllName>enc_h264.dll</DllName><TargetRes>SD</TargetRes>", ResolutionCode::kSd576},
      {"<DllName>enc_h264.dll</DllName><TargetRes>LOW</TargetRes>", ResolutionCode::kLow625},
      {"<DllName>enc_prores.dll</DllName>", ResolutionCode::kUnknown},
      {"<DllName>enc_mjpeg.dll</DllName><Half>1</Half>", ResolutionCode::kLow625},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.children);
    EncoderProfileSummary s;
    ASSERT_EQ(ReadEncoderProfile("", Profile(c.children), s), kEncoderProfileRead);
    EXPECT_EQ(s.AskedSize(), c.asked);
  }
}

TEST(EncoderProfile, FileKindsAndExtensions) {
  // The file kind can depend on the codec as well as on FType: "MXF" gives 14 with DVCPro50 but 1
  // with plain DV, both as ".mxf". QuickTime movies and reference files differ in code and share
  // ".mov". An Extension element replaces the kind's own, here ".p2x", and an unknown FType leaves
  // code 0 and no extension.
  struct FileCase {
    const char* children;
    int32_t fileType;
    const char* extension;
  } cases[] = {
      {"<DllName>enc_prores.dll</DllName><FType>mov</FType>", 2, ".mov"},
      {"<DllName>enc_prores.dll</DllName><FType>QTRef</FType>", 6, ".mov"},
      {"<DllName>enc_dv.dll</DllName><FType>Raw</FType>", 12, ".dif"},
      {"<DllName>enc_dv.dll</DllName><VType>DVCPro50</VType><FType>MXF</FType>", 14, ".mxf"},
      {"<DllName>enc_dv.dll</DllName><FType>MXF</FType>", 1, ".mxf"},
      {"<DllName>enc_mpeg2.dll</DllName><FType>XDCamHD422</FType>", 1, ".mxf"},
      {"<DllName>enc_mpeg2.dll</DllName><FType>P2</FType><Extension>.p2x</Extension>", 13, ".p2x"},
      {"<DllName>enc_mpeg2.dll</DllName><FType>Unknown</FType>", 0, ""},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.children);
    EncoderProfileSummary s;
    ASSERT_EQ(ReadEncoderProfile("", Profile(c.children), s), kEncoderProfileRead);
    EXPECT_EQ(qvn::media::Code(s.fileType), c.fileType);
    EXPECT_EQ(s.extension, c.extension);
  }
}

TEST(EncoderProfile, SettingsAndDefaults) {
  EncoderProfileSummary s;
  // Set beforehand to show that a profile without MaxAudiosOut leaves the caller's value alone;
  // the second profile gives 4 and does change it.
  s.audioChannels = 8;
  ASSERT_EQ(ReadEncoderProfile("", Profile("<DllName>enc_vc1.dll</DllName><TargetRes>HD1080i@25</TargetRes>"
                                           "<AudioMixDown><Mix ch=\"1\"/><Mix ch=\"2\"/></AudioMixDown>"
                                           "<ClosedCaptionPolicy>Skip</ClosedCaptionPolicy><FType>Vrk</FType>"
                                           "<SingleAudioFile>1</SingleAudioFile><VRate>-1</VRate>"),
                               s),
            kEncoderProfileRead);
  // The default, as the profile carries no name.
  EXPECT_EQ(s.displayName, "Transcoded");
  // Taken from the "@25" of the target size; the second profile has no such suffix and ends with
  // 0.
  EXPECT_EQ(s.frameRate, 25);
  EXPECT_EQ(s.scan, 1);
  // The inner markup is kept as written, without the AudioMixDown element around it.
  EXPECT_EQ(s.audioMixDown, "<Mix ch=\"1\"/><Mix ch=\"2\"/>");
  EXPECT_EQ(s.closedCaptionPolicy, 1);
  EXPECT_FALSE(s.singleAudioFile);  // read only for QuickTime reference files
  // The file type "Vrk" does not turn this on by itself, whereas the ProRes reference profile
  // below does.
  EXPECT_FALSE(s.vrkWriter);
  EXPECT_FALSE(s.stereo);
  // A rate of -1 counts as not given; stored directly in the unsigned field it would become
  // 4294967295.
  EXPECT_EQ(s.videoRate, 0u);
  EXPECT_EQ(s.audioChannels, 8);
  EXPECT_EQ(s.samplesPath, "/s");
  EXPECT_EQ(s.fileTypeName, "Vrk");

  EncoderProfileSummary r;
  ASSERT_EQ(ReadEncoderProfile("", Profile("<DllName>enc_prores.dll</DllName><TargetRes>HD720p</TargetRes>"
                                           "<FType>QTRef</FType><SingleAudioFile>1</SingleAudioFile>"
                                           "<ForceRender>1</ForceRender><MaxAudiosOut>4</MaxAudiosOut>"
                                           "<VType>PRORES_422LT</VType>"),
                               r),
            kEncoderProfileRead);
  // The same SingleAudioFile setting that was ignored above takes effect here, because the file
  // type is QTRef.
  EXPECT_TRUE(r.singleAudioFile);
  EXPECT_TRUE(r.forceRender);
  EXPECT_TRUE(r.vrkWriter);
  EXPECT_EQ(r.frameRate, 0);
  EXPECT_EQ(r.audioChannels, 4);
  EXPECT_EQ(r.fileTypeName, "QTRef");
  // The LT variant has its own code, apart from 19 for plain ProRes and 20 for HQ.
  EXPECT_EQ(qvn::media::Code(r.videoType), 26);
}

TEST(EncoderProfile, MissingSamplesFolderIsAddedWithTheTemplatesFolder) {
  EncoderProfileSummary s;
  // The empty second argument drops the helper's default samples path, leaving a configuration
  // element with nothing in it.
  const std::string text = Profile("<DllName>enc_dv.dll</DllName>", "");
  // The last argument is the fallback folder; it reaches the summary unchanged, closing backslash
  // included.
  ASSERT_EQ(ReadEncoderProfile("", text, s, "C:\\Apps\\Qvn\\MXF Templates\\"), kEncoderProfileRead);
  EXPECT_EQ(s.samplesPath, "C:\\Apps\\Qvn\\MXF Templates\\");
  // Confirms the premise: the folder found in the summary cannot have come from the profile text.
  EXPECT_EQ(text.find("MXFSamplesPath"), std::string::npos);
}

TEST(EncoderProfile, FileIsPreferredAndUnusableDocumentsAreRefused) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.File("p.xml");
  dir.WriteFile("p.xml", Profile("<DllName>enc_prores.dll</DllName>"));
  EncoderProfileSummary s;
  // File and text name different codecs, so the code tells which was read: 19 is the file's
  // ProRes, 3 would be the text's DV.
  EXPECT_EQ(ReadEncoderProfile(path, Profile("<DllName>enc_dv.dll</DllName>"), s), kEncoderProfileRead);
  EXPECT_EQ(qvn::media::Code(s.videoType), 19);
  // An unreadable file falls back on the text.
  EncoderProfileSummary t;
  EXPECT_EQ(ReadEncoderProfile(dir.File("none.xml"), Profile("<DllName>enc_dv.dll</DllName>"), t), kEncoderProfileRead);
  EXPECT_EQ(qvn::media::Code(t.videoType), 3);
  // A profile in the encoder namespace reads the same.
  EncoderProfileSummary n;
  // Here the encoder element is itself the root, and its configuration is empty: the element has
  // to be present but needs no content.
  EXPECT_EQ(ReadEncoderProfile("", "<VrkEncoder xmlns=\"http://www.vrksystems.example/XMLSchema/Encoders/\">"
                                   "<DllName>enc_prores.dll</DllName><VrkEncoderCfg/></VrkEncoder>", n),
            kEncoderProfileRead);
  EXPECT_EQ(qvn::media::Code(n.videoType), 19);

  // Text that does not parse, whether empty or with an unclosed element, is told apart from XML
  // that parses but cannot be used: two encoders where one is expected, no DllName, or no
  // VrkEncoderCfg.
  const struct {
    std::string text;
    int result;
  } refused[] = {
      {"", kEncoderProfileNotXml},
      {"<VrkEncoder>", kEncoderProfileNotXml},
      {"<a><VrkEncoder><DllName>x</DllName><VrkEncoderCfg/></VrkEncoder>"
       "<VrkEncoder><DllName>x</DllName><VrkEncoderCfg/></VrkEncoder></a>",
       kEncoderProfileUnusable},
      {"<VrkEncoder><VrkEncoderCfg/></VrkEncoder>", kEncoderProfileUnusable},
      {"<VrkEncoder><DllName>x</DllName></VrkEncoder>", kEncoderProfileUnusable},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.text);
    EncoderProfileSummary u;
    EXPECT_EQ(ReadEncoderProfile("", r.text, u), r.result);
  }
}

// The folder, the "lib" prefix, the extension and the letter case are all disregarded, and either
// kind of slash ends the folder: "C:\Plugins\ENC_DV.DLL" and "/usr/lib/qvn/libenc_dv.so" both come
// down to "enc_dv".
TEST(EncoderProfile, PluginNamesCompareByBaseName) {
  EXPECT_TRUE(SamePlugin("enc_dv.dll", "libenc_dv.so"));
  EXPECT_TRUE(SamePlugin("C:\\Plugins\\ENC_DV.DLL", "/usr/lib/qvn/libenc_dv.so"));
  // What remains must match as a whole: "enc_dv" is only the beginning of "enc_dvx", and "enc_hdv"
  // differs by one letter inside.
  EXPECT_FALSE(SamePlugin("enc_dv.dll", "enc_dvx.dll"));
  EXPECT_FALSE(SamePlugin("enc_hdv.dll", "enc_dv.dll"));
}

}  // namespace
