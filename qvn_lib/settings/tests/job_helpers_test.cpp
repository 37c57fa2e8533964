#include "qvn_lib/settings/JobHelpers.h"

#include <gtest/gtest.h>

#include "mediavocab/clipmeta/info/VrkMXFInfo.h"

namespace {

using QvnJobHelpers::ClipVideoFormat;

struct Clip {
  int codec;
  int standard = 2;
  int bitrate = 0;
  int dnx = 0;
  int prores = 0;
  int lowRes = 0;
  int progressive = 0;
};

VrkMXFInfo Info(const Clip& c) {
  VrkMXFInfo info;
  info.m_nCompressionType = c.codec;
  info.m_nVideoStandard = c.standard;
  info.m_nVideoBitrate = c.bitrate;
  info.m_nDnxHdKind = c.dnx;
  info.m_nProResKind = c.prores;
  info.m_nLowResolution = c.lowRes;
  info.m_nProgressive = c.progressive;
  info.m_nVideoSystem = 2;
  info.m_nAspectRatio = 3;
  return info;
}

TEST(ClipVideoFormatTest, CodecTypesMapToVideoDataTypes) {
  struct Case {
    Clip clip;
    int32_t type;
  };
  const Case cases[] = {
      {{.codec = 1, .lowRes = 1}, 21}, {{.codec = 1, .progressive = 1}, 2}, {{.codec = 1}, 1},
      {{.codec = 2}, 9}, {{.codec = 3}, 17}, {{.codec = 4, .standard = 1, .bitrate = 30}, 6},
      {{.codec = 4, .standard = 2, .bitrate = 40}, 7}, {{.codec = 4, .standard = 2, .bitrate = 50}, 8},
      {{.codec = 4, .standard = 4, .bitrate = 50}, 18}, {{.codec = 5, .dnx = 2}, 15}, {{.codec = 5, .dnx = 3}, 27},
      {{.codec = 5, .dnx = 1}, 14}, {{.codec = 5}, 14}, {{.codec = 6, .prores = 2}, 20},
      {{.codec = 6, .prores = 3}, 26}, {{.codec = 6, .prores = 1}, 19}, {{.codec = 7}, 11}, {{.codec = 8}, 10},
      {{.codec = 9}, 5}, {{.codec = 10}, 23}, {{.codec = 11}, 23}, {{.codec = 12}, 31}, {{.codec = 13}, 31},
      {{.codec = 31}, 13},
  };
  for (const Case& c : cases) {
    ClipVideoFormat out;
    EXPECT_TRUE(QvnJobHelpers::GetClipVideoFormat(Info(c.clip), out)) << c.clip.codec;
    EXPECT_EQ(out.videoDataType, qvn::media::VideoDataTypeOf(c.type))
        << "codec " << c.clip.codec << " bitrate " << c.clip.bitrate;
  }
}

TEST(ClipVideoFormatTest, UnknownCodecKeepsTheTypeButSetsTheRest) {
  for (int codec : {0, 14, 20, 32, 201}) {
    ClipVideoFormat out;
    out.videoDataType = qvn::media::VideoDataTypeOf(77);
    EXPECT_FALSE(QvnJobHelpers::GetClipVideoFormat(Info({.codec = codec, .standard = 4, .progressive = 1}), out));
    EXPECT_EQ(out.videoDataType, qvn::media::VideoDataTypeOf(77));
    EXPECT_EQ(out.resolution, 4u);
    EXPECT_TRUE(out.progressive);
    EXPECT_EQ(out.aspectRatio, 3);
  }
}

TEST(ClipVideoFormatTest, Resolutions) {
  struct Case {
    int standard;
    int lowRes;
    int system;
    uint32_t resolution;
  };
  for (Case c : {Case{1, 0, 2, 1}, Case{2, 0, 2, 2}, Case{3, 0, 2, 3}, Case{4, 0, 2, 4}, Case{6, 0, 2, 5},
                 Case{5, 0, 2, 99}, Case{2, 1, 3, 18}, Case{2, 1, 2, 17}}) {
    VrkMXFInfo info = Info({.codec = 1, .standard = c.standard, .lowRes = c.lowRes});
    info.m_nVideoSystem = c.system;
    ClipVideoFormat out;
    out.resolution = 99;
    QvnJobHelpers::GetClipVideoFormat(info, out);
    EXPECT_EQ(out.resolution, c.resolution) << c.standard << " " << c.lowRes;
  }
}

class FakeDestination : public QvnJobHelpers::IEncoderProfileDestination {
 public:
  bool loaded = false;
  int loaderResult = 1;
  int loads = 0;
  bool serverClip = false;
  int32_t configFormat = -1;
  std::string configExtension = "mov";
  int32_t targetFormat = 3;
  std::string extension;

  bool IsEncoderConfigLoaded() const override { return loaded; }
  int LoadEncoderProfile() override {
    ++loads;
    loaded = loaderResult == 1;
    return loaderResult;
  }
  bool IsServerClip() const override { return serverClip; }
  int32_t GetConfigTargetFormat() const override { return configFormat; }
  void SetConfigTargetFormat(int32_t f) override { configFormat = f; }
  std::string GetConfigExtension() const override { return configExtension; }
  void SetTargetFormat(int32_t f) override { targetFormat = f; }
  std::string GetFileExtension() const override { return extension; }
  void SetFileExtension(const std::string& e) override { extension = e; }
};

TEST(ApplyEncoderProfileTest, LoadsOnceAndAppliesFormatAndExtension) {
  FakeDestination d;
  d.configFormat = 11;
  EXPECT_EQ(QvnJobHelpers::ApplyEncoderProfile(d), 1);
  EXPECT_EQ(d.targetFormat, 11);
  EXPECT_EQ(d.extension, "mov");
  EXPECT_EQ(QvnJobHelpers::ApplyEncoderProfile(d), 1);
  EXPECT_EQ(d.loads, 1);

  FakeDestination named;
  named.extension = "mxf";  // a destination that names its extension keeps it
  EXPECT_EQ(QvnJobHelpers::ApplyEncoderProfile(named), 1);
  EXPECT_EQ(named.extension, "mxf");
  EXPECT_EQ(named.targetFormat, 3);  // the profile names no format

  FakeDestination server;
  server.serverClip = true;
  EXPECT_EQ(QvnJobHelpers::ApplyEncoderProfile(server), 1);
  EXPECT_EQ(server.targetFormat, QvnJobHelpers::kServerClipFormat);
}

TEST(ApplyEncoderProfileTest, ALoaderFailureIsReturnedAndChangesNothing) {
  for (int rc : {2, 0, 7}) {
    FakeDestination d;
    d.loaderResult = rc;
    d.configFormat = 11;
    EXPECT_EQ(QvnJobHelpers::ApplyEncoderProfile(d), rc);
    EXPECT_EQ(d.targetFormat, 3);
    EXPECT_EQ(d.extension, "");
  }
}

}  // namespace
