// The Avid record of a clip filled from its metadata and the writer
// information of its OP-Atom files, and the check-in AAF built from it.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "nle/Avid/AvidGenerator.h"
#include "nle/AvidClipInfo.h"
#include "platform/aaf/Aaf.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "writers/avid/AvidOPAtomWriter.h"
#include "writers/avid/AvidOPAtomWriterLibMXF.h"

namespace {

// The tests follow a clip from its metadata and the OP-Atom writer's XML report through
// FillAvidNLEInfos into an Avid clip record, and from there through the AAF generator into an
// image that is read back and inspected. The first test compares the image with a stored dump, the
// second covers refills and refused reports, and the third uses a report and files produced by a
// real writer run. The generator's clock is set through a free function, so each test that
// replaces it also resets it. Text UMIDs are built so that neighbouring numbers never share their
// last sixteen bytes.
std::string Umid(int n) {
  std::string s = "06 0a 2b 34 01 01 01 05 01 01 0d 20 13 00 00 00";
  // Four characters hold one space, two hex digits and the terminator. With i up to 15, n can go
  // up to 15 before the value needs a third digit: n = 4 gives 40 to 4f.
  char b[4];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(b, sizeof b, " %02x", 0x10 * n + i);
    s += b;
  }
  return s;
}

// A 1080i DNxHD clip of one video and two audio files as the OP-Atom writer reports it.
std::string WriterReport(const std::string& extra = "") {
  // The report has no WrittenVideoSamples element unless `extra` supplies one, which goes in just
  // before the closing root tag. Tape and material use numbers 4 and 5, so every UMID in the
  // report is distinct and a mix-up would show.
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

// The marks lie inside the clip's range: 90020 is 20 units after the in point and 90420 is 80
// units before the out point.
VrkMXFInfoEx Metadata() {
  VrkMXFInfoEx info;
  info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(5);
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

// A file that cannot be opened gives an empty string instead of an error, so callers have to check
// for emptiness.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AvidClipInfo, WriterReportOfADnxhdClipGivesTheGoldenCheckInFile) {
  AvidNLEInfos clip;
  FillAvidNLEInfos(clip, Metadata(), Writer(WriterReport()));
  // Two audio files fill slots 0 and 1 of the UMID array, and slot 2 has to stay unset.
  ASSERT_TRUE(clip.materialUmid && clip.tapeUmid && clip.videoUmid && clip.audioUmids[1]);
  EXPECT_FALSE(clip.audioUmids[2]);
  EXPECT_EQ(clip.videoFileNames.size(), 1u);
  EXPECT_EQ(clip.audioFileNames.size(), 2u);
  EXPECT_EQ(clip.offsetsToFrameIndexes, std::vector<int64_t>{0});
  EXPECT_EQ(clip.compressionId, 1241);
  // The report gives no sample count, so the fresh record still shows -1.
  EXPECT_EQ(clip.writtenVideoSamples, -1);

  // The generator's own UMIDs and clock are not needed: the record has them all.
  nle::avid::SetGeneratorSources({[] { return int64_t{1767225600}; }, {}});
  nle::avid::CVrkNLEAvidGenerator g;
  g.Initialize();
  ASSERT_EQ(g.CreateClipMobs(&clip), 0);
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  g.SaveToBuffer(bytes, size);
  // The fixed clock belongs to no generator object, so it would outlast `g` and reach later users
  // if it were not reset here.
  nle::avid::SetGeneratorSources({});
  aaf::Ptr<aaf::Object> root;
  ASSERT_EQ(aaf::ReadImage(bytes.get(), size, root), 0);
  const std::string golden = Slurp(AAF_GOLDEN_DIR "/generator_clip_mobs.dump");
  // Catches an absent golden file by itself, before it could appear as a mismatch against an empty
  // dump.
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

  // Each case swaps one piece of a good report for a bad one and names a fragment the error text
  // must contain. The UMID cases cover a text one byte short (the first three characters cut off),
  // one byte too long, and one with the wrong separator.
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
    // If `from` were not in the report, find would return npos and replace would throw
    // out_of_range outside the try block, so a stale case cannot pass unnoticed.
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
  // The 26 is the length of the element being replaced: 12 for the opening tag, 1 for the digit
  // and 13 for the closing tag.
  missing.replace(missing.find("<AudioFiles>2</AudioFiles>"), 26, "<AudioFiles>3</AudioFiles>");
  AvidNLEInfos r;
  // Three is an acceptable count, unlike 17, so the failure comes from looking up the absent third
  // file and has a different exception type.
  EXPECT_THROW(FillAvidNLEInfos(r, Metadata(), Writer(missing)), std::out_of_range);
  EXPECT_TRUE(r.audioFileNames.empty()) << "nothing half filled";
}

// The writer's own files and report: the file mob ids are the files'
// package UMIDs and the master mob id their material package's, as ffprobe
// reads them; the locators name the files.
struct CheckIns : VrkCommon::IReportHandler {
  std::vector<std::string> xml;
  void Report(int32_t, const std::string& text, int32_t code) override {
    // Reports with other codes are dropped; the kept ones stay in order of arrival, so the last
    // element is the newest.
    if (code == CAvidOPAtomWriterLibMXF::kCheckInCode) xml.push_back(text);
  }
  void ReportError(const VrkCommon::IErrors&) override {}
  void SetValue(int32_t, int64_t) override {}
  void SetValue(int32_t, const std::string&) override {}
};

// Matches ffprobe's notation of 0x followed by upper-case digits without separators; 32 bytes give
// 66 characters.
std::string UmidProbeText(const qvn::avid::Umid& u) {
  std::string hex = "0x";
  char b[4];
  for (uint8_t x : u) {
    std::snprintf(b, sizeof b, "%02X", x);
    hex += b;
  }
  return hex;
}

std::vector<uint8_t> Id(const aaf::Object& mob) { return mob.Find(aaf::pid::kMobId)->data; }
// The same conversion name serves both directions: here from a UMID to the stored mob id, in the
// test below from a stored mob id back to a UMID.
std::vector<uint8_t> MobIdOf(const qvn::avid::Umid& u) {
  const auto m = nle::avid::ConvertMobIDToUMID(u);
  return std::vector<uint8_t>(m.begin(), m.end());
}

TEST(AvidClipInfo, RealOpAtomFilesGiveTheirPackageIdsToTheMobs) {
  qvn::testsupport::TempDir dir("qvn-avid-clip-");
  qvn::testsupport::ScopedEnv root{"QUORVANE_ROOT", dir.Path().string()};
  const std::string src = dir.FileString("src.dnxhd");
  // At 25 fps, 0.2 seconds is 5 interlaced frames. Each consists of two field units, so the write
  // loop below runs 10 times.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.2 -pix_fmt yuv422p -flags +ildct+ilme "
                           "-c:v dnxhd -b:v 120M -f rawvideo '" + src + "'");
  const std::string bytes = qvn::testsupport::ReadFile(src);
  constexpr uint32_t kFieldBytes = 303104;
  ASSERT_EQ(bytes.size() % kFieldBytes, 0u);
  const std::string config = "<VrkBlockWriterCfg><VideoUMIDs><OPAtomVideoUMID1>" + Umid(1) +
                             "</OPAtomVideoUMID1></VideoUMIDs><AudioUMIDs><OPAtomAudioUMID1>" + Umid(2) +
                             "</OPAtomAudioUMID1><OPAtomAudioUMID2>" + Umid(3) +
                             "</OPAtomAudioUMID2></AudioUMIDs><OPAtomMaterialUMID>" + Umid(5) +
                             "</OPAtomMaterialUMID><OPAtomTapeName>TAPE 0042</OPAtomTapeName></VrkBlockWriterCfg>";
  // Declared outside the writer's block because the writer holds a pointer to it and its contents
  // are read after the writer is gone.
  CheckIns reports;
  {
    CAvidOPAtomWriter w(qvn::media::OvxVideoCodec::kDnxhd, 1, 24, false);
    w.SetReportHandler(&reports);
    w.ConfigWriter(config.c_str(), nullptr);
    ASSERT_EQ(w.Open(dir.FileString("X.mxf")), 0);
    WriterInit init;
    init.videoSystem = 3;
    init.width = 1920;
    init.height = 1080;
    init.progressive = false;
    init.bitRate = 120000000;
    init.audioChannels = 2;
    init.aspectRatio = 2;
    init.startTimecode = CTimeCode(10, 0, 0, 0, false, VrkTbx::VS_PAL);
    ASSERT_EQ(w.Initialize(init), 0);
    std::vector<float> tone(1920, 0.25f);
    float* channels[2] = {tone.data(), tone.data()};
    for (size_t i = 0; i * kFieldBytes < bytes.size(); ++i)
      ASSERT_EQ(w.WriteVideoFrame(reinterpret_cast<const uint8_t*>(bytes.data()) + i * kFieldBytes, kFieldBytes,
                                  channels, 1920, i % 2 ? 4 : 2),
                0);
    // The files are probed later and the report is read next, so the writer is closed and
    // destroyed before either happens.
    w.CloseWriter();
  }
  // Guards the back() call below, which is undefined on an empty vector.
  ASSERT_FALSE(reports.xml.empty());
  VrkMXFInfoEx info = Metadata();
  info.m_nDnxHdKind = 0;
  AvidNLEInfos clip;
  FillAvidNLEInfos(clip, info, Writer(reports.xml.back()));
  nle::avid::SetGeneratorSources({[] { return int64_t{1767225600}; }, {}});
  nle::avid::CVrkNLEAvidGenerator g;
  g.Initialize();
  ASSERT_EQ(g.CreateClipMobs(&clip), 0);
  std::unique_ptr<uint8_t[]> image;
  uint32_t size = 0;
  g.SaveToBuffer(image, size);
  nle::avid::SetGeneratorSources({});
  aaf::Ptr<aaf::Object> rootObject;
  ASSERT_EQ(aaf::ReadImage(image.get(), size, rootObject), 0);
  const aaf::Object* content = rootObject->Find(aaf::pid::kRootHeader)->object->Find(aaf::pid::kContent)->object.get();
  // A reference into the tree owned by rootObject, which must stay alive while the mobs are in
  // use.
  const auto& mobs = content->Find(aaf::pid::kMobs)->elements;
  ASSERT_EQ(mobs.size(), 5u);

  const char* files[] = {"X_V01.mxf", "X_A01.mxf", "X_A02.mxf"};
  for (size_t f = 0; f < 3; ++f) {
    SCOPED_TRACE(files[f]);
    const qvn::testsupport::ProbeResult probe = qvn::testsupport::Ffprobe(dir.FileString(files[f]));
    const std::string packageUmid = probe.Value("TAG:file_package_umid");
    // Relies on mob order: the file mobs sit at 1 to 3 in the order of `files`, and the master mob
    // comes last at 4.
    const aaf::Object& mob = *mobs[f + 1];
    const std::vector<uint8_t> stored = Id(mob);
    // The copy below writes into a fixed-size id, so the length has to be settled first.
    ASSERT_EQ(stored.size(), 32u);
    nle::avid::aafMobID_t mobId{};
    std::copy(stored.begin(), stored.end(), mobId.begin());
    const qvn::avid::Umid fromMob = nle::avid::ConvertMobIDToUMID(mobId);
    EXPECT_EQ(UmidProbeText(fromMob), packageUmid);
    EXPECT_EQ(probe.Value("TAG:material_package_umid"), UmidProbeText(*clip.materialUmid));
    const aaf::Object& locator = *mob.Find(0x4701)->object->Find(0x2F01)->elements.at(0);
    EXPECT_EQ("file://" + dir.FileString(files[f]), [&] {
      std::string url;
      // Narrowing each UTF-16 unit to a char is enough for an ASCII path such as the temporary
      // directory's.
      for (char16_t c : aaf::StringOf(*locator.Find(0x4001))) url += static_cast<char>(c);
      return url;
    }());
  }
  EXPECT_EQ(Id(*mobs[4]), MobIdOf(*clip.materialUmid));
}

}  // namespace
