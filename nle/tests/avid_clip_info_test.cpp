// The Avid record of a clip filled from its metadata and the writer
// information of its OP-Atom files, and the check-in AAF built from it.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "nle/Avid/AvidGenerator.h"
#include "nle/AvidClipInfo.h"
#include "platform/aaf/Aaf.h"

namespace {

std::string Umid(int n) {
  std::string s = "06 0a 2b 34 01 01 01 05 01 01 0d 20 13 00 00 00";
  char b[4];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(b, sizeof b, " %02x", 0x10 * n + i);
    s += b;
  }
  return s;
}

// A 1080i DNxHD clip of one video and two audio files as the OP-Atom writer reports it.
std::string WriterReport(const std::string& extra = "") {
  return "<?xml version=\"1.0\"?>\n<FormatWriterInfo><VideoFiles>1</VideoFiles>"
         "<OPAtomVideoFileName1>\\\\mediasrv\\Avid MediaFiles\\MXF\\1\\X_V01.mxf</OPAtomVideoFileName1>"
         "<OPAtomVideoUMID1>" + Umid(1) + "</OPAtomVideoUMID1><AudioFiles>2</AudioFiles>"
         "<OPAtomAudioFileName1>\\\\mediasrv\\Avid MediaFiles\\MXF\\1\\X_A01.mxf</OPAtomAudioFileName1>"
         "<OPAtomAudioUMID1>" + Umid(2) + "</OPAtomAudioUMID1>"
         "<OPAtomAudioFileName2>\\\\mediasrv\\Avid MediaFiles\\MXF\\1\\X_A02.mxf</OPAtomAudioFileName2>"
         "<OPAtomAudioUMID2>" + Umid(3) + "</OPAtomAudioUMID2>"
         "<OPAtomTapeUMID>" + Umid(4) + "</OPAtomTapeUMID><OPAtomMaterialUMID>" + Umid(5) +
         "</OPAtomMaterialUMID><TapeName>TAPE 0042</TapeName><VideoWidth>1920</VideoWidth>"
         "<VideoHeight>1080</VideoHeight><AudioBitsPerSample>24</AudioBitsPerSample><AudioCodec>1</AudioCodec>"
         "<UserCommentsList><UserComment name=\"Vrk_Operator\" value=\"mk\"/></UserCommentsList>" + extra +
         "</FormatWriterInfo>";
}

VrkMXFInfoEx Metadata() {
  VrkMXFInfoEx info;
  info.m_nVideoCodec = 5;
  info.m_nVideoStandard = 4;
  info.m_nDnxHdKind = 3;
  info.m_nVideoBitrate = 185000000;
  info.m_nVideoSystem = 3;
  info.m_nAspectRatio = 3;
  info.m_nAudioType = 1;
  info.m_nIn = 90000;
  info.m_nOut = 90500;
  VrkMXFClipInfo marks{};
  marks.m_nShortIn = 90020;
  marks.m_nShortOut = 90420;
  info.AddClipInfo(marks);
  info.SetLongClipName("Interview take 3");
  return info;
}

XmlFormatWriterInfo Writer(const std::string& xml) {
  XmlFormatWriterInfo w;
  w.Analyse(xml);
  return w;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AvidClipInfo, WriterReportOfADnxhdClipGivesTheGoldenCheckInFile) {
  AvidNLEInfos clip;
  FillAvidNLEInfos(clip, Metadata(), Writer(WriterReport()));
  ASSERT_TRUE(clip.materialUmid && clip.tapeUmid && clip.videoUmid && clip.audioUmids[1]);
  EXPECT_FALSE(clip.audioUmids[2]);
  EXPECT_EQ(clip.videoFileNames.size(), 1u);
  EXPECT_EQ(clip.audioFileNames.size(), 2u);
  EXPECT_EQ(clip.offsetsToFrameIndexes, std::vector<int64_t>{0});
  EXPECT_EQ(clip.compressionId, 1241);
  EXPECT_EQ(clip.writtenVideoSamples, -1);

  // The generator's own UMIDs and clock are not needed: the record has them all.
  nle::avid::SetGeneratorSources({[] { return int64_t{1767225600}; }, {}});
  nle::avid::CVrkNLEAvidGenerator g;
  g.Initialize();
  ASSERT_EQ(g.CreateClipMobs(&clip), 0);
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  g.SaveToBuffer(bytes, size);
  nle::avid::SetGeneratorSources({});
  aaf::Ptr<aaf::Object> root;
  ASSERT_EQ(aaf::ReadImage(bytes.get(), size, root), 0);
  const std::string golden = Slurp(AAF_GOLDEN_DIR "/generator_clip_mobs.dump");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(aaf::Dump(*root), golden);
}

TEST(AvidClipInfo, RefillsReplaceAndBadReportsAreRefused) {
  AvidNLEInfos clip;
  FillAvidNLEInfos(clip, Metadata(), Writer(WriterReport("<WrittenVideoSamples>100</WrittenVideoSamples>")));
  EXPECT_EQ(clip.writtenVideoSamples, 100);
  FillAvidNLEInfos(clip, Metadata(), Writer(WriterReport()));
  EXPECT_EQ(clip.writtenVideoSamples, 100) << "an absent count keeps the record's";
  EXPECT_EQ(clip.audioFileNames.size(), 2u) << "a second fill replaces the lists";
  EXPECT_EQ(clip.offsetsToFrameIndexes.size(), 1u);

  const struct {
    std::string from, to, error;
  } cases[] = {
      {"<VideoFiles>1</VideoFiles>", "<VideoFiles>2</VideoFiles>", "2 video files"},
      {"<AudioFiles>2</AudioFiles>", "<AudioFiles>17</AudioFiles>", "17 audio files"},
      {"<AudioFiles>2</AudioFiles>", "<AudioFiles>-1</AudioFiles>", "-1 audio files"},
      {Umid(4), Umid(4).substr(3), "OPAtomTapeUMID"},
      {Umid(5), Umid(5) + " 00", "OPAtomMaterialUMID"},
      {Umid(1), "06-0a", "OPAtomVideoUMID"},
  };
  for (const auto& c : cases) {
    std::string xml = WriterReport();
    xml.replace(xml.find(c.from), c.from.size(), c.to);
    AvidNLEInfos r;
    try {
      FillAvidNLEInfos(r, Metadata(), Writer(xml));
      ADD_FAILURE() << "accepted: " << c.to;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  // A file the count promises but the report lacks.
  std::string missing = WriterReport();
  missing.replace(missing.find("<AudioFiles>2</AudioFiles>"), 26, "<AudioFiles>3</AudioFiles>");
  AvidNLEInfos r;
  EXPECT_THROW(FillAvidNLEInfos(r, Metadata(), Writer(missing)), std::out_of_range);
  EXPECT_TRUE(r.audioFileNames.empty()) << "nothing half filled";
}

}  // namespace
