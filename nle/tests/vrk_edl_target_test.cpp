/*
 * Drives the EDL processor through its public calls: registering, trimming and removing clips,
 * laying out tracks, creating effects, deciding whether a source needs a backup, and deleting
 * written EDL files. Make builds a processor from an XML configuration and Clip builds a clip
 * description; the tests share no processor, so their order does not matter. Clips are addressed
 * by the index AddUnfinishedClip returns, and a removed clip is only marked, so its entry can
 * still be read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "nle/NleExport.h"
#include "nle/VrkEdlProcessor.h"
#include "testsupport/testsupport.h"

namespace {

// The target is pasted into the XML unescaped, so it must not hold markup characters such as & or
// <. Tests that write no EDL leave it empty.
std::unique_ptr<CVrkNLEVrkEDLProcessor> Make(const std::string& target = {}) {
  const std::string config = "<NLE name='Vrk EDL'><EDLTargetPath isActive='true' doOverwrite='true'>" + target +
                             "</EDLTargetPath></NLE>";
  auto* p = dynamic_cast<CVrkNLEVrkEDLProcessor*>(nle_export::CreateNLEProcessor(config.c_str()));
  return std::unique_ptr<CVrkNLEVrkEDLProcessor>(p);
}

// An interlaced clip of fields 1000 to 1400 with one clip record.
VrkMXFInfoEx Clip(const char* name = "Goal", int videoSystem = 3) {
  VrkMXFInfoEx info;
  info.m_nVideoSystem = videoSystem;
  info.m_nVideoStandard = 4;
  info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(5);
  info.m_nVideoBitrate = 120;
  info.m_nIn = 1000;
  info.m_nOut = 1400;
  info.m_nFileFormatHiRes = 2;
  VrkMXFClipInfo clip{};
  // At most size - 1 characters are copied into the zero-initialised record, so a long name is cut
  // but stays terminated.
  std::strncpy(clip.m_szClipName, name, sizeof clip.m_szClipName - 1);
  clip.m_nShortIn = 1100;
  clip.m_nOffsetTc = 0;
  info.AddClipInfo(clip);
  return info;
}

TEST(VrkEdlTarget, ClipRecords) {
  auto p = Make();
  const VrkMXFInfoEx info = Clip();
  EXPECT_EQ(p->AddUnfinishedClip(nullptr, "/m/a.mxf", {}, {}, qvn::media::WrapperType::kUnset), -3);
  EXPECT_EQ(p->AddUnfinishedClip(&info, {}, {}, {}, qvn::media::WrapperType::kUnset), -3);
  // With no clips an out-of-range index is accepted; once clips exist, the same kind of call gives
  // -1 (see RemoveClip(2) below).
  EXPECT_EQ(p->RemoveClip(5), 0);  // nothing registered yet
  ASSERT_EQ(p->AddUnfinishedClip(&info, "/m/a.mxf", {}, {}, qvn::media::WrapperType::kUnset), 0);
  // An empty clip name falls back to the file name without folder and extension.
  const VrkMXFInfoEx unnamed = Clip("");
  ASSERT_EQ(p->AddUnfinishedClip(&unnamed, "/m/Second.mxf", {}, {}, qvn::media::WrapperType::kUnset), 1);
  // Refers to the clip object itself, so the effects of SetClipInOut and UpdateClipFileNames show
  // up through it later.
  const _sNLEInfos& first = *p->Clips()[0];
  EXPECT_EQ(first.clipName, L"Goal");
  EXPECT_EQ(p->Clips()[1]->clipName, L"Second");
  // Fields halved to frames.
  EXPECT_EQ(first.inPoint, 500);
  // From m_nShortIn, also in fields: 1100 / 2 = 550.
  EXPECT_EQ(first.markIn, 550);
  // (1400 - 1000) / 2 = 200 frames.
  EXPECT_EQ(first.duration, 200u);
  // At 25 frames per second one frame spans 48000 / 25 = 1920 samples.
  EXPECT_EQ(first.audioLength, 200u * 1920);
  EXPECT_EQ(first.audioSampleRate, 48000);
  EXPECT_EQ(qvn::media::Code(first.info.m_nVideoCodec), 5);
  // A 1080i DNxHD clip of 120 Mbit/s.
  EXPECT_EQ(first.compressionId, 1242);
  EXPECT_EQ(first.pictureWidth, 1920);
  EXPECT_EQ(first.pictureHeight, 1080);

  EXPECT_EQ(p->SetClipInOut(2, 0, 10), -5);
  EXPECT_EQ(p->SetClipInOut(-1, 0, 10), -5);
  // The arguments are fields as well: 100 / 2 = 50 for the in point, (150 - 100) / 2 = 25 for the
  // length.
  ASSERT_EQ(p->SetClipInOut(0, 100, 150), 0);
  EXPECT_EQ(first.inPoint, 50);
  EXPECT_EQ(first.duration, 25u);
  EXPECT_EQ(first.markLength, 25);

  EXPECT_EQ(p->RemoveClip(2), -1);
  EXPECT_EQ(p->RemoveClip(1), 0);
  // Removal keeps the entry in the list with its flag set, so indexes of other clips do not shift.
  EXPECT_TRUE(p->Clips()[1]->removed);
  EXPECT_EQ(p->UpdateClipFileNames(0, ""), -1);
  EXPECT_EQ(p->UpdateClipFileNames(7, "/x.mxf"), -1);
  EXPECT_EQ(p->UpdateClipFileNames(0, "/final/a.mxf"), 0);
  EXPECT_EQ(first.videoFileNames.at(0), "/final/a.mxf");
}

TEST(VrkEdlTarget, TracksAndEffects) {
  auto p = Make();
  EXPECT_EQ(p->GetTracksCount(), 0);
  // Aligning track 2 creates the tracks below it too, hence a count of 3.
  p->AlignTrack(2, 0);
  EXPECT_EQ(p->GetTracksCount(), 3);
  // The second argument is an inclusive last track: 0 to 5 makes six. Aligning to length 0 adds no
  // length, so the maximum stays 0 below.
  p->AlignTracks(0, 5, 0);
  EXPECT_EQ(p->GetTracksCount(), 6);
  p->AlignAllTracks(4, 0);
  EXPECT_EQ(p->GetTracksCount(), 6);
  EXPECT_EQ(p->GetMaxTrackLength(), 0);
  for (const int kind : {1, 2, 4, 100, 101, 500}) {
    const auto fx = p->CreateEffect(kind);
    ASSERT_NE(fx, nullptr) << kind;
    EXPECT_EQ(fx->type, kind);
  }
  EXPECT_NE(dynamic_cast<CVrkNLEEffect_VideoTintFade*>(p->CreateEffect(5).get()), nullptr);
  EXPECT_EQ(p->CreateEffect(3), nullptr);
  // No clip is registered here, so index 0 is unknown; GetReferenceId reports that as the text
  // "-2" rather than as a number.
  EXPECT_EQ(p->AddGroup({0}), -2);
  EXPECT_EQ(p->GetReferenceId(0), "-2");
  EXPECT_FALSE(p->IsCheckInNeeded(0, 100));
  EXPECT_EQ(p->UseExistingMedia(0), 0);
}

TEST(VrkEdlTarget, BackupDecision) {
  const VrkMXFInfoEx clip = Clip();
  // Each row departs from the registered clip in at most one criterion, so a failing row names the
  // rule that broke. Writer format 2 matches the clip's m_nFileFormatHiRes.
  struct Case {
    const char* what;
    std::string source;
    int writerFormat;
    void (*change)(VrkMXFInfoEx&);
    bool backup;
  } cases[] = {
      {"same folder in another case", "D:\\MEDIA\\src.mxf", 2, [](VrkMXFInfoEx&) {}, false},
      {"unidentified wrapper is reused", "d:\\media\\src.mxf", 0, [](VrkMXFInfoEx&) {}, false},
      {"other folder", "d:\\other\\src.mxf", 2, [](VrkMXFInfoEx&) {}, true},
      {"other wrapper", "d:\\media\\src.mxf", 3, [](VrkMXFInfoEx&) {}, true},
      {"other codec", "d:\\media\\src.mxf", 2, [](VrkMXFInfoEx& i) { i.m_nVideoCodec = qvn::media::OvxVideoCodecOf(4); }, true},
      {"other bitrate", "d:\\media\\src.mxf", 2, [](VrkMXFInfoEx& i) { i.m_nVideoBitrate = 50; }, true},
      {"other resolution", "d:\\media\\src.mxf", 2, [](VrkMXFInfoEx& i) { i.m_nVideoStandard = 2; }, true},
      {"source starts later", "d:\\media\\src.mxf", 2, [](VrkMXFInfoEx& i) { i.m_nIn = 1200; }, true},
      {"source ends earlier", "d:\\media\\src.mxf", 2, [](VrkMXFInfoEx& i) { i.m_nOut = 1300; }, true},
  };
  for (const auto& c : cases) {
    auto p = Make();
    ASSERT_EQ(p->AddUnfinishedClip(&clip, "D:\\Media\\dest.mxf", {}, {}, qvn::media::WrapperType::kUnset), 0);
    VrkMXFInfoEx source = Clip();
    c.change(source);
    EXPECT_EQ(p->IsBackupNeeded(0, c.source, source, c.writerFormat), c.backup) << c.what;
    // The decision has a side effect: without a backup the clip is pointed at the source file,
    // otherwise it keeps its destination path.
    EXPECT_EQ(p->Clips()[0]->videoFileNames.at(0), c.backup ? "D:\\Media\\dest.mxf" : c.source) << c.what;
  }
  auto p = Make();
  EXPECT_TRUE(p->IsBackupNeeded(0, "d:\\media\\a.mxf", clip, 2));  // no such clip
}

TEST(VrkEdlTarget, DeleteEdlRemovesOnlyWhatWasWrittenForIt) {
  qvn::testsupport::TempDir dir;
  const std::string edl = dir.FileString("edit.xml");
  for (const char* name : {"edit.xml", "edit_1.xml", "edit_meta.xml", "edit1.xml", "edit_2.xml"})
    dir.WriteFile(name, "x");
  auto p = Make(edl);
  p->NoteEDLFile(dir.FileString("edit_1.xml"));
  p->NoteEDLFile(dir.FileString("edit_meta.xml"));
  // This file is noted but never created; DeleteEDL still succeeds, so only a missing main EDL
  // counts as a failure.
  p->NoteEDLFile(dir.FileString("edit_never_written.xml"));
  EXPECT_TRUE(p->DeleteEDL());
  for (const char* gone : {"edit.xml", "edit_1.xml", "edit_meta.xml"})
    EXPECT_FALSE(std::filesystem::exists(dir.File(gone))) << gone;
  // These names resemble the EDL's companions but were not noted, so deletion must go by the noted
  // list and not by a name pattern.
  for (const char* kept : {"edit1.xml", "edit_2.xml"}) EXPECT_TRUE(std::filesystem::exists(dir.File(kept))) << kept;

  // A path with a wildcard names that file only; a missing file is a failure.
  dir.WriteFile("a_x.xml", "x");
  auto wild = Make(dir.FileString("a_*.xml"));
  EXPECT_FALSE(wild->DeleteEDL());
  EXPECT_TRUE(std::filesystem::exists(dir.File("a_x.xml")));
}

}  // namespace
