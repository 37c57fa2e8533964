// The clip information record: loading clip metadata XML, the target, the
// start and written ranges, and the report forms of clip positions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mediavocab/clipinfo/ClipPosition.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/tests/ClipFixture.h"

namespace {

using qvn::clipinfo::ClipValuesAt;

VrkMXFInfoEx Load(const ClipXmlSpec& spec) {
  VrkMXFInfoEx info("Test Device");
  EXPECT_TRUE(info.LoadFromVrkMetadatasXMLString(MakeClipXml(spec)));
  return info;
}

TEST(ClipInfoRecord, ConstructedEmpty) {
  VrkMXFInfoEx info;
  EXPECT_EQ(info.GetProcessingDevice(), "Undefined Processing Device");
  EXPECT_EQ(info.m_ulMediaLimitIn, VrkMXFInfoEx::kNoField);
  EXPECT_EQ(info.m_ulMediaLimitOut, VrkMXFInfoEx::kNoField);
  EXPECT_EQ(info.m_creationTime, -1);
  EXPECT_EQ(info.m_nFileGrowing, -1);
  EXPECT_EQ(info.GetClipInfoCount(), 0);
  VrkMXFInfoEx named("Quorvane 1.0");
  EXPECT_EQ(named.GetProcessingDevice(), "Quorvane 1.0");
}

TEST(ClipInfoRecord, LoadsMetadataXml) {
  ClipXmlSpec spec;
  spec.start = TcDate(0, 2014, 10, 5, 12, 30, 15, 10, 0);
  spec.extra = "<Other_Clip_Infos><AssetGUID>1234-ABCD</AssetGUID><LongClipName>Goal of the year</LongClipName>"
               "</Other_Clip_Infos>";
  VrkMXFInfoEx info = Load(spec);
  EXPECT_STREQ(info.m_szMaterialId, "MAT00001");
  EXPECT_EQ(info.m_nIn, 1000);
  EXPECT_EQ(info.m_nOut, 1500);
  EXPECT_EQ(info.m_nVideoSystem, 3);
  EXPECT_EQ(info.m_nVideoBitrate, 145);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), 6);  // ProRes
  EXPECT_EQ(info.m_nProResKind, 1);
  EXPECT_EQ(info.GetProcessingDevice(), "Test Device");
  EXPECT_EQ(info.GetAssetGUID(), "1234-ABCD");
  EXPECT_EQ(info.GetLongClipNameFromOtherInfos(), "Goal of the year");
  ASSERT_EQ(info.GetClipInfoCount(), 1);
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  EXPECT_STREQ(clip->m_szUmId, "UMID0001");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(clip->m_VarId), clip->m_nVarIdLength), "VAR-42");
  EXPECT_EQ(clip->m_nShortIn, 1100);
  EXPECT_EQ(clip->m_nShortOut, 1400);
  EXPECT_EQ(clip->m_nTcSystem, 3);
  // The time of day of the recorded start survives the round trip.
  const uint8_t* packed = clip->GetShortInPrimaryTc(nullptr);
  ASSERT_NE(packed, nullptr);
  uint8_t expected[8];
  spec.start.Encode8(false, expected);
  EXPECT_EQ(std::memcmp(packed, expected, 8), 0);
}

TEST(ClipInfoRecord, RefusedXmlLeavesTheRecord) {
  ClipXmlSpec spec;
  VrkMXFInfoEx info = Load(spec);
  for (const std::string& bad : {std::string("<VRK_Metadatas>"), std::string("<Other/>"), std::string()}) {
    EXPECT_FALSE(info.LoadFromVrkMetadatasXMLString(bad)) << bad;
    EXPECT_EQ(info.m_nIn, 1000);
    EXPECT_EQ(info.GetClipInfoCount(), 1);
  }
  // No free block: no GUID, and a broken block reads as none.
  EXPECT_EQ(info.GetAssetGUID(), "");
  info.m_szOtherClipInfosXml = "<Other_Clip_Infos><AssetGUID>x";
  EXPECT_EQ(info.GetAssetGUID(), "");
}

TEST(ClipInfoRecord, CopiesAreDeep) {
  ClipXmlSpec spec;
  VrkMXFInfoEx a = Load(spec);
  a.m_szTargetName = "D:\\out\\a.mxf";
  VrkMXFInfoEx b(a);
  b.GetClipInfo()->m_nShortIn = 7;
  b.m_szTargetName = "other";
  EXPECT_EQ(a.GetClipInfo()->m_nShortIn, 1100);
  EXPECT_EQ(a.m_szTargetName, "D:\\out\\a.mxf");
  VrkMXFInfoEx c;
  c = b;
  EXPECT_EQ(c.GetClipInfo()->m_nShortIn, 7);
  EXPECT_EQ(c.GetProcessingDevice(), "Test Device");
}

TEST(ClipInfoRecord, TargetOfAnOvxServerNamesTheClip) {
  struct Case {
    const char* path;
    int32_t type;
    uint16_t number;
    char camera;
  } cases[] = {
      {"ftp://user@10.0.0.5/clips/000123B.CLP", 100, 123, 'B'},
      {"C:\\clips\\000123B", 100, 123, 'B'},
      {"ftp://10.0.0.5/clips/000123B.CLP", 0, 111, 'A'},  // not a server target: unchanged
      {"ftp://10.0.0.5/clips/000123", 100, 111, 'A'},     // six characters: unchanged
  };
  for (const Case& c : cases) {
    VrkMXFInfoEx info;
    VrkMXFClipInfo clip;
    info.AddClipInfo(clip);
    info.SetTarget(c.path, c.type);
    EXPECT_EQ(info.m_szTargetName, c.path);
    EXPECT_EQ(info.m_nTargetType, c.type);
    EXPECT_EQ(info.GetClipInfo()->m_wClipNumber, c.number) << c.path;
    EXPECT_EQ(info.GetClipInfo()->m_cCamera, c.camera) << c.path;
  }
  VrkMXFInfoEx noClip;
  noClip.SetTargetName(nullptr, 100);
  EXPECT_EQ(noClip.m_szTargetName, "");
}

TEST(ClipInfoRecord, StartPositionMovesToAThousand) {
  ClipXmlSpec spec;
  spec.in = 400;
  spec.out = 900;
  spec.shortIn = 450;
  spec.shortOut = 800;
  spec.start = TcDate(0, 2014, 10, 5, 12, 0, 0, 0, 0);
  VrkMXFInfoEx info = Load(spec);
  info.m_ulMediaLimitIn = 400;
  info.m_ulMediaLimitOut = VrkMXFInfoEx::kNoField;
  info.GetClipInfo()->m_nShortRef = 500;
  info.GetClipInfo()->m_nOffsetTc = 2000;
  const auto before = ClipValuesAt(info, 0);
  info.EnsureMinimumIn();
  EXPECT_EQ(info.m_nIn, 1000);
  EXPECT_EQ(info.m_nOut, 1500);
  EXPECT_EQ(info.m_ulMediaLimitIn, 1000u);
  EXPECT_EQ(info.m_ulMediaLimitOut, VrkMXFInfoEx::kNoField);  // unset stays unset
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  EXPECT_EQ(clip->m_nShortIn, 1050);
  EXPECT_EQ(clip->m_nShortOut, 1400);
  EXPECT_EQ(clip->m_nShortRef, 1100);
  EXPECT_EQ(clip->m_nOffsetTc, 1400);
  // Timecodes stay: the recorded start still has the same time of day.
  EXPECT_EQ(ClipValuesAt(info, 0).tcText, before.tcText);

  info.m_nFieldOffset = 12;
  info.EnsureMinimumIn();
  EXPECT_EQ(info.m_nIn, 1000);
  EXPECT_EQ(info.m_nFieldOffset, 0);
  EXPECT_EQ(info.GetClipInfo()->m_nShortIn, 1050);
}

TEST(ClipInfoRecord, WrittenRangeFollowsTheFieldsWritten) {
  VrkMXFInfoEx info;
  VrkMXFClipInfo clip;
  info.AddClipInfo(clip);
  info.m_nIn = 1000;
  info.m_ulWrittenPositions = 250;
  info.UpdateWrittenRange();
  EXPECT_EQ(info.m_nOut, 1250);
  EXPECT_EQ(info.m_ulMediaLimitOut, 1250u);
  EXPECT_EQ(info.GetClipInfo()->m_nShortOut, 1250);

  // A growing record keeps its open end.
  VrkMXFInfoEx growing;
  growing.AddClipInfo(clip);
  growing.m_nFileGrowing = 1;
  growing.m_nIn = 1000;
  growing.GetClipInfo()->m_nShortOut = -1;
  growing.m_ulWrittenPositions = 10;
  growing.UpdateWrittenRange();
  EXPECT_EQ(growing.m_nOut, 1010);
  EXPECT_EQ(growing.m_ulMediaLimitOut, VrkMXFInfoEx::kNoField);
  EXPECT_EQ(growing.GetClipInfo()->m_nShortOut, -1);
}

TEST(ClipPosition, ReportFormsOfPositions) {
  ClipXmlSpec pal;
  pal.start = TcDate(0, 2014, 10, 5, 12, 30, 15, 10, 0);
  ClipXmlSpec dated = pal;
  dated.start = TcDate(0, 2013, 12, 31, 23, 59, 59, 24, 0);
  ClipXmlSpec ntsc;
  ntsc.videoSystem = 4;
  ntsc.standard = 1;
  ntsc.tcSystem = 4;
  ntsc.start = TcDate(2, 2014, 4, 9, 0, 0, 59, 29, 0);
  ClipXmlSpec none;  // no timecode in the clip
  struct Case {
    const char* name;
    const ClipXmlSpec* spec;
    int64_t offset;
    const char* number;
    const char* text;
    const char* date;
  } cases[] = {
      {"PAL start", &pal, 0, "2250770", "12:30:15:10 ", "2014-10-05"},
      {"PAL one second on", &pal, 50, "2250820", "12:30:16:10 ", "2014-10-05"},
      {"PAL backwards", &pal, -20, "2250750", "12:30:15:00 ", "2014-10-05"},
      {"past midnight", &dated, 2, "0", "00:00:00:00 ", "2014-01-01"},
      {"drop frame start", &ntsc, 0, "3598", "00:00:59;29 ", "2014-04-09"},
      {"drop frame skips ;00 and ;01", &ntsc, 2, "3600", "00:01:00;02 ", "2014-04-09"},
      {"no timecode", &none, 10, "4294967295", "invalid", "1970-01-01"},
  };
  for (const Case& c : cases) {
    const VrkMXFInfoEx info = Load(*c.spec);
    const auto v = ClipValuesAt(info, c.offset);
    EXPECT_EQ(v.tcNumber, c.number) << c.name;
    EXPECT_EQ(v.tcText, c.text) << c.name;
    EXPECT_EQ(v.date, c.date) << c.name;
  }
  const VrkMXFInfoEx empty;
  const auto v = ClipValuesAt(empty, 0);
  EXPECT_EQ(v.tcNumber + v.tcText + v.date, "");
}

TEST(ClipPosition, GopStartDefaultsToTheRecordedStart) {
  VrkMXFInfoEx info;
  info.m_nIn = 1000;
  info.m_nOut = 2000;
  EXPECT_EQ(qvn::clipinfo::GopStartField(info), 1000u);
  info.m_ulGopStartField = 994;
  EXPECT_EQ(qvn::clipinfo::GopStartField(info), 994u);
  const VrkMXFInfo& base = info;
  EXPECT_EQ(qvn::clipinfo::GopStartField(base), 994u);
  EXPECT_EQ(qvn::clipinfo::LastField(base), 2000u);
  VrkMXFInfo plain;
  plain.m_nIn = 5;
  EXPECT_EQ(qvn::clipinfo::GopStartField(plain), 5u);
}

}  // namespace
