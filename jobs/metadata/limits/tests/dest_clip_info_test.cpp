/*
 * Checks how the handler builds the clip information of each destination from the source clip, the
 * values requested in the job and the settings of the destination. IdScript takes the place of the
 * id generator and the clock, so ids are predictable and retries do not wait. A test fills a job
 * with Prepare, changes destinations through DestRecord, calls InitDests once and reads the
 * results through Dest. The last two tests cover steps outside this initialisation: filling macros
 * in clip names, and dumping XML that does not parse.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "jobs/metadata/QvnMetadataHandler.h"
#include "jobs/model/QvnJob.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace {

// Ids "ID000001", "ID000002", ... after `failures` empty answers; the waits
// are recorded instead of slept.
class IdScript;
IdScript* g_script = nullptr;  // the script of the running test

class IdScript {
 public:
  // The constructor registers the script for InitDests and the destructor clears the pointer.
  // Scripts must therefore not overlap, or the end of the first would unregister the second.
  explicit IdScript(int failures = 0) : m_failures(failures) { g_script = this; }
  ~IdScript() { g_script = nullptr; }
  // The functions handed out by Options hold this object's address, and so does g_script, so a
  // copy would not be the script in use.
  IdScript(const IdScript&) = delete;
  IdScript& operator=(const IdScript&) = delete;

  // The returned functions refer to this script, so it must outlive the job that uses them. The
  // tests declare it before the job for that reason.
  CQvnMetadataHandler::Options Options() {
    CQvnMetadataHandler::Options o;
    o.ids = [this](std::string& id) {
      // A failure is an empty id with a nonzero result; success returns 0.
      if (m_failures > 0) {
        --m_failures;
        id.clear();
        return 0x8400001Cu;
      }
      char text[16];
      // Two letters and six digits make eight characters, the length to which the clip ids are cut
      // or padded.
      std::snprintf(text, sizeof text, "ID%06d", ++m_made);
      id = text;
      return 0u;
    };
    o.sleeper = [this](std::chrono::milliseconds d) { waits.push_back(d); };
    return o;
  }

  std::vector<std::chrono::milliseconds> waits;

 private:
  int m_failures;
  int m_made = 0;
};

// The job's destinations initialised with the running test's id script.
bool InitDests(QUORVANE_JOB& job) {
  if (g_script != nullptr) job.metaDataHandler.SetOptions(g_script->Options());
  return job.metaDataHandler.InitDestsClipInfo(&job);
}

// Each id has its own text, so a test can tell where a value came from. The clip name is empty to
// let a name taken from the source path show.
VrkMXFInfoEx SourceInfo(const char* umid = "SRCUMID1") {
  VrkMXFInfoEx info;
  info.m_nIn = 0;
  info.m_nOut = 999;
  info.SetMaterialId("SRCMATID");
  VrkMXFClipInfo clip;
  clip.SetClipName("");
  clip.SetUmId(umid);
  clip.SetVarId(reinterpret_cast<const uint8_t*>("SRCVARID"), 8, false);
  clip.SetClipIdSrc("SRCCLIPS");
  info.AddClipInfo(clip);
  return info;
}

// A finished-clip copy job (ids are kept) with n destinations.
void Prepare(QUORVANE_JOB& job, int n, const VrkMXFInfoEx& info = SourceInfo()) {
  job.jobType = QvnJobType::kGrabField;
  job.metaDataHandler.SetClipInfo(info);
  for (int i = 0; i < n; ++i) job.AddDestinationPath("/tmp/dest" + std::to_string(i) + ".mxf");
}

// Returns a copy and dereferences the optional unchecked, so it may only be called once the
// destination has clip information, that is after a successful InitDests.
VrkMXFInfoEx Dest(const QUORVANE_JOB& job, int i) {
  auto it = job.Dests.begin();
  std::advance(it, i);
  return *it->GetDestMetadata();
}

// Gives the record itself, for settings that have to be in place before InitDests reads them.
QUORVANE_DESTINATION& DestRecord(QUORVANE_JOB& job, int i) {
  auto it = job.Dests.begin();
  std::advance(it, i);
  return *it;
}

// The second call returns false and does not apply the changed name, so whatever should reach a
// destination must be set before the first call.
TEST(InitDestsClipInfo, OncePerJob) {
  IdScript ids;
  QUORVANE_JOB job;
  Prepare(job, 1);
  job.updates.clipName = "first";
  ASSERT_TRUE(InitDests(job));
  EXPECT_EQ(Dest(job, 0).GetLongClipName(), "first");
  job.updates.clipName = "second";
  EXPECT_FALSE(InitDests(job));
  EXPECT_EQ(Dest(job, 0).GetLongClipName(), "first");
}

// The double ending .vrk.xml is removed as one piece, while otherwise only the last extension goes
// and earlier dots stay. The clip on the FTP server gets no name from its path.
TEST(InitDestsClipInfo, ClipNameFromTheSource) {
  IdScript ids;
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/media/in/Goal Replay.vrk.xml", "Goal Replay"},
      {"/media/in/Goal.Replay.MXF", "Goal.Replay"},
      {"ftp://127.0.0.2/Seq/ABC_DEF.CLP", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    QUORVANE_JOB job;
    Prepare(job, 1);
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(c.path));
    ASSERT_TRUE(InitDests(job));
    EXPECT_EQ(Dest(job, 0).GetLongClipName(), c.name);
  }
}

// An eight-character id is padded with spaces when short and cut when long. The variable id has
// four characters, but its length is 15 * 2 = 30 bytes because the wide form has a fixed size.
TEST(InitDestsClipInfo, RequestedIdsAndTexts) {
  IdScript ids;
  QUORVANE_JOB job;
  Prepare(job, 1);
  job.updates.umId = "ABCD";
  job.updates.varId = "Caf\xC3\xA9";  // not ASCII: UTF-16
  job.updates.materialId = "MATERIAL-LONGER";
  job.updates.keywords[1] = "goal";
  job.updates.rating = 3;
  ASSERT_TRUE(InitDests(job));
  // The copy is kept in a variable because the clip pointer taken from it points into it.
  const VrkMXFInfoEx d = Dest(job, 0);
  const VrkMXFClipInfo* c = d.GetClipInfo();
  EXPECT_STREQ(c->m_szUmId, "ABCD    ");
  EXPECT_STREQ(d.m_szMaterialId, "MATERIAL");
  EXPECT_EQ(c->m_bVarIdUtf16, 1);
  ASSERT_EQ(c->m_nVarIdLength, 30);
  // Four characters in little-endian order and the first padding character; the accented letter,
  // two bytes in UTF-8, is the single unit E9 00.
  const uint8_t cafe[] = {'C', 0, 'a', 0, 'f', 0, 0xE9, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(c->m_VarId, c->m_VarId + 10), std::vector<uint8_t>(cafe, cafe + 10));
  EXPECT_EQ(std::vector<uint8_t>(c->m_VarId + 10, c->m_VarId + 30), std::vector<uint8_t>(20, 0));
  EXPECT_STREQ(c->m_szKeywords[1], "goal");
  EXPECT_EQ(c->m_sRating, 3);
  // The source's ids are remembered before anything changes them.
  EXPECT_EQ(job.source.rememberedUmId, "SRCUMID1");
}

// A copy replaces only the id that is empty. A transfer replaces all three, and they share one new
// id. The second job gets number 2 because the script keeps counting across jobs.
TEST(InitDestsClipInfo, EmptyIdsAndRecreatedIdsTakeTheNewId) {
  IdScript ids;
  QUORVANE_JOB job;
  Prepare(job, 1, SourceInfo(""));
  ASSERT_TRUE(InitDests(job));
  EXPECT_STREQ(Dest(job, 0).GetClipInfo()->m_szUmId, "ID000001");
  EXPECT_STREQ(Dest(job, 0).m_szMaterialId, "SRCMATID");

  QUORVANE_JOB transfer;
  Prepare(transfer, 1);
  // Replaces the job type set by Prepare, and must do so before InitDests decides whether ids are
  // kept.
  transfer.jobType = QvnJobType::kOvxTransfer;
  ASSERT_TRUE(InitDests(transfer));
  const VrkMXFInfoEx d = Dest(transfer, 0);
  EXPECT_STREQ(d.m_szMaterialId, "ID000002");
  EXPECT_STREQ(d.GetClipInfo()->m_szUmId, "ID000002");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.GetClipInfo()->m_VarId), 8), "ID000002");
}

// The generator is asked at most five times with 500 ms between attempts. Four failures therefore
// give four waits and a success, and five failures give four waits and an error. The second job
// has all its ids and still fails, so an id is drawn even when none is needed.
TEST(InitDestsClipInfo, GeneratorRetriesOnTheInjectedClock) {
  {
    // The inner block ends this script before the next one registers itself.
    IdScript ids(4);
    QUORVANE_JOB job;
    Prepare(job, 1, SourceInfo(""));
    ASSERT_TRUE(InitDests(job));
    EXPECT_STREQ(Dest(job, 0).GetClipInfo()->m_szUmId, "ID000001");
    EXPECT_EQ(ids.waits, std::vector<std::chrono::milliseconds>(4, std::chrono::milliseconds(500)));
  }
  IdScript ids(5);
  QUORVANE_JOB job;
  Prepare(job, 1);
  EXPECT_FALSE(InitDests(job));
  EXPECT_EQ(job.xStatus.GetCode(), 5507);
  EXPECT_EQ(ids.waits.size(), 4u);
  EXPECT_FALSE(job.Dests.front().GetDestMetadata().has_value());
}

// The machine's own generator on a data root without the installation
// values: the job's status text says which value to set, and the value is
// not created.
TEST(InitDestsClipInfo, AMissingSerialNumberFailsTheJobNamingTheValue) {
  qvn::testsupport::ScopedRoot root;
  std::vector<std::chrono::milliseconds> waits;
  QUORVANE_JOB job;
  Prepare(job, 1);
  // The empty first member leaves the ids to the handler's own generator, while the waits are
  // still recorded and not slept.
  job.metaDataHandler.SetOptions({{}, [&](std::chrono::milliseconds d) { waits.push_back(d); }, {}, {}});
  EXPECT_FALSE(job.metaDataHandler.InitDestsClipInfo(&job));
  EXPECT_EQ(job.xStatus.GetCode(), 5507);
  EXPECT_NE(job.xStatus.GetMessage().find(
                "HKLM \"SOFTWARE\\Vrk Systems\\Common\" \"Global Serial Number\" is missing"),
            std::string::npos)
      << job.xStatus.GetMessage();
  EXPECT_EQ(waits.size(), 4u);
  EXPECT_FALSE(std::filesystem::exists(root.Root() / "registry" / "HKEY_LOCAL_MACHINE.reg"));
}

// Mode 1 draws a new id, 2 keeps the source's, 3 takes the given text, 4 repeats the value of
// destination 0 here, and 5 uses the source file name without its ending. The new id is number 2
// because the job itself has already drawn number 1.
TEST(InitDestsClipInfo, IdModesOfEachDestination) {
  IdScript ids;
  QUORVANE_JOB job;
  Prepare(job, 3);
  job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined("/media/in/Replay_7.vrk.xml"));
  DestRecord(job, 0).umidSetting = {1, ""};
  DestRecord(job, 0).materialIdSetting = {3, "GIVENMATERIAL"};
  DestRecord(job, 0).varIdSetting = {5, ""};
  DestRecord(job, 1).umidSetting = {4, ""};
  DestRecord(job, 1).materialIdSetting = {4, ""};
  DestRecord(job, 1).varIdSetting = {4, ""};
  DestRecord(job, 2).umidSetting = {2, ""};
  DestRecord(job, 2).materialIdSetting = {2, ""};
  DestRecord(job, 2).varIdSetting = {3, "VAR"};
  ASSERT_TRUE(InitDests(job));
  const VrkMXFInfoEx a = Dest(job, 0), b = Dest(job, 1), c = Dest(job, 2);
  EXPECT_STREQ(a.GetClipInfo()->m_szUmId, "ID000002");
  EXPECT_STREQ(a.m_szMaterialId, "GIVENMAT");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.GetClipInfo()->m_VarId), a.GetClipInfo()->m_nVarIdLength),
            "Replay_7");
  EXPECT_STREQ(b.GetClipInfo()->m_szUmId, "ID000002");
  EXPECT_STREQ(b.m_szMaterialId, "GIVENMAT");
  EXPECT_EQ(b.GetClipInfo()->m_nVarIdLength, 8);
  EXPECT_STREQ(c.GetClipInfo()->m_szUmId, "SRCUMID1");
  EXPECT_STREQ(c.m_szMaterialId, "SRCMATID");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.GetClipInfo()->m_VarId), 3), "VAR");
}

TEST(InitDestsClipInfo, AssetGuidModes) {
  IdScript ids;
  VrkMXFInfoEx withGuid = SourceInfo();
  withGuid.m_szOtherClipInfosXml = "<Other_Clip_Infos><AssetGUID>SOURCE-GUID</AssetGUID></Other_Clip_Infos>";

  // A whole clip keeps its GUID in mode 0; a part of it gets the job's GUID,
  // the same for every destination of mode 0.
  QUORVANE_JOB whole;
  Prepare(whole, 2, withGuid);
  DestRecord(whole, 1).assetGuidSetting = {4, ""};
  ASSERT_TRUE(InitDests(whole));
  EXPECT_EQ(Dest(whole, 0).GetAssetGUID(), "SOURCE-GUID");
  EXPECT_EQ(Dest(whole, 1).GetAssetGUID(), "SOURCE-GUID");

  QUORVANE_JOB part;
  Prepare(part, 4, withGuid);
  // A protect IN is enough to make the job cover only a part of the clip.
  part.ProtectIn().SetFieldCount(100);
  DestRecord(part, 2).assetGuidSetting = {2, ""};
  DestRecord(part, 3).assetGuidSetting = {3, "GIVEN-GUID"};
  ASSERT_TRUE(InitDests(part));
  const std::string jobGuid = Dest(part, 0).GetAssetGUID();
  // The text form of a GUID has 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(jobGuid.size(), 36u);
  EXPECT_NE(jobGuid, "SOURCE-GUID");
  EXPECT_EQ(Dest(part, 1).GetAssetGUID(), jobGuid);
  EXPECT_EQ(Dest(part, 2).GetAssetGUID(), "SOURCE-GUID");
  EXPECT_EQ(Dest(part, 3).GetAssetGUID(), "GIVEN-GUID");

  // Without a GUID: KeepOriginal and CreateNew make fresh ones; a block that
  // does not parse stays as it was.
  VrkMXFInfoEx broken = SourceInfo();
  broken.m_szOtherClipInfosXml = "<Other_Clip_Infos><unclosed>";
  QUORVANE_JOB fresh;
  Prepare(fresh, 2);
  fresh.metaDataHandler.SetClipInfo(SourceInfo());
  DestRecord(fresh, 0).assetGuidSetting = {2, ""};
  DestRecord(fresh, 1).assetGuidSetting = {1, ""};
  ASSERT_TRUE(InitDests(fresh));
  EXPECT_EQ(Dest(fresh, 0).GetAssetGUID().size(), 36u);
  EXPECT_EQ(Dest(fresh, 1).GetAssetGUID().size(), 36u);
  // These modes make one GUID per destination, unlike mode 0 above, where destinations share the
  // job's.
  EXPECT_NE(Dest(fresh, 0).GetAssetGUID(), Dest(fresh, 1).GetAssetGUID());

  QUORVANE_JOB unparsable;
  Prepare(unparsable, 1, broken);
  DestRecord(unparsable, 0).assetGuidSetting = {1, ""};
  // A block that cannot be parsed does not fail the job.
  ASSERT_TRUE(InitDests(unparsable));
  EXPECT_EQ(Dest(unparsable, 0).m_szOtherClipInfosXml, "<Other_Clip_Infos><unclosed>");
}

// View 2 keeps both videos of the stereo source, while view 1 turns the destination into a plain
// clip with one video. The type and both counts have to change together.
TEST(InitDestsClipInfo, ThreeDimensionalViews) {
  IdScript ids;
  VrkMXFInfoEx stereo = SourceInfo();
  stereo.m_nVideoType = 1;
  stereo.m_byNumberOfVideos = 2;
  stereo.m_byVideosPerClip = 2;
  QUORVANE_JOB job;
  Prepare(job, 2, stereo);
  DestRecord(job, 0).view3D = 2;
  DestRecord(job, 1).view3D = 1;
  ASSERT_TRUE(InitDests(job));
  EXPECT_EQ(Dest(job, 0).m_nVideoType, 1);
  EXPECT_EQ(Dest(job, 0).m_byNumberOfVideos, 2);
  EXPECT_EQ(Dest(job, 1).m_nVideoType, 0);
  EXPECT_EQ(Dest(job, 1).m_byNumberOfVideos, 1);
  EXPECT_EQ(Dest(job, 1).m_byVideosPerClip, 1);
}

// The source's block comes first, then the one for all destinations, then the destination's own. A
// later element replaces an earlier one of the same name, so B comes from the second block and A
// survives. The root name of the destination's own block does not matter.
TEST(InitDestsClipInfo, OtherClipInfosMergedInOrder) {
  IdScript ids;
  QUORVANE_JOB job;
  Prepare(job, 1);
  job.source.otherClipInfosUtf8 = "<Other_Clip_Infos><A>src</A><B>src</B></Other_Clip_Infos>";
  job.szJobV2_Dests_OtherClipInfos_UTF8 = "<Other_Clip_Infos><B>dests</B></Other_Clip_Infos>";
  DestRecord(job, 0).szJobV2_OtherClipInfos_UTF8 = "<x><C>own</C></x>";
  DestRecord(job, 0).assetGuidSetting = {3, "G"};
  ASSERT_TRUE(InitDests(job));
  const std::string xml = Dest(job, 0).m_szOtherClipInfosXml;
  EXPECT_NE(xml.find("<A>src</A>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<B>dests</B>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<C>own</C>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<B>src</B>"), std::string::npos) << xml;
}

// InitDests copies the name with its macros, and the separate formatting call fills them in
// afterwards from each destination's own clip. The same text thus gives different names, with Cam
// standing where the clip number is 0.
TEST(FormatDestinationPaths, MacrosOfTheDestinationsClip) {
  IdScript ids;
  QUORVANE_JOB job;
  Prepare(job, 2);
  job.updates.clipName = "Goal %CNB %UMID";
  DestRecord(job, 1).updates.clipNumber = 0;  // a train's clip
  ASSERT_TRUE(InitDests(job));
  CQvnMetadataHandler::FormatDestinationPaths(&job);
  EXPECT_EQ(Dest(job, 0).GetLongClipName(), "Goal 111 SRCUMID1");
  EXPECT_EQ(Dest(job, 1).GetLongClipName(), "Goal Cam SRCUMID1");
}

// The dump file is named after the UMID, which may contain path separators. Only the part after
// the last separator is used, and a fixed name takes over when that part is just dots.
TEST(InstanciateCXml, DumpStaysInsideTheDumpFolder) {
  qvn::testsupport::ScopedRoot root;
  const struct {
    const char* umid;
    const char* file;
  } cases[] = {{"..\\..\\ab", "ab.xml"}, {"../..", "louthID.xml"}, {"CLIP_01", "CLIP_01.xml"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umid);
    QUORVANE_JOB job;
    Prepare(job, 0, SourceInfo(c.umid));
    CQvnMetadataHandler::Options options = job.metaDataHandler.GetOptions();
    options.logsFolder = [&root] { return root.Dir().FileString("logs") + "/"; };
    job.metaDataHandler.SetOptions(options);
    EXPECT_FALSE(job.metaDataHandler.InstanciateCXml("<broken", job.xStatus));
    EXPECT_EQ(job.xStatus.GetCode(), 5810);
    bool found = false;
    // The whole root is searched, not only the dump folder, so a file of that name written
    // elsewhere would fail the folder check.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.Dir().Path())) {
      if (e.path().filename() != c.file) continue;
      found = true;
      EXPECT_EQ(e.path().parent_path().filename(), "XmlDump");
      // The length 8 takes in the terminating zero after the seven characters, which the dump also
      // contains.
      EXPECT_EQ(qvn::testsupport::ReadFile(e.path()), std::string("<broken", 8));
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
