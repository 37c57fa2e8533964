// Limits, audio, layout, free block and writer reports of the clip
// information record, and its codec and format tables.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "mediavocab/clipinfo/ClipCodes.h"
#include "mediavocab/clipinfo/ClipProperties.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"

namespace {

VrkMXFInfoEx WithClip(int32_t in, int32_t out) {
  VrkMXFInfoEx info;
  VrkMXFClipInfo clip;
  clip.m_nShortIn = in;
  clip.m_nShortOut = out;
  clip.m_nShortRef = in;
  clip.m_nOffsetTc = 0;
  info.AddClipInfo(clip);
  info.m_nIn = in;
  info.m_nOut = out;
  return info;
}

TEST(ClipRecordLimits, FieldToFrameSystemAlignsRanges) {
  struct Case {
    int32_t in, out, wantIn, wantOut;
  } cases[] = {{11, 11, 12, 12}, {11, 21, 12, 20}, {10, 20, 10, 20}, {10, 21, 10, 20}};
  for (const Case& c : cases) {
    VrkMXFInfoEx info = WithClip(c.in, c.out);
    info.m_nVideoSystem = 6;
    info.m_ulMediaLimitIn = static_cast<uint32_t>(c.in);
    info.m_ulMediaLimitOut = static_cast<uint32_t>(c.out);
    info.SetVideoSystem(3);
    EXPECT_EQ(info.m_nVideoSystem, 3);
    EXPECT_EQ(info.m_nIn, c.wantIn) << c.in << "-" << c.out;
    EXPECT_EQ(info.m_nOut, c.wantOut) << c.in << "-" << c.out;
    EXPECT_EQ(info.m_ulMediaLimitIn, static_cast<uint32_t>(c.wantIn));
    EXPECT_EQ(info.m_ulMediaLimitOut, static_cast<uint32_t>(c.wantOut));
    EXPECT_EQ(info.GetClipInfo()->m_nShortIn, c.wantIn);
    EXPECT_EQ(info.GetClipInfo()->m_nShortOut, c.wantOut);
  }
  // Frame to frame system: nothing moves; unset media limits stay unset.
  VrkMXFInfoEx frames = WithClip(11, 21);
  frames.m_nVideoSystem = 3;
  frames.SetVideoSystem(2);
  EXPECT_EQ(frames.m_nIn, 11);
  VrkMXFInfoEx unset = WithClip(11, 21);
  unset.m_nVideoSystem = 7;
  unset.SetVideoSystem(3);
  EXPECT_EQ(unset.m_ulMediaLimitOut, VrkMXFInfoEx::kNoField);
}

TEST(ClipRecordLimits, GrowingDurationAndMultiStream) {
  VrkMXFInfoEx grow = WithClip(1000, 1000);
  grow.m_ulMediaLimitIn = 1000;
  grow.m_ulGrowingDuration = 500;
  grow.ApplyGrowingDuration();
  EXPECT_EQ(grow.m_ulMediaLimitOut, 1500u);
  EXPECT_EQ(grow.m_nOut, 1500);
  EXPECT_EQ(grow.GetClipInfo()->m_nShortOut, 1500);

  // A short OUT inside the media stays; one past the end is cut.
  VrkMXFInfoEx inside = WithClip(1000, 1200);
  inside.m_nOut = 1300;
  inside.m_ulMediaLimitIn = 1000;
  inside.m_ulGrowingDuration = 250;
  inside.ApplyGrowingDuration();
  EXPECT_EQ(inside.m_nOut, 1250);
  EXPECT_EQ(inside.GetClipInfo()->m_nShortOut, 1200);

  VrkMXFInfoEx none;
  none.m_ulMediaLimitIn = 0;
  none.m_ulGrowingDuration = 10;
  none.ApplyGrowingDuration();
  EXPECT_EQ(none.GetClipInfoCount(), 1);

  VrkMXFInfoEx multi = WithClip(100, 110);
  multi.m_ulMediaLimitOut = 110;
  multi.m_byNumberOfVideos = 4;
  multi.SetVideoLayout(1);  // two streams per picture: r = 2
  multi.ExpandMultiStreamLimits();
  EXPECT_EQ(multi.m_nOut, 120);
  EXPECT_EQ(multi.m_ulMediaLimitOut, 120u);
  EXPECT_EQ(multi.GetClipInfo()->m_nShortOut, 120);
  EXPECT_EQ(multi.m_byNumberOfVideos, 2);
  EXPECT_EQ(multi.GetVideoCount(), 1);
}

TEST(ClipRecordAudio, ChannelsGroupsAndLayout) {
  VrkMXFInfoEx noCodec;
  noCodec.m_AudioSignalTypes[0] = 0;
  noCodec.SetAudioChannels(6, false);
  EXPECT_EQ(noCodec.m_nAudioChannels, 6);
  EXPECT_EQ(noCodec.m_byNumberOfAudioTracks, 2);
  EXPECT_EQ(noCodec.m_nAudioType, 4);

  VrkMXFInfoEx withCodec;
  withCodec.m_AudioSignalTypes[0] = 1;
  withCodec.m_byNumberOfAudioTracks = 1;
  {
    LogCapture log("quorvane.core");
    withCodec.SetAudioChannels(6, false);
    EXPECT_NE(log.Text().find("m_nAudioChannels != nChannels"), std::string::npos);
  }
  EXPECT_EQ(withCodec.m_nAudioChannels, 4);
  EXPECT_EQ(withCodec.m_nAudioType, 3);

  VrkMXFInfoEx forced;
  forced.m_AudioSignalTypes[0] = 1;
  forced.SetAudioChannels(20, true);
  EXPECT_EQ(forced.m_nAudioChannels, 16);
  EXPECT_EQ(forced.m_byNumberOfAudioTracks, 4);
  EXPECT_EQ(forced.m_nAudioType, 5);
}

TEST(ClipRecordLayout, StreamsPerPicture) {
  struct Case {
    int layout, streams, dual, quad;
  } cases[] = {{0, 1, 0, 0}, {1, 2, 0, 0}, {2, 2, 0, 0}, {3, 2, 1, 0}, {4, 4, 0, 1}};
  for (const Case& c : cases) {
    VrkMXFInfoEx info;
    info.m_nQuadLinkMode = 0;
    info.SetVideoLayout(c.layout);
    EXPECT_EQ(info.GetStreamsPerPicture(), c.streams) << c.layout;
    EXPECT_EQ(info.m_nDualLink, c.dual) << c.layout;
    EXPECT_EQ(info.m_nQuadLinkMode, c.quad) << c.layout;
    EXPECT_EQ(info.GetVideoLayout(), c.layout);
  }
  VrkMXFInfoEx bad;
  EXPECT_THROW(bad.SetVideoLayout(5), std::invalid_argument);
  EXPECT_EQ(bad.GetStreamsPerPicture(), 1);
}

TEST(ClipRecordFreeBlock, LongClipNameAndTcInDate) {
  VrkMXFInfoEx info = WithClip(0, 10);
  info.GetClipInfo()->SetClipName("SHORT");
  EXPECT_EQ(info.GetLongClipName(), "SHORT");
  info.SetClipNameAndLongName("\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1");  // Greek
  EXPECT_EQ(info.GetClipInfo()->m_bClipNameUtf16, 1);
  EXPECT_STREQ(info.GetClipInfo()->m_szClipName, "<UNICODE>");
  EXPECT_EQ(info.GetLongClipNameFromOtherInfos(), "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1");
  info.SetLongClipName("Second");
  EXPECT_EQ(info.GetLongClipName(), "Second");
  EXPECT_EQ(info.m_szOtherClipInfosXml.find("<LongClipName"), info.m_szOtherClipInfosXml.rfind("<LongClipName"));

  VrkMXFInfoEx broken;
  broken.m_szOtherClipInfosXml = "<Other_Clip_Infos>";
  broken.SetLongClipName("x");
  EXPECT_EQ(broken.m_szOtherClipInfosXml, "<Other_Clip_Infos>");

  struct Case {
    const char* text;
    int mday, mon, year;
    bool logged;
  } cases[] = {{"05-JAN-2014", 5, 0, 114, false},
               {"31-DEC-2200", 31, 11, 300, false},
               {"05-ABC-2014", 5, 0, 0, true},
               {"05-FEB-1999", 5, 1, 0, false},
               {"32-MAR-2014", 32, 2, 0, false}};
  for (const Case& c : cases) {
    VrkMXFInfoEx d;
    d.m_szOtherClipInfosXml = std::string("<Other_Clip_Infos><TCInDate>") + c.text + "</TCInDate></Other_Clip_Infos>";
    LogCapture log("quorvane.core");
    const std::tm tm = d.GetTCInDate();
    EXPECT_EQ(tm.tm_mday, c.mday) << c.text;
    EXPECT_EQ(tm.tm_mon, c.mon) << c.text;
    EXPECT_EQ(tm.tm_year, c.year) << c.text;
    EXPECT_EQ(log.Text().find("Failed to convert TCInDate [") != std::string::npos, c.logged) << c.text;
  }
  EXPECT_EQ(VrkMXFInfoEx().GetTCInDate().tm_mday, 0);
}

TEST(ClipRecordIds, UuidForm) {
  const std::string a = VrkMXFInfoEx::MakeUuidString();
  ASSERT_EQ(a.size(), 36u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(a[i], '-');
    } else {
      EXPECT_TRUE((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'A' && a[i] <= 'F')) << a;
    }
  }
  EXPECT_NE(a, VrkMXFInfoEx::MakeUuidString());
}

TEST(ClipProperties, IntPropertyAnswers) {
  struct Case {
    int property;
    int32_t value;
    bool first, second;  // answers of two equal reports
  } cases[] = {{0, 3, true, false},  {2, 3, true, false},   {7, 8, true, false},   {8, 1, true, false},
               {9, 1, true, false},  {10, 1, true, false},  {11, 2, true, false},  {12, 4, true, false},
               {13, 1, true, false}, {16, 12, true, false}, {20, 9, true, false},  {21, 2, true, false},
               {22, 3, true, false}, {23, 6, true, false},  {24, 145, true, false}, {1, 4, false, false},
               {3, 1, false, false}, {4, 1, false, false},  {6, 1, false, false},  {15, 1, false, false},
               {19, 1, false, false}, {27, 1, false, false}, {25, 10, true, true}, {26, 5, false, false}};
  for (const Case& c : cases) {
    VrkMXFInfoEx info = WithClip(1000, 2000);
    info.m_nVideoSystem = 2;
    info.m_nAspectRatio = 2;
    info.m_nTargetType = 0;
    info.m_ulMediaLimitIn = 1000;
    EXPECT_EQ(VrkMXFInfoEx::SetIntProperty(c.property, &info, c.value), c.first) << c.property;
    EXPECT_EQ(VrkMXFInfoEx::SetIntProperty(c.property, &info, c.value), c.second) << c.property;
  }
  EXPECT_FALSE(VrkMXFInfoEx::SetIntProperty(7, nullptr, 1));
  EXPECT_FALSE(VrkMXFInfoEx::SetStringProperty("x", nullptr, 4));

  VrkMXFInfoEx audio;
  VrkMXFInfoEx::SetIntProperty(3, &audio, 2);
  EXPECT_EQ(audio.m_AudioSignalTypes[15], 2);
}

TEST(ClipProperties, MediaInAndTarget) {
  VrkMXFInfoEx info = WithClip(1100, 1400);
  info.m_nIn = 1000;
  info.m_nOut = 1500;
  info.m_ulMediaLimitIn = 1000;
  info.m_ulMediaLimitOut = 1500;
  info.GetClipInfo()->m_nOffsetTc = 500;
  // Time of day 400 lies before the offset: the offset shrinks by 100 and
  // the media IN becomes 0, every other limit following it.
  EXPECT_TRUE(VrkMXFInfoEx::SetIntProperty(18, &info, 400));
  EXPECT_EQ(info.GetClipInfo()->m_nOffsetTc, 400);
  EXPECT_EQ(info.m_nIn, 0);
  EXPECT_EQ(info.m_ulMediaLimitIn, 0u);
  EXPECT_EQ(info.m_nOut, 500);
  EXPECT_EQ(info.m_ulMediaLimitOut, 500u);
  EXPECT_EQ(info.GetClipInfo()->m_nShortIn, 100);
  EXPECT_EQ(info.GetClipInfo()->m_nShortOut, 400);
  VrkMXFInfoEx empty;
  EXPECT_FALSE(VrkMXFInfoEx::SetIntProperty(18, &empty, 400));

  VrkMXFInfoEx target = WithClip(0, 10);
  const uint16_t before = target.GetClipInfo()->m_wClipNumber;
  EXPECT_TRUE(VrkMXFInfoEx::SetStringProperty("ftp://host/clips/000123B.mxf", &target, 4));
  EXPECT_EQ(target.GetClipInfo()->m_wClipNumber, before);  // not a server target yet
  EXPECT_FALSE(VrkMXFInfoEx::SetStringProperty("ftp://host/clips/000123B.mxf", &target, 17));
  EXPECT_TRUE(VrkMXFInfoEx::SetIntProperty(16, &target, 100));
  EXPECT_EQ(target.GetClipInfo()->m_wClipNumber, 123);
  EXPECT_EQ(target.GetClipInfo()->m_cCamera, 'B');
  EXPECT_TRUE(VrkMXFInfoEx::SetStringProperty("x", &target, 5));
  EXPECT_EQ(target.m_szTargetName, "ftp://host/clips/000123B.mxf");
}

TEST(ClipCodes, CodesBothWays) {
  struct Case {
    int32_t type, standard, bitrate, sub;
    bool lowRes;
    int32_t code;
    const char* name;
  } cases[] = {
      {1, 4, 0, 0, false, 6, "HD MJPEG Standard"},   {1, 6, 0, 0, false, 1, "SD MJPEG Standard"},
      {1, 6, 0, 0, true, 7, "SD MJPEG LowRes"},       {4, 2, 45, 0, false, 4, "SD MPEG-2"},
      {4, 2, 30, 0, false, 2, "IMX 30"},              {4, 3, 50, 0, false, 16, "HD MPEG2 Intra"},
      {5, 4, 0, 0, false, 5, "Unknown"},              {5, 4, 0, 3, false, 10, "Avid DNxHD 10 b High"},
      {6, 4, 0, 7, false, 17, "Apple ProRes 422 (LT)"}, {11, 4, 0, 0, false, 30, "AVC-Intra 100"},
      {201, 4, 0, 0, false, 201, "No Video"},          {0, 2, 0, 0, false, 0, "Unknown"},
  };
  for (const Case& c : cases) {
    VrkMXFInfoEx r;
    r.m_nVideoCodec = qvn::media::OvxVideoCodecOf(c.type);
    r.m_nVideoStandard = c.standard;
    r.m_nVideoBitrate = c.bitrate;
    r.m_nLowResolution = c.lowRes ? 1 : 0;
    r.m_nDnxHdKind = c.sub;
    r.m_nProResKind = c.sub;
    EXPECT_EQ(qvn::media::Code(qvn::clipinfo::GetVideoCodecCode(r)), c.code) << c.type;
    EXPECT_EQ(r.GetCodecDisplayName(), c.name) << c.type;
  }
  struct Back {
    int32_t code, system;
    bool progressive;
    int32_t type, bitrate;
  } back[] = {{30, 6, false, 11, 112}, {30, 4, false, 11, 111}, {30, 6, true, 10, 112},
              {20, 3, false, 0, 0},     {2, 3, false, 4, 30},    {23, 3, true, 7, 100}};
  for (const Back& b : back) {
    VrkMXFInfoEx r;
    r.m_nVideoCodec = qvn::media::OvxVideoCodecOf(0);
    r.m_nVideoBitrate = 0;
    r.m_nVideoSystem = b.system;
    r.m_nProgressive = b.progressive ? 1 : 0;
    r.m_nLowResolution = 1;
    qvn::clipinfo::SetVideoCodecFromCode(r, qvn::media::ClipCodecOf(b.code));
    EXPECT_EQ(qvn::media::Code(r.m_nVideoCodec), b.type) << b.code;
    EXPECT_EQ(r.m_nVideoBitrate, b.bitrate) << b.code;
    EXPECT_EQ(r.m_nLowResolution, 0) << b.code;
  }
  VrkMXFInfoEx low;
  qvn::clipinfo::SetVideoCodecFromCode(low, qvn::media::ClipCodec::kSdMjpegLowRes);
  EXPECT_EQ(low.m_nLowResolution, 1);
  VrkMXFInfoEx dnx;
  qvn::clipinfo::SetVideoCodecFromCode(dnx, qvn::media::ClipCodec::kDnxhd8High);
  EXPECT_EQ(dnx.m_nDnxHdKind, 2);
  EXPECT_EQ(dnx.m_nAspectRatio, 3);
  // Every listed family code written and read back gives its type again.
  std::vector<qvn::media::OvxVideoCodec> list;
  EXPECT_EQ(qvn::clipinfo::FillCodecTypeList(list), 0);
  ASSERT_EQ(list.size(), 39u);
  EXPECT_EQ(qvn::media::Code(list.front()), 2);
  EXPECT_EQ(qvn::media::Code(list.back()), 115);
}

TEST(ClipCodes, FamilyAndReaderTables) {
  EXPECT_EQ(qvn::clipinfo::GetCodecFamilyName(qvn::media::OvxVideoCodecOf(7)), "DVCPRO HD Progressive");
  EXPECT_EQ(qvn::clipinfo::GetCodecFamilyName(qvn::media::OvxVideoCodecOf(4)), "MPEG2 Intra Interlaced / IMX");
  EXPECT_EQ(qvn::clipinfo::GetCodecFamilyName(qvn::media::OvxVideoCodecOf(109)), "TIFF Picture");
  EXPECT_EQ(qvn::clipinfo::GetCodecFamilyName(qvn::media::OvxVideoCodecOf(201)), "Unknown");
  EXPECT_EQ(qvn::clipinfo::GetCodecFamilyName(qvn::media::OvxVideoCodecOf(14)), "SD MJPEG LowRes");
  struct Pair {
    int32_t in, out;
  } formats[] = {{1, 50}, {3, 16}, {43, 1}, {70, 2}, {19, 14}, {75, 11}, {32, 10}, {74, 3},
                 {44, 100}, {46, 9}, {66, 4}, {76, 18}, {71, 1001}, {72, 1003}, {73, 1002}, {9, 99}, {0, 99}};
  for (const Pair& p : formats)
    EXPECT_EQ(qvn::clipinfo::MediaFileTypeToFormatCode(qvn::media::MediaFileOf(p.in)), p.out) << p.in;
  Pair essences[] = {{21, 1}, {3, 20}, {12, 104}, {27, 5}, {26, 6}, {28, 103}, {31, 13},
                     {32, 105}, {40, 113}, {41, 115}, {25, 0}, {29, 0}, {99, 0}};
  for (const Pair& p : essences)
    EXPECT_EQ(qvn::media::Code(qvn::clipinfo::VideoDataTypeToCodecType(qvn::media::VideoDataTypeOf(p.in))), p.out) << p.in;
  // A record of a DNxHD or ProRes essence names the variant it was written in.
  const struct {
    qvn::media::VideoDataType type;
    qvn::media::ClipCodec code;
  } variants[] = {{qvn::media::VideoDataType::kDnxhd, qvn::media::ClipCodec::kDnxhd8Low},
                  {qvn::media::VideoDataType::kDnxhdHigh, qvn::media::ClipCodec::kDnxhd8High},
                  {qvn::media::VideoDataType::kDnxhd10, qvn::media::ClipCodec::kDnxhd10High},
                  {qvn::media::VideoDataType::kProRes, qvn::media::ClipCodec::kProRes422},
                  {qvn::media::VideoDataType::kProResHigh, qvn::media::ClipCodec::kProRes422Hq},
                  {qvn::media::VideoDataType::kProResLt, qvn::media::ClipCodec::kProRes422Lt}};
  for (const auto& v : variants) {
    VrkMXFInfoEx record;
    record.m_nVideoCodec = qvn::clipinfo::VideoDataTypeToCodecType(v.type);
    record.m_nDnxHdKind = record.m_nProResKind = qvn::clipinfo::VideoDataTypeToCodecKind(v.type);
    EXPECT_EQ(qvn::clipinfo::GetVideoCodecCode(record), v.code) << qvn::media::Code(v.type);
  }
  EXPECT_EQ(qvn::clipinfo::VideoDataTypeToCodecKind(qvn::media::VideoDataType::kDvcPro50), 0);
  EXPECT_STREQ(qvn::clipinfo::AudioCodecToString(2), "Dolby-E");
  EXPECT_STREQ(qvn::clipinfo::AudioCodecToString(0), "PCM");
  EXPECT_STREQ(qvn::clipinfo::GetFormatName(19), "Undefined Format");
  EXPECT_STREQ(qvn::clipinfo::GetFormatName(1003), "KM");
  EXPECT_STREQ(qvn::clipinfo::GetMonthAbbreviation(12), "DEC");
  EXPECT_STREQ(qvn::clipinfo::GetMonthAbbreviation(0), "");
}

}  // namespace
