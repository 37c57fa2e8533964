/*
 * Tests how an EDL's source medias turn into child jobs: their type, profile, limits, file names,
 * dates and the checks that refuse them. Some tests parse a whole text through EdlRun and then
 * call GenerateChildJobs; others build a handler directly and fill its source medias by hand to
 * control one input. In both, the media information and the processor's answers must be set before
 * the call that reads them. Children is declared after the run so that it goes first, since the
 * child jobs point at the run's job and processor. Refusals are read from the parent job's status.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "jobs/edl/tests/EdlRun.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::jobedl::SourceMedia;
using qvn::jobedl::testing::Edl;
using qvn::jobedl::testing::EdlRun;
using qvn::jobedl::testing::FakeMediaInfo;
using qvn::jobedl::testing::FileElement;
using qvn::jobedl::testing::Metadata;
using qvn::jobedl::testing::Track;

// Takes ownership of the jobs, so they are freed even when an ASSERT leaves the test early. A null
// list counts as no children.
struct Children {
  explicit Children(std::list<QUORVANE_JOB*>* list) {
    if (list != nullptr)
      for (QUORVANE_JOB* j : *list) jobs.emplace_back(j);
  }
  std::vector<std::unique_ptr<QUORVANE_JOB>> jobs;
};

// Names a clip on a server instead of a file, so its information comes from FetchOvxClip and a
// test answers it with anyServerClip.
std::string ServerElement() {
  return "<element><media id=\"s\"><mediaitem><clip>vrkftp://u:p@127.0.0.2,127.0.0.3;sn=1;numid=2;umid=SRV1/clips/A001"
         "</clip>" +
         Metadata("SRV1", 1, 2) + "</mediaitem></media><in>10</in><duration>50</duration></element>";
}

TEST(EdlChildJobs, TypeFollowsTheMedia) {
  qvn::testsupport::ScopedRoot root;
  // The Avid type matters here: the expected OP-Atom file type of the PCM profile depends on it.
  EdlRun run(NleKind::kAvid, 2);
  run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  run.media.entries["/media/music.wav"].info = FakeMediaInfo::Info(3, 0, 2, 0, 5000);
  run.media.anyServerClip = FakeMediaInfo::Entry{FakeMediaInfo::Info(3, 1, 2, 0, 5000)};
  const std::string items = FileElement("a", "/media/a.mxf", "A", 0, 50) +
                            FileElement("m", "/media/music.wav", "MUSIC", 0, 40, 0, 2) + ServerElement();
  ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("unset", items)))) << run.job.xStatus.GetMessage();
  ASSERT_EQ(3, run.handler->GetSourceMediaCount()) << run.media.fetches.size();
  // Parse creates the handler, so these can be set only after it, and they must be set before the
  // children are generated.
  run.handler->childAgentVersion = "9.8.7";
  run.handler->childAgentMachine = "edl-host";
  Children children(run.handler->GenerateChildJobs(nullptr, nullptr));
  ASSERT_EQ(3u, children.jobs.size());
  // Looking children up by source path keeps the test independent of their order. A missing path
  // inserts a null pointer, which the ASSERTs below catch.
  std::map<std::string, QUORVANE_JOB*> byMedia;
  for (auto& j : children.jobs) byMedia[j->source.path.GetPath()] = j.get();
  QUORVANE_JOB* file = byMedia["/media/a.mxf"];
  QUORVANE_JOB* music = byMedia["/media/music.wav"];
  ASSERT_NE(nullptr, file);
  ASSERT_NE(nullptr, music);
  // The file has a selective profile: transcoded. Audio-only media is
  // transcoded to PCM, OP-Atom for an Avid target.
  EXPECT_EQ(QvnJobType::kTranscode, file->jobType);
  EXPECT_EQ(QvnJobType::kTranscode, music->jobType);
  EXPECT_NE(std::string::npos, music->Dests.front().encoderProfileXml.find("<FileType>MXFOPAtomAvid</FileType>"));
  int backups = 0;
  for (auto& j : children.jobs) {
    EXPECT_EQ(&run.job, j->parentJob);
    EXPECT_EQ(&run.nle, j->Dests.front().nleProcessor);
    EXPECT_EQ("9.8.7", j->requestAgent.version);
    EXPECT_EQ("edl-host", j->requestAgent.machine);
    if (j->jobType == QvnJobType::kBackup) ++backups;
  }
  // The file and the music are transcodes, so the one backup is the server clip. It stays a plain
  // backup although the processor offers a selective profile.
  EXPECT_EQ(1, backups);
}

// A child reads its source through the media's clip information, which
// keeps the source's bitrate (it tells IMX 50 pictures from other MPEG-2
// intra ones); the editing system's record and the copy's description take
// the bitrate of the profile the media is transcoded with, whole or selective.
TEST(EdlChildJobs, AChildReadsItsSourceAtTheSourcesBitrate) {
  qvn::testsupport::ScopedRoot root;
  // The rate of 185 differs from the source's 50, so each expectation below shows which of the two
  // was used.
  const std::string dnxhd = "<VrkEncoder><DllName>vrkdnxhdencoder.dll</DllName><Extension>mxf</Extension><VRate>185"
                            "</VRate><VrkEncoderCfg><FileType>MXFOP1a</FileType></VrkEncoderCfg></VrkEncoder>";
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "the destination's profile" : "a selective profile");
    EdlRun run(NleKind::kVrkEdl, 2);
    if (whole) {
      // The processor still offers kSelectiveProfile in this case. That one has no VRate, so the
      // 185 expected below shows that the destination's own profile was used.
      run.job.Dests.front().bTranscode = true;
      run.job.Dests.front().encoderProfileXml = dnxhd;
    } else {
      run.nle.selectiveProfile = dnxhd;
    }
    VrkMXFInfoEx imx = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
    imx.m_nVideoBitrate = 50;
    run.media.entries["/media/a.mxf"].info = imx;
    ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("unset", FileElement("a", "/media/a.mxf", "A", 0, 50)))))
        << run.job.xStatus.GetMessage();
    Children children(run.handler->GenerateChildJobs(nullptr, nullptr));
    ASSERT_EQ(1u, children.jobs.size());
    EXPECT_EQ(QvnJobType::kTranscode, children.jobs[0]->jobType);
    EXPECT_EQ(50, children.jobs[0]->metaDataHandler.GetClipInfo().m_nVideoBitrate);
    EXPECT_EQ(std::vector<int32_t>{185}, run.nle.unfinishedBitrates);
    VrkMXFInfoEx copy;
    ASSERT_EQ(0, run.handler->GetTargetMediaInfo(run.handler->sourceMedias.begin()->second.internalId, copy));
    EXPECT_EQ(185, copy.m_nVideoBitrate);
  }
}

TEST(EdlChildJobs, PcmProfileOfOtherEditingSystemsIsWave) {
  const std::string avid = qvn::jobedl::BuildPcmProfileXml(true, 16);
  const std::string other = qvn::jobedl::BuildPcmProfileXml(false, 20);
  EXPECT_NE(std::string::npos, avid.find("<AudioBits>16</AudioBits>"));
  EXPECT_NE(std::string::npos, other.find("<FileType>wave</FileType>"));
  EXPECT_NE(std::string::npos, other.find("<Extension>wav</Extension>"));
  // The 20 bits asked for come out as 24 in the wave profile, while the 16 above stay as they are.
  EXPECT_NE(std::string::npos, other.find("<AudioBits>24</AudioBits>"));
}

TEST(EdlChildJobs, SideFilePerMediaAndGrowingFlag) {
  // A folder, with either kind of separator at its end, gets a file named after the media, with
  // the slash of "A/B" turned into an underscore. A path that already names an xml file is used
  // unchanged. For Avid the path is still built, but the side file is switched off.
  const struct {
    NleKind nle;
    std::string folder, path;
    bool enabled;
  } cases[] = {
      {NleKind::kVrkEdl, "/side/", "/side/A_B.vrk.xml", true},
      {NleKind::kVrkEdl, "D:\\meta\\", "D:\\meta\\A_B.vrk.xml", true},
      {NleKind::kVrkEdl, "/side/one.xml", "/side/one.xml", true},
      {NleKind::kAvid, "/side/", "/side/A_B.vrk.xml", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EdlRun run(c.nle, 2);
    run.job.Dests.front().metadataHandler.SetMetadataPath(qvn::testsupport::RequestPaths::Confined(c.folder));
    VrkMXFInfoEx growing = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
    growing.m_nFileGrowing = 1;
    run.media.anyServerClip = FakeMediaInfo::Entry{growing};
    run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
    const std::string items = FileElement("a", "/media/a.mxf", "A/B", 0, 50) + ServerElement();
    ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("video", items)))) << run.job.xStatus.GetMessage();
    Children children(run.handler->GenerateChildJobs(nullptr, nullptr));
    ASSERT_EQ(2u, children.jobs.size());
    for (auto& j : children.jobs) {
      const bool server = j->jobType == QvnJobType::kBackup;
      // The flag of the growing server clip reaches its child as 1, while the child of the file
      // carries -1 rather than 0.
      EXPECT_EQ(server ? 1 : -1, j->metaDataHandler.m_nGrowing);
      if (server) continue;
      EXPECT_EQ(c.path, j->Dests.front().metadataHandler.GetMetadataPath());
      EXPECT_EQ(c.enabled, j->Dests.front().metadataHandler.IsEnabled());
    }
  }
}

// The cases fill this by position, so the order of the fields matters: first the inputs, then the
// four expected limits, then whether a change is logged.
struct LimitCase {
  const char* what;
  int32_t mode;
  int32_t clipIn, clipOut, usedIn, length, guardBefore, guardAfter;
  int32_t protectIn, shortIn, shortOut, protectOut;
  bool modified;
};

// In the first case the used range 200 to 300 becomes the short limits, and guard bands of 50
// widen it to 150 and 350. In the third, 300 plus 50 would pass the clip's out at 330, so both
// outs become 330. In long mode the used range does not matter: 300 to 310 still gives the clip's
// 100 to 900.
TEST(EdlChildJobs, LimitsFollowTheUsedRangeInsideTheClip) {
  const std::vector<LimitCase> cases = {
      {"room on both sides", 0, 0, 1000, 200, 100, 50, 50, 150, 200, 300, 350, false},
      {"two fields after the clip's in", 0, 100, 1000, 102, 100, 50, 50, 100, 100, 250, 300, true},
      {"too close to the clip's out", 0, 0, 330, 200, 100, 50, 50, 150, 200, 330, 330, true},
      {"long mode takes the whole clip", 1, 100, 900, 300, 10, 50, 50, 100, 100, 900, 900, false},
  };
  for (const LimitCase& c : cases) {
    EdlRun run(NleKind::kVrkEdl, c.mode);
    // Built directly, without a parse, so the run supplies only the job, the processor and the
    // media source, and its own handler stays null.
    COvxGbMetaProcEDLHandler handler(&run.job, &run.nle, &run.media);
    SourceMedia media;
    media.clipInfo.m_nIn = c.clipIn;
    media.clipInfo.m_nOut = c.clipOut;
    VrkMXFClipInfo clip;
    clip.m_nOffsetTc = 0;
    clip.m_nShortIn = c.clipIn;
    clip.m_nShortOut = c.clipOut;
    media.clipInfo.AddClipInfo(clip);
    media.usedIn = c.usedIn;
    media.usedVideoLength = c.length;
    media.usedAudioLength = c.length;
    media.guardbandBefore = c.guardBefore;
    media.guardbandAfter = c.guardAfter;
    QUORVANE_JOB child;
    // Has to exist before the call: whether the limits were modified is checked through the log
    // text alone.
    LogCapture log("quorvane.jobs.edlbackup");
    ASSERT_EQ(0, handler.UpdateJobWithClipLimits(media, child)) << c.what;
    EXPECT_EQ(c.protectIn, child.boundaries.protectIn.GetFieldCount()) << c.what;
    EXPECT_EQ(c.shortIn, child.boundaries.shortIn.GetFieldCount()) << c.what;
    EXPECT_EQ(c.shortOut, child.boundaries.shortOut.GetFieldCount()) << c.what;
    EXPECT_EQ(c.protectOut, child.boundaries.protectOut.GetFieldCount()) << c.what;
    EXPECT_EQ(c.modified, log.Text().find(" !!! Clip limits modified [In: ") != std::string::npos) << c.what;
  }
}

// Two uses of one server clip that share fields are backed up once, and the timeline has to be
// told which clip id took over.
TEST(EdlChildJobs, OverlappingUsesOfOneClipMergeWithTheirIdMapped) {
  EdlRun run;
  COvxGbMetaProcEDLHandler handler(&run.job, &run.nle, &run.media);
  for (int i = 0; i < 2; ++i) {
    SourceMedia m;
    m.isOvxClip = true;
    m.clipId = "SRV1";
    m.name = "use" + std::to_string(i);
    m.internalId = i;
    m.usedIn = i == 0 ? 100 : 140;  // 100..150 and 140..200: ten fields shared
    m.usedVideoLength = i == 0 ? 50 : 60;
    m.usedAudioLength = m.usedVideoLength;
    m.guardbandBefore = 5;
    m.guardbandAfter = i == 0 ? 5 : 7;
    m.toBackup = true;
    // The two entries have different keys and names, so what they have in common is the clip id.
    handler.sourceMedias[m.name] = m;
  }
  ASSERT_EQ(0, handler.SmartProcessSourceMediaList());
  ASSERT_EQ(1, handler.GetSourceMediaCount());
  const SourceMedia& merged = handler.sourceMedias.begin()->second;
  EXPECT_EQ(100, merged.usedIn);
  // The union runs from 100 to 200. Adding up the two lengths would give 110 and count the shared
  // ten fields twice.
  EXPECT_EQ(100, merged.UsedLength());
  EXPECT_EQ(7, merged.guardbandAfter);
  EXPECT_EQ((std::map<int32_t, int32_t>{{1, 0}}), handler.GetInternalIdMap());
  const std::string calls = run.nle.Joined();
  // The limits include the guard bands: 100 - 5 = 95, and 200 + 7 = 207 with the larger of the two
  // bands after the clip.
  EXPECT_NE(std::string::npos, calls.find("SetClipInOut 0 95 207"));
  EXPECT_NE(std::string::npos, calls.find("RemoveClip 1"));
  EXPECT_NE(std::string::npos, calls.find("UpdateEDLInternalIDs 1->0"));
  Children children(handler.GenerateChildJobs(nullptr, nullptr));
  EXPECT_EQ(1u, children.jobs.size());
}

// The single child writes to all three destinations, so a budget of two can never run it.
TEST(EdlChildJobs, BudgetBelowAChildsDestinationsGives30010) {
  EdlRun run(NleKind::kVrkEdl, 2, 3);
  run.job.maxRunningDestinations = 2;
  run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("video", FileElement("a", "/media/a.mxf", "A", 0, 50)))));
  Children children(run.handler->GenerateChildJobs(nullptr, nullptr));
  ASSERT_EQ(1u, children.jobs.size());
  EXPECT_EQ(3u, children.jobs.front()->NbDests());
  // The children are generated in spite of the budget; it is this separate check that refuses them
  // and sets the status.
  EXPECT_FALSE(run.handler->IsJobsListValid());
  EXPECT_EQ(30010, static_cast<int>(run.job.xStatus.GetCode()));

  EdlRun enough(NleKind::kVrkEdl, 2, 3);
  // A budget equal to the child's destinations is enough.
  enough.job.maxRunningDestinations = 3;
  enough.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  ASSERT_EQ(0, enough.Parse(Edl("pal", "playlist", Track("video", FileElement("a", "/media/a.mxf", "A", 0, 50)))));
  Children more(enough.handler->GenerateChildJobs(nullptr, nullptr));
  EXPECT_TRUE(enough.handler->IsJobsListValid());
}

TEST(EdlChildJobs, MediaNotToBackUpMakesNoChild) {
  EdlRun run;
  // Set before the parse, because the processor is asked during it: the UseExistingMedia line is
  // already there when Parse returns.
  run.nle.backupNeeded = false;
  run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("video", FileElement("a", "/media/a.mxf", "A", 0, 50)))));
  EXPECT_NE(std::string::npos, run.nle.Joined().find("UseExistingMedia 0"));
  // The processor is given the existing media, not the locked name.
  EXPECT_EQ(0, run.handler->InsureUniqueChildrenFileNames());
  EXPECT_EQ(run.nle.clipFileNames, (std::map<int32_t, std::string>{{0, "/media/a.mxf"}}));
  Children children(run.handler->GenerateChildJobs(nullptr, nullptr));
  EXPECT_TRUE(children.jobs.empty());
}

}  // namespace

namespace {

// Four medias in two jobs would all like the name A.mxf in one folder where that file already
// exists.
TEST(EdlChildJobs, FinalFileNamesAreUniqueInTheFolderAndAcrossJobs) {
  qvn::testsupport::TempDir dir;
  const std::string folder = dir.Path().string() + "/";
  // Uses EXPECT throughout because a gtest ASSERT cannot be used in a function that returns a
  // value.
  auto lockedNames = [&](EdlRun& run) {
    run.job.Dests.front().szPath = CDestPath(qvn::testsupport::RequestPaths::Confined(folder));
    run.media.entries["/media/1/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
    run.media.entries["/media/2/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
    const std::string items = FileElement("a1", "/media/1/a.mxf", "A", 0, 50) + FileElement("a2", "/media/2/a.mxf", "A", 0, 50);
    EXPECT_EQ(0, run.Parse(Edl("pal", "playlist", Track("video", items)))) << run.job.xStatus.GetMessage();
    EXPECT_EQ(0, run.handler->InsureUniqueChildrenFileNames()) << run.job.xStatus.GetMessage();
    std::vector<std::string> paths;
    for (const auto& [key, media] : run.handler->sourceMedias) {
      paths.push_back(media.destinationPath);
      EXPECT_EQ(media.destinationFileName, run.nle.clipFileNames[media.internalId]);
      // Searching backwards from position 0 can match only at the start, so this tests that the
      // path begins with the folder.
      EXPECT_EQ(0u, media.destinationPath.rfind(folder, 0)) << media.destinationPath;
    }
    return paths;
  };
  // Written before either job locks a name, so both have to avoid a file that is already there.
  dir.WriteFile("A.mxf", "taken");
  EdlRun first(NleKind::kVrkEdl, 2);
  const std::vector<std::string> one = lockedNames(first);
  // The first run is still alive here, so its names are taken when the second asks for the same
  // ones.
  EdlRun second(NleKind::kVrkEdl, 2);
  const std::vector<std::string> two = lockedNames(second);
  std::set<std::string> all(one.begin(), one.end());
  all.insert(two.begin(), two.end());
  all.insert(folder + "A.mxf");
  // Two names from each job plus the existing file make five; any repeated name would shrink the
  // set.
  EXPECT_EQ(5u, all.size()) << ::testing::PrintToString(one) << ::testing::PrintToString(two);
  // The child writes where the lock put it.
  Children children(first.handler->GenerateChildJobs(nullptr, nullptr));
  ASSERT_EQ(2u, children.jobs.size());
  // Relies on the children coming in the order of the source medias, which is also the order of
  // the collected paths.
  EXPECT_EQ(one[0], children.jobs[0]->Dests.front().szPath);
}

}  // namespace

namespace {

// A null date gives an empty text, which is how the cases state that no date is expected. The cut
// at 22 characters keeps the date, a space and the timecode, as in "2026-03-04 10:00:09:00".
std::string DateText(const QvnJob::Timecode& t) {
  if (t.Date().IsNull()) return "";
  char text[40] = {};
  t.Date().ToString(text, sizeof text);
  return std::string(text).substr(0, 22);
}

// A server clip recorded on 2026-03-04: LTC 10:00:00:00 and user timecode
// 11:00:00:00 at its short IN (record position 500).
SourceMedia RecordedServerClip(uint8_t primaryTc, int32_t growing) {
  SourceMedia m;
  m.isOvxClip = true;
  m.name = "rec";
  m.path = "vrkftp://127.0.0.2/clips/rec";
  m.toBackup = true;
  m.clipInfo = FakeMediaInfo::Info(3, 1, 2, 0, 100000);
  m.clipInfo.m_nFileGrowing = growing;
  VrkMXFClipInfo clip;
  clip.m_nOffsetTc = 0;
  clip.m_nShortIn = 500;
  clip.m_nShortOut = 100000;
  clip.m_byPrimaryTc = primaryTc;
  // The original primary is set to the other value, so a mix-up of the two in the child would
  // show. It needs primaryTc to be 0 or 1.
  clip.m_byOriginalPrimaryTc = 1 - primaryTc;
  std::tm day{};
  // Years count from 1900 and months from 0, so 126 and 2 are March 2026.
  day.tm_year = 126;
  day.tm_mon = 2;
  day.tm_mday = 4;
  // Positions are in fields, 50 a second here, so ten hours are 10 * 3600 * 50 = 1800000.
  clip.SetShortInLtcOriginal(3, &day, 10 * 3600 * 50);
  clip.SetShortInUserTcOriginal(3, &day, 11 * 3600 * 50, 1);
  m.clipInfo.AddClipInfo(clip);
  m.usedIn = 1000;  // protected 950 .. 1150: 450 and 650 fields after the short IN
  m.usedVideoLength = m.usedAudioLength = 100;
  m.guardbandBefore = m.guardbandAfter = 50;
  return m;
}

TEST(EdlChildJobs, ChildTakesTimecodeModeRecordingFlagsAndGrowingDates) {
  // At 50 fields a second, 450 fields are 9 seconds and 650 are 13, hence the times :09 and :13.
  // The first two cases give the clip the opposite primary timecode to show that modes 0 and 3
  // ignore it, while mode 1 follows it: 1 selects user timecode and 0 selects LTC.
  const struct {
    const char* what;
    int32_t mode;
    uint8_t primaryTc;
    int32_t growing;
    std::string in, out;
  } cases[] = {
      {"LTC mode", 0, 1, 1, "2026-03-04 10:00:09:00", "2026-03-04 10:00:13:00"},
      {"user timecode mode", 3, 0, 1, "2026-03-04 11:00:09:00", "2026-03-04 11:00:13:00"},
      {"primary follows a user-timecode clip", 1, 1, 1, "2026-03-04 11:00:09:00", "2026-03-04 11:00:13:00"},
      {"primary follows an LTC clip", 1, 0, 1, "2026-03-04 10:00:09:00", "2026-03-04 10:00:13:00"},
      {"finished clip has no dates", 3, 1, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EdlRun run;
    run.job.destTCMode = c.mode;
    COvxGbMetaProcEDLHandler handler(&run.job, &run.nle, &run.media);
    handler.sourceMedias["rec"] = RecordedServerClip(c.primaryTc, c.growing);
    Children children(handler.GenerateChildJobs(nullptr, nullptr));
    ASSERT_EQ(1u, children.jobs.size());
    const QUORVANE_JOB& child = *children.jobs.front();
    EXPECT_EQ(c.mode, child.destTCMode);
    EXPECT_EQ(c.primaryTc, child.source.primaryTc);
    EXPECT_EQ(1 - c.primaryTc, child.source.originalPrimaryTc);
    // The position is the same in all cases; mode and growing flag change just the date and time
    // attached to it.
    EXPECT_EQ(950, child.boundaries.protectIn.GetFieldCount());
    EXPECT_EQ(c.in, DateText(child.boundaries.protectIn));
    EXPECT_EQ(c.out, DateText(child.boundaries.protectOut));
  }
}

TEST(EdlChildJobs, DestinationLockRefusesATranscodeTheLimitForbids) {
  // A limit of -1 means none. With a limit of 0 audio-only media is refused even though it is not
  // marked as transcoded, because it has to be converted to PCM; a rewrap still passes.
  const struct {
    const char* what;
    int32_t limit;
    bool transcoded, audioOnly, locks;
  } cases[] = {
      {"no limit", -1, true, false, true},
      {"room for one", 1, true, false, true},
      {"selective transcode, none allowed", 0, true, false, false},
      {"audio-only media is transcoded to PCM", 0, false, true, false},
      {"rewrap needs no transcoding", 0, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qvn::testsupport::TempDir dir;
    EdlRun run;
    run.job.Dests.front().szPath = CDestPath(qvn::testsupport::RequestPaths::Confined(dir.Path().string() + "/"));
    run.job.maxTranscodingDestinations = c.limit;
    COvxGbMetaProcEDLHandler handler(&run.job, &run.nle, &run.media);
    SourceMedia media;
    media.name = "A";
    media.path = "/media/a.mxf";
    media.filled = true;
    media.isTranscoded = c.transcoded;
    media.clipInfo = FakeMediaInfo::Info(3, c.audioOnly ? 0 : 1, 2, 0, 5000);
    // Both the provisional and the final lock are tried, since a forbidden transcode has to be
    // refused at either stage.
    for (const bool final : {false, true}) {
      // Emptied on each pass, so a path found after the final lock was set by that call.
      media.destinationPath.clear();
      const int rc = handler.LockDestinationFileName(media, final);
      EXPECT_EQ(c.locks, rc == 0) << "final " << final;
      if (final) {
        EXPECT_EQ(c.locks, !media.destinationPath.empty());
      }
    }
    if (c.locks) {
      EXPECT_TRUE(run.job.xStatus.IsOk()) << run.job.xStatus.GetMessage();
    } else {
      // The refusal is left in the parent job's status, and the message names the media.
      EXPECT_EQ(6726, static_cast<int>(run.job.xStatus.GetCode()));
      EXPECT_NE(std::string::npos, run.job.xStatus.GetMessage().find("Transcoding destinations limit exceeded [A]."))
          << run.job.xStatus.GetMessage();
    }
  }
}

}  // namespace
