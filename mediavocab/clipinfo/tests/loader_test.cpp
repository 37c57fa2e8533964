// Clip metadata documents read into records: golden round trips, clip
// choice, missing and empty elements, files, the free block of a request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mediavocab/clipinfo/MetadataFileOpener.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/VrkXmlSerializer.h"
#include "mediavocab/clipinfo/tests/FixedClock.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "testsupport/testsupport.h"

namespace {

using clipinfotest::kFixedClock;
const qvn::clipinfo::SideFileReadOptions kNoWait{[](int) {}, nullptr};

using qvn::testsupport::ScopedEnv;
using qvn::testsupport::TempDir;

std::string ReadGolden(const char* name) {
  std::ifstream in(std::string(CLIPINFO_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tzset();
  }
  void TearDown() override {
    tzset();
  }
  ScopedEnv m_tz{"TZ", std::string("UTC")};
};

std::string Save(const VrkMXFInfoEx& info) {
  return CVrkXmlSerializer::ToText(*CVrkXmlSerializer::Serialize(info, "", -1, kFixedClock));
}

TEST_F(LoaderTest, GoldenLoadsAndSavesBack) {
  const std::string golden = ReadGolden("full_record.vrk.xml");
  VrkMXFInfoEx info;
  ASSERT_TRUE(VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(-1, "", golden, info));
  EXPECT_EQ(Save(info), golden);
  // The one-argument form takes the same road for this root.
  VrkMXFInfoEx again;
  ASSERT_TRUE(again.LoadFromVrkMetadatasXMLString(golden));
  EXPECT_EQ(Save(again), golden);
}

TEST_F(LoaderTest, ClipChoice) {
  const std::string doc = ReadGolden("three_clips.vrk.xml");
  struct Case {
    int type;
    const char* id;
    bool ok;
    const char* varId;
  } cases[] = {{-1, "", true, "VAR-42"},       {0, "UMID0001", true, "VAR-43"},  // a later match wins
               {0, "UMID0003", true, "VAR-44"}, {1, "VAR-44", true, "VAR-44"},
               {0, "", false, nullptr},         {1, "NONE", false, nullptr},     {7, "x", false, nullptr}};
  for (const Case& c : cases) {
    VrkMXFInfoEx info;
    LogCapture log("quorvane.core");
    EXPECT_EQ(VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(c.type, c.id, doc, info), c.ok) << c.type << c.id;
    // The media description is read before the clip is chosen.
    EXPECT_EQ(info.m_nIn, 1000) << c.type << c.id;
    if (c.ok) {
      const VrkMXFClipInfo* clip = info.GetClipInfo();
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(clip->m_VarId), clip->m_nVarIdLength), c.varId);
    }
  }
  VrkMXFInfoEx empty;
  LogCapture log("quorvane.core");
  EXPECT_FALSE(VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(0, "", doc, empty));
  EXPECT_NE(log.Text().find("failed to find clip with UmID=[] ---> unable to load clip metadatas"), std::string::npos);
}

TEST_F(LoaderTest, SecondClipValues) {
  VrkMXFInfoEx info;
  ASSERT_TRUE(VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(1, "VAR-43", ReadGolden("three_clips.vrk.xml"), info));
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  EXPECT_EQ(clip->m_bClipNameUtf16, 1);  // Greek: held as UTF-16, the tab a blank
  EXPECT_STREQ(clip->m_szClipName, "<UNICODE>");
  EXPECT_EQ(info.GetLongClipName(), "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 GR");
  EXPECT_EQ(clip->m_byUserNumber, 255);  // empty as absent
  EXPECT_EQ(clip->m_nShortRef, 1100 / 2 + 1400 / 2);  // outside IN/OUT: the middle
  EXPECT_NE(info.m_szOtherClipInfosXml.find("<Halvorin_Clip_Infos>"), std::string::npos);
  EXPECT_EQ(info.GetAssetGUID(), "11111111-2222-3333-4444-555555555555");
  // Saved again, the clip keeps its Halvorin block and the UTF-16 name.
  const std::string saved = Save(info);
  EXPECT_NE(saved.find("<Ovx_ClipName>\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 GR</Ovx_ClipName>"),
            std::string::npos);
  EXPECT_NE(saved.find("<Halvorin_Clip_Infos>"), std::string::npos);
  EXPECT_EQ(saved.find("<Other_Clip_Infos>"), std::string::npos);
}

TEST_F(LoaderTest, MediaDescriptionRules) {
  const std::string base =
      "<Vrk_Metadatas><General_Infos><File_Growing>2</File_Growing><Tarro_File_Infos>"
      "<Ovx_TC_System>7</Ovx_TC_System><Ovx_Video_Codec>30</Ovx_Video_Codec><Ovx_Video_System>6</Ovx_Video_System>"
      "<Ovx_Video_Type>3</Ovx_Video_Type><Ovx_Nb_Videos>1</Ovx_Nb_Videos><Ovx_Audio_Codec>1</Ovx_Audio_Codec>"
      "<Ovx_Audio_Channels>";
  std::string channels;
  for (int i = 0; i < 18; ++i) channels += "<Ovx_Audio_Channel>" + std::to_string(i % 2) + "</Ovx_Audio_Channel>";
  const std::string doc = base + channels +
                          "</Ovx_Audio_Channels></Tarro_File_Infos></General_Infos>"
                          "<Clips_Infos><Clip><Tarro_Clip_Infos/></Clip></Clips_Infos></Vrk_Metadatas>";
  VrkMXFInfoEx info;
  LogCapture log("quorvane.core");
  ASSERT_TRUE(VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(-1, "", doc, info));
  EXPECT_EQ(info.m_nFileGrowing, 2);
  EXPECT_EQ(info.GetClipInfo()->m_nTcSystem, 4);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), 11);  // interlaced AVC-Intra 100
  EXPECT_EQ(info.m_nVideoBitrate, 112);
  EXPECT_EQ(info.GetVideoLayout(), 4);
  EXPECT_EQ(info.m_byNumberOfVideos, 4);
  EXPECT_EQ(info.m_AudioSignalTypes[1], 2);  // Dolby-E
  EXPECT_EQ(info.m_AudioSignalTypes[15], 2);
  EXPECT_NE(log.Text().find("more than 16 audio channels"), std::string::npos);
  EXPECT_EQ(info.GetClipInfo()->m_byUserNumber, 255);
  EXPECT_EQ(info.GetClipInfo()->m_nShortOut, -1);

  // A record with a codec keeps it, and its layout.
  VrkMXFInfoEx coded;
  coded.m_nVideoCodec = qvn::media::OvxVideoCodecOf(6);
  ASSERT_TRUE(VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(-1, "", doc, coded));
  EXPECT_EQ(qvn::media::Code(coded.m_nVideoCodec), 6);
  EXPECT_EQ(coded.GetVideoLayout(), 0);

  VrkMXFInfoEx bad;
  EXPECT_FALSE(VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(-1, "", "<Vrk_Metadatas>", bad));
  EXPECT_FALSE(VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(-1, "", "<Vrk_Metadatas/>", bad));
}

TEST_F(LoaderTest, BoundariesAgainstMediaLimits) {
  auto doc = [](int in, int out, int offset) {
    return "<Vrk_Metadatas><General_Infos><Tarro_File_Infos><Ovx_IN>" + std::to_string(in) + "</Ovx_IN><Ovx_OUT>" +
           std::to_string(out) + "</Ovx_OUT><Ovx_Offset_TC>" + std::to_string(offset) +
           "</Ovx_Offset_TC></Tarro_File_Infos></General_Infos><Clips_Infos><Clip/></Clips_Infos></Vrk_Metadatas>";
  };
  VrkMXFInfoEx other;
  other.m_nIn = 1000;
  other.m_ulMediaLimitIn = 1100;
  other.m_ulMediaLimitOut = 1300;
  ASSERT_TRUE(VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(-1, "", doc(5000, 6000, 0), other));
  EXPECT_EQ(other.m_ulMediaLimitIn, 5100u);
  EXPECT_EQ(other.m_ulMediaLimitOut, 5300u);
  EXPECT_EQ(other.m_nOut, 6000);

  // XDCAM HD clip whose limits start at the media IN: re-based on the file.
  VrkMXFInfoEx xd;
  xd.m_nVideoCodec = qvn::media::OvxVideoCodecOf(31);
  xd.m_nVideoSystem = 3;
  xd.m_nIn = 200;
  xd.m_ulMediaLimitIn = 200;
  xd.m_ulMediaLimitOut = 700;
  VrkMXFClipInfo clip;
  clip.m_nOffsetTc = 4319800 - 200;  // limit IN at 23:59:56:00
  xd.AddClipInfo(clip);
  LogCapture log("quorvane.core");
  ASSERT_TRUE(VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(-1, "", doc(0, 400, 500), xd));
  // The file starts 00:00:10:00 the next day: 700 fields after the limit.
  EXPECT_EQ(xd.m_nIn, 4320000);
  EXPECT_EQ(xd.m_nOut, 4320400);
  EXPECT_EQ(xd.m_ulMediaLimitIn, 4320000u - 700u);
  EXPECT_EQ(xd.m_ulMediaLimitOut, 4320000u - 700u + 500u);
  EXPECT_NE(log.Text().find("FldIn != FileFldIn, working with an offset !"), std::string::npos);
}

TEST_F(LoaderTest, FilesAndRetries) {
  TempDir dir("qvn-clipxml-");
  const std::string media = dir.FileString("clip.mov");
  dir.WriteFile("clip.vrk.xml", ReadGolden("full_record.vrk.xml"));
  VrkMXFInfoEx info;
  EXPECT_TRUE(VrkMXFInfoEx::LoadFromVrkMetadatasFile("", media, info, -1, "", kNoWait));
  EXPECT_STREQ(info.m_szMaterialId, "MAT00001");

  dir.MakeDir("meta");
  dir.WriteFile("meta/other.vrk.xml", ReadGolden("three_clips.vrk.xml"));
  VrkMXFInfoEx fromFolder;
  EXPECT_TRUE(VrkMXFInfoEx::LoadFromVrkMetadatasFile(dir.FileString("meta") + "/", dir.FileString("other.mxf"),
                                                     fromFolder, 1, "VAR-44", kNoWait));
  VrkMXFInfoEx missing;
  LogCapture log("quorvane.core");
  EXPECT_FALSE(VrkMXFInfoEx::LoadVrkMetadatasFromFile(dir.FileString("none.vrk.xml"), missing, -1, "", kNoWait));
  for (int n = 1; n <= 3; ++n) {
    EXPECT_NE(log.Text().find("; attempt [" + std::to_string(n) + "] of [3]"), std::string::npos) << n;
  }
  EXPECT_FALSE(VrkMXFInfoEx::LoadFromVrkMetadatasFile("", "", missing, -1, "", kNoWait));
}

TEST_F(LoaderTest, AMissingLocalFileWaitsThroughTheCallersWait) {
  TempDir dir("qvn-clipxml-");
  std::vector<int> waits;
  const qvn::clipinfo::SideFileReadOptions recording{[&waits](int ms) { waits.push_back(ms); }, nullptr};
  VrkMXFInfoEx info;
  EXPECT_FALSE(VrkMXFInfoEx::LoadVrkMetadatasFromFile(dir.FileString("none.vrk.xml"), info, -1, "", recording));
  EXPECT_EQ(waits, (std::vector<int>{10, 10, 10}));
  // Both places of a clip are tried with it.
  waits.clear();
  EXPECT_FALSE(VrkMXFInfoEx::LoadFromVrkMetadatasFile(dir.FileString("meta.vrk.xml"), dir.FileString("clip.mxf"), info,
                                                      -1, "", recording));
  EXPECT_EQ(waits.size(), 6u);
}

class MemoryFile : public qvn::clipinfo::IMetadataFile {
 public:
  MemoryFile(std::string data, int64_t size) : m_data(std::move(data)), m_size(size) {}
  int64_t Size() override { return m_size; }
  int64_t Read(void* p, std::size_t n) override {
    const std::size_t k = std::min(n, m_data.size() - m_pos);
    std::memcpy(p, m_data.data() + m_pos, k);
    m_pos += k;
    return static_cast<int64_t>(k);
  }

 private:
  std::string m_data;
  int64_t m_size;
  std::size_t m_pos = 0;
};

class MemoryOpener : public qvn::clipinfo::IMetadataFileOpener {
 public:
  std::unique_ptr<qvn::clipinfo::IMetadataFile> Open(const std::string& url) override {
    last = url;
    if (url.find("missing") != std::string::npos) return nullptr;
    const int64_t size = url.find("huge") != std::string::npos ? (int64_t{16} << 20) + 1 : int64_t(text.size());
    return std::make_unique<MemoryFile>(text, size);
  }
  std::string text, last;
};

TEST_F(LoaderTest, FtpSideFiles) {
  auto opener = std::make_shared<MemoryOpener>();
  opener->text = "\xEF\xBB\xBF" + ReadGolden("full_record.vrk.xml");  // bytes before the first "<" are skipped
  qvn::clipinfo::SideFileReadOptions options = kNoWait;
  options.ftpOpener = opener;
  VrkMXFInfoEx info;
  EXPECT_TRUE(VrkMXFInfoEx::LoadVrkMetadatasFromFile("FTP://host/meta/a.vrk.xml", info, -1, "", options));
  EXPECT_EQ(opener->last, "FTP://host/meta/a.vrk.xml");
  EXPECT_STREQ(info.m_szMaterialId, "MAT00001");
  LogCapture log("quorvane.core");
  EXPECT_FALSE(VrkMXFInfoEx::LoadVrkMetadatasFromFile("ftp://u:Pw-9@host/huge.vrk.xml", info, -1, "", options));
  EXPECT_NE(log.Text().find("Refused [ftp://u:*****@host/huge.vrk.xml]"), std::string::npos) << log.Text();
  EXPECT_FALSE(VrkMXFInfoEx::LoadVrkMetadatasFromFile("ftp://u:Pw-9@host/missing.vrk.xml", info, -1, "", options));
  EXPECT_FALSE(VrkMXFInfoEx::LoadFromVrkMetadatasFile("", "ftp://u:Pw-9@host/missing.mxf", info, -1, "", options));
  // The addresses are logged, their passwords never.
  EXPECT_NE(log.Text().find("ftp://u:*****@host/missing.vrk.xml"), std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find("Pw-9"), std::string::npos) << log.Text();
  // Without an opener "ftp:" side files do not load.
  EXPECT_FALSE(VrkMXFInfoEx::LoadVrkMetadatasFromFile("ftp://host/meta/a.vrk.xml", info, -1, "", kNoWait));
}

TEST_F(LoaderTest, RequestFreeBlockMerge) {
  struct Case {
    const char* clipName;
    const char* own;
    const char* want;
  } cases[] = {{"GOAL_SEQUENCE_2014_FINAL", "", "GOAL_SEQUENCE_2014_FINAL_CUT"},
               {"OTHER", "<Other_Clip_Infos><AssetGUID></AssetGUID></Other_Clip_Infos>", "OTHER"},
               {"OTHER", "<Other_Clip_Infos><LongClipName>Kept</LongClipName></Other_Clip_Infos>", "Kept"}};
  for (const Case& c : cases) {
    VrkMXFInfoEx info;
    VrkMXFClipInfo clip;
    clip.SetClipName(c.clipName);
    info.AddClipInfo(clip);
    info.m_szOtherClipInfosXml = c.own;
    info.m_szOtherClipInfos =
        "<Other_Clip_Infos><Owner>Ann</Owner><AssetGUID>AAAA</AssetGUID>"
        "<FileName>D:\\clips\\GOAL_SEQUENCE_2014_FINAL_CUT.mxf</FileName></Other_Clip_Infos>";
    VrkMXFInfoEx::ProcessOther_Clip_Infos(info);
    EXPECT_EQ(info.GetLongClipNameFromOtherInfos(), c.want) << c.clipName;
    EXPECT_EQ(info.GetAssetGUID(), "AAAA");
    EXPECT_NE(info.m_szOtherClipInfosXml.find("<Owner>Ann</Owner>"), std::string::npos);
    EXPECT_TRUE(info.m_szOtherClipInfos.empty());
  }
  VrkMXFInfoEx broken;
  broken.m_szOtherClipInfos = "<Other_Clip_Infos>";
  LogCapture log("quorvane.core");
  VrkMXFInfoEx::ProcessOther_Clip_Infos(broken);
  EXPECT_EQ(broken.m_szOtherClipInfos, "<Other_Clip_Infos>");
  EXPECT_NE(log.Text().find("*** Failed to LoadXml() using szOther_Clip_Infos"), std::string::npos);
}

}  // namespace
