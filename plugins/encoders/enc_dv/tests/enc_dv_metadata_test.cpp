// What the DV encoder hands its writer beside the pictures: the clip
// information completed by the encoder (as the clip metadata text) and the
// closed-caption policy, checked in the QuickTime movies it writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"
#include "transcoder/module/MMETranscoderModule.h"
#include "vrktranscoder/encoder/VrkEncoder.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

namespace ts = qvn::testsupport;
namespace fs = std::filesystem;

namespace {

// One 1080i25 frame as the transcoder hands it over: picture, stereo audio
// and, when given, one CEA-708 caption packet.
struct Frame {
  std::vector<std::uint8_t> picture = std::vector<std::uint8_t>(1920u * 1080u * 2u, 128);
  std::vector<std::vector<float>> audio = std::vector<std::vector<float>>(2, std::vector<float>(1920, 0.1f));
  std::string caption;
  std::shared_ptr<zok::ISampleContainer> container = zok::CreateSampleContainer();

  Frame(int index, const std::string& cc) : caption(cc) {
    for (std::size_t i = 0; i < picture.size(); i += 2) picture[i] = static_cast<std::uint8_t>(40 + 10 * index);
    auto params = std::make_shared<zok::RawVideoParameters>();
    params->SetVideoWidth(1920);
    params->SetVideoHeight(1080);
    params->SetVideoChroma(static_cast<zok::VideoChroma>(2));
    params->SetFourCC(static_cast<zok::FourCC>(fourcc::YUY2));
    params->SetScanMode(zok::scan_mode_Interlaced);
    params->SetVideoSystem(static_cast<VrkTbx::VideoSystem>(3));
    auto buffer = zok::CreateBuffer();
    buffer->Attach(picture.data(), static_cast<std::uint32_t>(picture.size()),
                   static_cast<std::uint32_t>(picture.size()));
    auto video = zok::CreateTrack("v", 1, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
    container->AddSample(
        zok::CreateVideoSample(params, zok::CreateChannelInfo(video, {}), buffer, zok::TimeLimits(index, 1, 25, 1)));
    std::vector<float*> p = {audio[0].data(), audio[1].data()};
    auto list = zok::CreateAudioSampleListCopyPointer(p.data(), 1920, 2, 48000, 0.0);
    container->AddSampleList(zok::ISampleContainer::AudioSamples(list.begin(), list.end()));
    if (!caption.empty()) {
      auto track = zok::CreateTrack("cc", 0, zok::kContentAncillary, 1, zok::CreateTrackCreatorIdentifier(""));
      const auto family = MediaTypes::closed_caption_cea708;
      auto anc = zok::CreateAncillaryParameters(zok::AncillaryIdHelper::GetDataId(family),
                                                zok::AncillaryIdHelper::GetSecondDataId(family),
                                                MediaTypes::VANC_Field1, 9);
      container->AddSample(zok::CreateAncillarySample(
          anc, zok::CreateChannelInfo(track, {}),
          zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(caption.data()),
                            static_cast<std::uint32_t>(caption.size())),
          zok::TimeLimits()));
    }
  }
};

std::string CaptionPacket(int i) { return "\x96\x69\x10\x4F" + std::string(6 + i, static_cast<char>('a' + i)); }

std::string Probe(const std::vector<std::string>& args) {
  const auto r = ts::RunCommand(args);
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.out;
}

class EncDvMetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR);
    // The QuickTime writers map clip metadata into the movie through this file.
    const fs::path folder = root.Root() / "LocalAppData" / "Quorvane";
    fs::create_directories(folder);
    std::ofstream(folder / "VrkQTMetaDic.xml")
        << "<Map><MetaValue VrkMeta=\"//Ovx_Video_Bitrate\" QTMeta=\"com.test.bitrate\"/>"
           "<MetaValue VrkMeta=\"//Ovx_Video_Std_str\" QTMeta=\"com.test.standard\"/>"
           "<MetaValue VrkMeta=\"//Ovx_Name\" QTMeta=\"com.test.name\"/>"
           "<MetaValue VrkMeta=\"//Ovx_Material_ID\" QTMeta=\"com.test.material\"/></Map>";
  }
  void TearDown() override { qvn::platform::plugin::SetPluginFolder({}); }

  // Five frames through the module; the frames carry captions when asked.
  void Encode(const std::string& target, const std::string& tags, const char* metadata, bool captions) {
    CMMETranscoderModule m;
    ASSERT_EQ(m.LoadEncoder("enc_dv.dll", "", nullptr, 0), 0);
    ASSERT_EQ(m.ConfigWithMetadata(target.c_str(), ("<VrkEncoderCfg>" + tags + "</VrkEncoderCfg>").c_str(), metadata),
              0);
    ASSERT_EQ(m.Initialize(3, 0, 10, 3, 2), 0);
    for (int i = 0; i < 5; ++i) {
      Frame f(i, captions ? CaptionPacket(i) : std::string());
      ASSERT_EQ(m.PushFrame(f.container), 0) << i;
    }
    std::string error;
    m.GetLastErrorMsg(&error);
    ASSERT_EQ(m.Close(), 0) << error;
  }

  ts::ScopedRoot root{"qvn-encdv-meta-"};
  ts::TempDir dir{"qvn-encdv-meta-out-"};
};

// The given metadata keeps what the encoder does not own (the material id) and
// gains what it decides: bit rate, picture standard and the target as name.
TEST_F(EncDvMetadataTest, ClipInformationOfTheEncoderReachesTheMovie) {
  VrkMXFInfoEx given;
  given.AddClipInfo(VrkMXFClipInfo());
  given.SetMaterialId("MAT00042");
  given.m_nVideoBitrate = 0;
  given.m_nVideoStandard = 2;
  const std::string metadata = VrkMXFInfoEx::GetMetadataXmlString(given, "", 0);
  ASSERT_NE(metadata.find("MAT00042"), std::string::npos);

  struct Case {
    const char* name;
    const char* tags;
    const char* bitrate;
    const char* standard;
  } cases[] = {
      {"dv50.mov", "<FType>QT</FType><VType>DVCPro50</VType>", "50", "SD_625"},
      {"dvhd.mov", "<FType>QT</FType><VType>DVCProHD</VType>", "100", "HD_1080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir.FileString(c.name);
    Encode(target, c.tags, metadata.c_str(), false);
    EXPECT_EQ(Probe({"ffprobe", "-v", "error", "-show_entries",
                   "format_tags=com.test.bitrate,com.test.standard,com.test.name,com.test.material", "-of",
                   "default=nw=1", target}),
              std::string("TAG:com.test.bitrate=") + c.bitrate + "\nTAG:com.test.standard=" + c.standard +
                  "\nTAG:com.test.name=" + target + "\nTAG:com.test.material=MAT00042\n");
  }

  // Without clip metadata the writer gets none: the movie has no metadata map.
  const std::string bare = dir.FileString("bare.mov");
  Encode(bare, "<FType>QT</FType><VType>DVCPro50</VType>", nullptr, false);
  EXPECT_EQ(Probe({"ffprobe", "-v", "error", "-show_entries", "format_tags=com.test.bitrate", "-of", "default=nw=1",
                 bare}),
            "");
}

// "ClosedCaptionPolicy" keep gives the movie a caption track and the OP1a file
// an ancillary stream, both holding the frames' packets; skip (the default)
// drops them.
TEST_F(EncDvMetadataTest, ClosedCaptionPolicyDecidesTheCaptionTrack) {
  const std::string kept = dir.FileString("kept.mov"), skipped = dir.FileString("skipped.mov");
  Encode(kept, "<FType>QT</FType><VType>DVCPro50</VType><ClosedCaptionPolicy>keep</ClosedCaptionPolicy>", nullptr,
         true);
  Encode(skipped, "<FType>QT</FType><VType>DVCPro50</VType>", nullptr, true);
  const auto tags = [&](const std::string& path) {
    return Probe({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_tag_string", "-of", "csv=p=0",
                path});
  };
  EXPECT_EQ(tags(kept), "video,dv5p\naudio,in24\nsubtitle,c708\ndata,tmcd\n");
  EXPECT_EQ(tags(skipped), "video,dv5p\naudio,in24\ndata,tmcd\n");
  // Each packet of the track is a "ccdp" atom around the frames' caption bytes.
  const std::string file = ts::ReadFile(kept);
  for (int i = 0; i < 5; ++i) EXPECT_NE(file.find("ccdp" + CaptionPacket(i)), std::string::npos) << i;

  // OP1a: an ancillary (436M) stream whose elements hold each frame's packet.
  const std::string op1a = dir.FileString("kept.mxf"), op1aSkipped = dir.FileString("skipped.mxf");
  Encode(op1a, "<FType>MXFOP1a</FType><VType>DVCPro50</VType><ClosedCaptionPolicy>keep</ClosedCaptionPolicy>",
         nullptr, true);
  Encode(op1aSkipped, "<FType>MXFOP1a</FType><VType>DVCPro50</VType>", nullptr, true);
  const auto types = [&](const std::string& path) {
    return Probe({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path});
  };
  EXPECT_EQ(types(op1a), "data\nvideo\naudio\naudio\n");
  EXPECT_EQ(types(op1aSkipped), "video\naudio\naudio\n");
  const std::string mxf = ts::ReadFile(op1a);
  for (int i = 0; i < 5; ++i) EXPECT_NE(mxf.find(CaptionPacket(i)), std::string::npos) << i;
}

}  // namespace
