// The format writer information of a written clip: from the writer's record
// or from its media file (OP-Atom, QuickTime) and metadata.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "nle/WriterInfoFactory.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "writers/avid/common/Umid.h"
#include "writers/avid/tests/UmidTexts.h"

namespace {

using qvn::avid::test::ProbeUmid;

// Three audio channels is the default so that a count taken from this metadata can be told apart
// from the 4 in the record used below.
VrkMXFInfoEx Destination(const std::string& target, int fileFormat, int audioChannels = 3) {
  VrkMXFInfoEx info;
  info.m_szTargetName = target;
  info.m_nFileFormatHiRes = fileFormat;
  info.m_nAudioChannels = audioChannels;
  info.m_byNumberOfVideos = 1;
  info.m_nVideoSystem = 3;
  info.m_nVideoStandard = 4;
  VrkMXFClipInfo clip{};
  clip.SetClipName("Goal");
  info.AddClipInfo(clip);
  return info;
}

// Compares the exact dynamic type, so a class derived from Kind does not match, as it would with
// dynamic_cast. An empty slot gives false.
template <class Kind>
bool Is(const std::unique_ptr<IFormatWriterInfo>& slot) {
  const IFormatWriterInfo* info = slot.get();
  return info != nullptr && typeid(*info) == typeid(Kind);
}

TEST(WriterInfoFactory, KindFollowsTheRecordTheTargetAndTheFormat) {
  // Holds 4 tracks against the destination's 3, so the expected 4 proves that the record was used.
  const std::string record = "<FormatWriterInfo><AudioTracks>4</AudioTracks></FormatWriterInfo>";
  std::unique_ptr<IFormatWriterInfo> slot;
  for (NleKind kind : {NleKind::kAvid, NleKind::kFinalCut, NleKind::kFinalCutX, NleKind::kAdobe}) {
    // A record never opens the (missing) media.
    nle_export::CreateFormatWriterInfo(Destination("/none.mov", 3), kind, slot, record);
    // Only the Final Cut kind gets its own record class; the other three share
    // XmlFormatWriterInfo.
    EXPECT_EQ(kind == NleKind::kFinalCut ? Is<FcpXmlFormatWriterInfo>(slot) : Is<XmlFormatWriterInfo>(slot), true) << kind;
    EXPECT_EQ(slot->GetAudioTracks(), 4);
  }
  // No record: the Avid kind reads OP-Atom whatever the format.
  EXPECT_THROW(nle_export::CreateFormatWriterInfo(Destination("/none.mov", 3), NleKind::kAvid, slot, ""),
               std::runtime_error);
  // The slot is filled before the media is read, so after an exception a non-empty slot does not
  // mean that the analysis succeeded.
  EXPECT_TRUE(Is<nle_export::OpatomFormatWriterInfo>(slot)) << "the slot keeps the partly filled object";
  // Formats 3 and 4 both select the QuickTime reader, which fails here because the file does not
  // exist.
  for (int format : {3, 4}) {
    EXPECT_THROW(nle_export::CreateFormatWriterInfo(Destination("/none.mov", format), NleKind::kFinalCutX, slot, ""),
                 std::runtime_error);
    EXPECT_TRUE(Is<nle_export::QtFormatWriterInfo>(slot));
  }
  // Other formats: the metadata alone, so a missing file is no error.
  nle_export::CreateFormatWriterInfo(Destination("/none.mxf", 9), NleKind::kFinalCutX, slot, "");
  ASSERT_TRUE(Is<nle_export::InfoExFormatWriterInfo>(slot));
  EXPECT_EQ(slot->GetAudioTracks(), 3);
  // Metadata alone knows nothing of the files written, so asking for them throws instead of
  // returning zero.
  EXPECT_THROW(slot->GetVideoFiles(), std::runtime_error);
  // The record lacks its closing tag and is reported as an error.
  EXPECT_THROW(nle_export::CreateFormatWriterInfo(Destination("", 9), NleKind::kAvid, slot, "<FormatWriterInfo>"),
               std::runtime_error);
}

// Creates real media with ffmpeg in a temporary folder. The files of a clip share a prefix and
// differ in the track suffix; only the V01 path is handed to the factory, which has to find the
// audio files from it.
class OpAtomAnalysis : public ::testing::Test {
 protected:
  std::string Path(const std::string& track) const { return dir.FileString("CLIP_" + track + ".mxf"); }
  void MakeVideo(const std::string& extra) {
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.2 -c:v dnxhd -b:v 120M "
                             "-pix_fmt yuv422p -f mxf_opatom " + extra + " '" + Path("V01") + "'");
  }
  void MakeAudio(const std::string& track) {
    qvn::testsupport::Ffmpeg("-f lavfi -i sine -t 0.2 -c:a pcm_s16le -ar 48000 -f mxf_opatom '" + Path(track) + "'");
  }
  // The identifiers are not known before the files are made, so the expected values are read back
  // with ffprobe.
  std::string Probed(const std::string& track, const std::string& tag) const {
    return qvn::testsupport::Ffprobe(Path(track)).Value("TAG:" + tag);
  }
  // Format 9 has no reader of its own; the Avid kind alone leads to the OP-Atom analysis. Its
  // exceptions pass through to the test.
  std::unique_ptr<IFormatWriterInfo> Analyse() {
    std::unique_ptr<IFormatWriterInfo> slot;
    nle_export::CreateFormatWriterInfo(Destination(Path("V01"), 9), NleKind::kAvid, slot, "");
    return slot;
  }
  qvn::testsupport::TempDir dir;
};

TEST_F(OpAtomAnalysis, VideoWithTwoAudioFilesGivesTheirNamesAndUmids) {
  // The reel name makes ffmpeg write the tape package that the analysis requires; without it the
  // analysis fails, as the next test shows.
  MakeVideo("-metadata reel_name=TAPE01");
  MakeAudio("A01");
  MakeAudio("A02");
  const auto info = Analyse();
  EXPECT_EQ(info->GetVideoFiles(), 1);
  EXPECT_EQ(info->GetAudioFiles(), 2);
  EXPECT_EQ(info->GetOPAtomVideoFileName(0), Path("V01"));
  EXPECT_EQ(info->GetOPAtomAudioFileName(0), Path("A01"));
  EXPECT_EQ(info->GetOPAtomAudioFileName(1), Path("A02"));
  // ProbeUmid brings the UMID text into the form that ffprobe prints, so the two can be compared.
  EXPECT_EQ(ProbeUmid(info->GetOPAtomMaterialUMID()), Probed("V01", "material_package_umid"));
  EXPECT_EQ(ProbeUmid(info->GetOPAtomTapeUMID()), Probed("V01", "reel_umid"));
  EXPECT_EQ(ProbeUmid(info->GetOPAtomVideoUMID(0)), Probed("V01", "file_package_umid"));
  EXPECT_EQ(ProbeUmid(info->GetOPAtomAudioUMID(0)), Probed("A01", "file_package_umid"));
  EXPECT_EQ(ProbeUmid(info->GetOPAtomAudioUMID(1)), Probed("A02", "file_package_umid"));
  // 32 bytes as two hex digits each plus 31 separators: 64 + 31 = 95.
  EXPECT_EQ(info->GetOPAtomMaterialUMID().size(), 95u);
  EXPECT_EQ(info->GetTapeName(), "TAPE01");
  // No frame-index offset in these files.
  EXPECT_THROW(info->GetOPAtomVideoOffsetToFrameIndexes(0), std::out_of_range);
  // The comments come from the clip's metadata.
  EXPECT_EQ(info->GetUserComments().clipName, "Goal");
}

// The steps build on one another: each one repairs the cause of the previous error, so that the
// analysis gets as far as the next check. Their order matters.
TEST_F(OpAtomAnalysis, MissingTapeOrFileAreTheirErrors) {
  // Only runtime_error is turned into text; another exception type fails the test. A run without
  // an exception gives "no error", which matches none of the expected messages.
  const auto message = [&] {
    try {
      Analyse();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message(), "FormatWriterInfo::Analyse : can't open file (unsupported format ?)");
  // A file that exists but is not MXF gives the same message as a missing one.
  qvn::testsupport::WriteFile(Path("V01"), std::string(4096, 'x'));
  EXPECT_EQ(message(), "FormatWriterInfo::Analyse : can't open file (unsupported format ?)");
  MakeVideo("");
  EXPECT_EQ(message(), "FormatWriterInfo::Analyse : can't retrieve tapemob");
  // An audio member that is not OP-Atom has no file package.
  MakeVideo("-metadata reel_name=T");
  qvn::testsupport::WriteFile(Path("A01"), "not mxf");
  // The message speaks of the video file even though the audio member is the one without a
  // package.
  EXPECT_EQ(message(), "FormatWriterInfo::Analyse : can't retrieve videofilemob");
}

// The number of tracks counts sound tracks, not channels: two stereo tracks give 2, not 4.
TEST(QuickTimeAnalysis, AudioTracksFollowTheFirstSoundTrack) {
  qvn::testsupport::TempDir dir;
  const struct {
    const char* name;
    std::string inputs;
    int tracks;
    int stereo;  // -1: absent
  } cases[] = {
      {"two stereo", "-f lavfi -i sine -f lavfi -i sine -map 0 -map 1 -ac 2", 2, 1},
      {"three mono", "-f lavfi -i sine -f lavfi -i sine -f lavfi -i sine -map 0 -map 1 -map 2 -ac 1", 3, 0},
      {"no sound", "-f lavfi -i testsrc=size=320x240:rate=25 -c:v mjpeg", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case names contain spaces, so the path is quoted in the ffmpeg command.
    const std::string path = dir.FileString(std::string(c.name) + ".mov");
    // The audio codec is given only for cases that have sound.
    qvn::testsupport::Ffmpeg(c.inputs + (c.stereo >= 0 ? " -c:a pcm_s16le" : "") + " -t 0.2 '" + path + "'");
    std::unique_ptr<IFormatWriterInfo> slot;
    nle_export::CreateFormatWriterInfo(Destination(path, 4), NleKind::kAdobe, slot, "");
    EXPECT_EQ(slot->GetAudioTracks(), c.tracks);
    // Without a sound track there is no answer to give, so IsStereo throws rather than returning
    // false.
    if (c.stereo < 0)
      EXPECT_THROW(slot->IsStereo(), std::runtime_error);
    else
      EXPECT_EQ(slot->IsStereo(), c.stereo == 1);
    EXPECT_EQ(slot->GetUserComments().clipName, "Goal");
  }
}

}  // namespace
