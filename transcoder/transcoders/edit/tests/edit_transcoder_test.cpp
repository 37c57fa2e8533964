/*
 * Tests edit rendering with a temporary plug-in folder that holds the smart-rendering library or
 * lacks it. Some cases drive CSmartPlstTranscoder against a mixer that records its calls as text;
 * others give CQvnEditTranscoder small playlists and EDLs and check the job's limits, its status
 * and the result of Start. The folder is set with UseFolder before a mixer or transcoder is made,
 * and TearDown clears it again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "jobs/model/QvnJob.h"
#include "mmemixer/editreaders/tests/EdlFixtures.h"
#include "mmemixer/playlist/MMEEditMixer.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"
#include "transcoder/transcoders/edit/EditTranscoder.h"
#include "transcoder/transcoders/edit/SmartPlstTranscoder.h"

namespace {

namespace fs = std::filesystem;
namespace plugin = qvn::platform::plugin;

// The edit mixer's side of the edit, recorded: every call one line, additions
// answered with a number of their own so that results passed back show.
class RecordingEditMixer : public CMMEEditMixer {
 public:
  // Made on the same settings text as the mixer of a real render.
  RecordingEditMixer() : CMMEEditMixer(CQvnEditTranscoder::kMixerConfig) {}
  std::vector<std::string> calls;

  // The handler's two reserved values have no parameter here, so they cannot appear in a recorded
  // line. The timecodes are read through their pointers, so a case must give both.
  int AddVideo(const char* path, const char* source, double in, double duration, const CTimeCode* tcIn,
               const CTimeCode* tcDuration, int playMode, int fieldParam) override {
    Line() << "AddVideo " << path << " " << source << " " << in << " " << duration << " " << tcIn->GetFieldCount()
           << " " << tcDuration->GetFieldCount() << " " << playMode << " " << fieldParam;
    return Done(11);
  }
  int AddVideoTransitionFx(const char* dll, double in, double duration, const char* config) override {
    Line() << "AddVideoTransitionFx " << dll << " " << in << " " << duration << " " << config;
    return Done(12);
  }
  int AddVideoFx(const char* dll, double in, double duration, int layer, const char* config) override {
    Line() << "AddVideoFx " << dll << " " << in << " " << duration << " " << layer << " " << config;
    return Done(13);
  }
  int AddVideoClipFx(int video, const char* dll, double in, double duration, int layer, const char* config) override {
    Line() << "AddVideoClipFx " << video << " " << dll << " " << in << " " << duration << " " << layer << " "
           << config;
    return Done(14);
  }
  int AddAudio(int track, const char* path, const char* source, double in, double duration, double sourceIn,
               double sourceDuration, int channelParam) override {
    Line() << "AddAudio " << track << " " << path << " " << source << " " << in << " " << duration << " "
           << sourceIn << " " << sourceDuration << " " << channelParam;
    return Done(15);
  }
  int AddAudioClipFx(int audio, const char* dll, double in, double duration, int layer, const char* config) override {
    Line() << "AddAudioClipFx " << audio << " " << dll << " " << in << " " << duration << " " << layer << " "
           << config;
    return Done(16);
  }
  int AddAudioTrackFx(int track, const char* dll, double in, double duration, int layer, const char* config) override {
    Line() << "AddAudioTrackFx " << track << " " << dll << " " << in << " " << duration << " " << layer << " "
           << config;
    return Done(17);
  }
  // The edit handler's call has no kind; the text recorded here shows which one the library chose
  // from the levels.
  int AddAudioEffect(int audio, const char* kind, const CMMEAudioLevels& l) override {
    Line() << "AddAudioEffect " << audio << " " << kind << " " << l.start << " " << l.duration << " " << l.dbStart
           << " " << l.dbStop;
    return Done(18);
  }
  // The comma makes the whole line be written before Done copies it; the setters below use the
  // same form.
  void SetVideoSystem(int system) override { Line() << "SetVideoSystem " << system, Done(0); }
  void SetAudioType(const std::vector<int>& types) override {
    auto& l = Line() << "SetAudioType";
    for (int t : types) l << " " << t;
    Done(0);
  }
  void SetVideoAspectRatio(int ratio) override { Line() << "SetVideoAspectRatio " << ratio, Done(0); }
  void SetVideoResolution(int resolution) override { Line() << "SetVideoResolution " << resolution, Done(0); }
  void SetStartTimeCode(unsigned fields) override { Line() << "SetStartTimeCode " << fields, Done(0); }
  void SetAudioConversionID(int id) override { Line() << "SetAudioConversionID " << id, Done(0); }

 private:
  // Empties the one shared stream, so a line holds the text of a single call. Numbers are printed
  // in the stream's default form: 2000.0 shows as 2000 and 1.5 as 1.5, but a double from a million
  // up would turn to exponent form. The start timecode 1800000 prints in full because it is an
  // unsigned.
  std::ostringstream& Line() {
    m_line.str("");
    return m_line;
  }
  // Stores the line and answers the caller's number. The recording methods do not call the base
  // mixer, so nothing is really added to an edit.
  int Done(int result) {
    calls.push_back(m_line.str());
    return result;
  }
  std::ostringstream m_line;
};

// Each case runs in a process of its own: the library loader is process-wide.
class EditTranscoderTest : public ::testing::Test {
 protected:
  // The links give the plug-ins the file names they are looked up by. The colour source is there
  // in both cases, so a test without the library lacks nothing else.
  void UseFolder(bool withLibrary) {
    if (withLibrary) fs::create_symlink(QVN_SPLICER, dir.File("Splicer.so"));
    fs::create_symlink(QVN_VSRC_COLOR, dir.File("vsrc_color.so"));
    plugin::SetPluginFolder(dir.Path());
  }
  // Runs before the fixture's members are destroyed, so the folder setting is cleared while the
  // directory still exists.
  void TearDown() override { plugin::SetPluginFolder({}); }
  // Writes the playlist's header line and then the body. The stream is a temporary, closed at the
  // end of its statement, so the file is complete when the path is returned. The header is there
  // for an .xml name too, which is how a file that is no EDL gets made.
  fs::path Playlist(const std::string& name, const std::string& body) {
    const fs::path file = dir.File(name);
    std::ofstream(file) << "VRK_PLAYLISTMIXER 12\r\n" << body;
    return file;
  }
  static void Source(QUORVANE_JOB& job, const fs::path& file) { job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(file.string())); }
  qvn::testsupport::TempDir dir{"qvn-edit-"};
};

// Calls each adding method and checks both directions: the arguments that reach the mixer and the
// mixer's number that comes back. As the numbers differ from method to method, a call that went to
// the wrong one would show.
TEST_F(EditTranscoderTest, SplicerHandsEveryElementToTheEditMixer) {
  UseFolder(true);
  RecordingEditMixer mixer;
  CSmartPlstTranscoder smart(&mixer, nullptr);
  ASSERT_TRUE(smart.HasSmartTranscoder());
  // Calls go through the interface that the edit readers use.
  IEditHandler& h = smart;
  const CTimeCode tcIn(500u, VrkTbx::VS_PAL, -1), tcDuration(100u, VrkTbx::VS_PAL, -1);
  const std::vector<int> types{0, 2, 1};

  // One handler call, the answer expected from it and the single line the mixer should have
  // recorded. Setters have no answer, so their lambdas give 0 themselves.
  struct Row {
    std::function<int()> call;
    int result;
    std::string line;
  };
  // The reserved values 9, 8 and 7 are missing from the expected lines because they stop at the
  // library. Equal levels (-6 and -6) are expected as GainStatic, differing ones (-20 to 0) as
  // GainLinear. The media texts have neither drive nor UNC form, so they arrive unmapped.
  const std::vector<Row> rows = {
      {[&] { return h.AddVideo(9, "RGB 0 0 0", "vsrc_color", 40, 2000, &tcIn, &tcDuration, 1, 2, 8); }, 11,
       "AddVideo RGB 0 0 0 vsrc_color 40 2000 500 100 1 2"},
      {[&] { return h.AddVideoFx("fx.dll", 10, 20, 3, "<config/>"); }, 13, "AddVideoFx fx.dll 10 20 3 <config/>"},
      {[&] { return h.AddVideoTransitionFx("XBlend", 30, 40, "<c/>"); }, 12, "AddVideoTransitionFx XBlend 30 40 <c/>"},
      {[&] { return h.AddVideoClipFx(1, "clip.dll", 5, 6, 2, "<v/>"); }, 14, "AddVideoClipFx 1 clip.dll 5 6 2 <v/>"},
      {[&] { return h.AddAudio(2, "ramp", "asrc_ramp", 0, 1000, 1.5, 1, 3, 7); }, 15,
       "AddAudio 2 ramp asrc_ramp 0 1000 1.5 1 3"},
      {[&] { return h.AddAudioClipFx(1, "a.dll", 1, 2, 0, "<a/>"); }, 16, "AddAudioClipFx 1 a.dll 1 2 0 <a/>"},
      {[&] { return h.AddAudioTrackFx(4, "t.dll", 3, 4, 1, "<t/>"); }, 17, "AddAudioTrackFx 4 t.dll 3 4 1 <t/>"},
      {[&] { return h.AddAudioEffect(-3, 1000, 500, -6, -6); }, 18, "AddAudioEffect -3 GainStatic 1000 500 -6 -6"},
      {[&] { return h.AddAudioEffect(2, 0, 800, -20, 0); }, 18, "AddAudioEffect 2 GainLinear 0 800 -20 0"},
      {[&] { return h.SetVideoAspectRatio(3), 0; }, 0, "SetVideoAspectRatio 3"},
      {[&] { return h.SetVideoSystem(5), 0; }, 0, "SetVideoSystem 5"},
      {[&] { return h.SetVideoResolution(4), 0; }, 0, "SetVideoResolution 4"},
      {[&] { return h.SetInitialTC(1800000), 0; }, 0, "SetStartTimeCode 1800000"},
      {[&] { return h.SetAudioType(&types), 0; }, 0, "SetAudioType 0 2 1"},
  };
  for (const Row& row : rows) {
    // Cleared for each row, so that the comparison below fails on an extra call as well as on a
    // missing or changed one.
    mixer.calls.clear();
    EXPECT_EQ(row.call(), row.result) << row.line;
    EXPECT_EQ(mixer.calls, std::vector<std::string>{row.line});
  }
  // Neither passed on.
  mixer.calls.clear();
  // The 0 comes from the library's handler; without the library the answer would be -1.
  EXPECT_EQ(h.AddMixerEvent("CMMEStartEvent", 0, ""), 0);
  h.SetAudioConversionID(4);
  EXPECT_TRUE(mixer.calls.empty());
  EXPECT_EQ(h.GetAppMode(), 1);
  // Smart rendering never becomes active.
  EXPECT_EQ(smart.PrepareSmart(1), 0);
  EXPECT_DOUBLE_EQ(smart.GetSmartDuration(), 0.0);

  // The clock's video system set by the mixer reaches the edit handler only.
  const int clockSystem = smart.GetVideoSystem();
  // Takes a value other than the present one, since otherwise the check that the clock's own value
  // stayed could not fail. Called through the clock interface, it lands in the same override as
  // the edit handler's SetVideoSystem.
  static_cast<IMMEClock&>(smart).SetVideoSystem(clockSystem == 6 ? 7 : 6);
  EXPECT_EQ(mixer.calls, std::vector<std::string>{clockSystem == 6 ? "SetVideoSystem 7" : "SetVideoSystem 6"});
  EXPECT_EQ(smart.GetVideoSystem(), clockSystem);
  // Its transcoder face is a real transcoder: no modules yet.
  EXPECT_EQ(smart.GetModuleCount(), 0);
}

// The library is loaded once per process, on its first use: its absence is
// seen in a process of its own, whatever ran before in this one.
TEST_F(EditTranscoderTest, WithoutTheLibraryNothingIsAddedAndTheRenderCannotStart) {
  // In this style the child runs the test program afresh instead of going on from a fork, so it
  // does not inherit a library that was already loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failures inside the child do not reach the parent, so they are turned into its exit code. The
  // results follow from one another: AddVideo answers -1, so the edit has no length and Initialize
  // gives 1, yet both objects stay and InitializeMixer gives 0. Start gets -1 from PrepareSmart
  // and gives -3. After Stop, InitializeMixer misses the smart transcoder first (-2) and Start the
  // mixer (-1).
  EXPECT_EXIT(
      {
        UseFolder(false);
        RecordingEditMixer mixer;
        CSmartPlstTranscoder smart(&mixer, nullptr);
        EXPECT_FALSE(smart.HasSmartTranscoder());
        const CTimeCode tc(0u, VrkTbx::VS_PAL, -1);
        EXPECT_EQ(smart.AddVideo(0, "RGB 0 0 0", "vsrc_color", 0, 1000, &tc, &tc, 1, 0, 0), -1);
        EXPECT_EQ(smart.AddAudioEffect(1, 0, 1, 0, 0), -1);
        smart.SetVideoSystem(3);
        EXPECT_TRUE(mixer.calls.empty());
        EXPECT_EQ(smart.GetAppMode(), -1);
        EXPECT_EQ(smart.PrepareSmart(1), -1);
        EXPECT_DOUBLE_EQ(smart.GetSmartDuration(), 0.0);
        EXPECT_EQ(smart.GetModuleCount(), -1);

        // The edit transcoder: a real clip reaches nothing, so the edit is empty.
        QUORVANE_JOB job;
        Source(job, Playlist("black.plst", "SYSTEM 3\r\nVIDEO vsrc_color.dll black 0 2000 0 100 1 0\r\n"));
        CQvnEditTranscoder edit;
        EXPECT_EQ(edit.Initialize(job, nullptr), 1);
        EXPECT_EQ(static_cast<int>(job.xStatus.GetCode()), 6235);
        EXPECT_EQ(edit.InitializeMixer(job), 0);
        EXPECT_EQ(edit.Start(nullptr), -3);
        edit.Stop();
        EXPECT_EQ(edit.InitializeMixer(job), -2);
        EXPECT_EQ(edit.Start(nullptr), -1);
        std::exit(HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The smart-rendering library comes from the transcoder's loader, not the
// process's folders.
TEST_F(EditTranscoderTest, TheLibraryComesFromTheTranscodersLoader) {
  // The process's folder gets no library, so one that is found can only come from the loader given
  // below.
  UseFolder(false);
  const fs::path own = dir.MakeDir("own");
  fs::create_symlink(QVN_SPLICER, own / "Splicer.so");
  const std::string playlist =
      Playlist("black.plst", "SYSTEM 3\r\nINITIAL_TC 1800000\r\nVIDEO vsrc_color.dll black 0 2000 0 100 1 0\r\n")
          .string();
  // The first folder does not exist; the loader has to go on to the second to find the library.
  CQvnEditTranscoder mine(qvn::media::EditPictureFormat::kHd, {}, std::make_shared<CSplicerLoader>(std::vector{dir.File("none"), own}));
  QUORVANE_JOB job;
  Source(job, playlist);
  ASSERT_EQ(mine.Initialize(job, nullptr), 0);
  ASSERT_NE(mine.Smart(), nullptr);
  // A mere success of Initialize would not tell where the library came from, so its presence is
  // asked for directly.
  EXPECT_TRUE(mine.Smart()->HasSmartTranscoder());
  // The process's folder lacks it: a transcoder without a loader has none.
  CQvnEditTranscoder plain(qvn::media::EditPictureFormat::kHd);
  QUORVANE_JOB other;
  Source(other, playlist);
  // The result is not checked: without the library the edit stays empty and is refused, but the
  // smart transcoder is kept after that and can be asked.
  plain.Initialize(other, nullptr);
  ASSERT_NE(plain.Smart(), nullptr);
  EXPECT_FALSE(plain.Smart()->HasSmartTranscoder());
}

// Follows one playlist through its whole life: 2000 ms at system 3 are 100 fields, so every out
// point is the start plus 100, while the duration is given as 50 frames.
TEST_F(EditTranscoderTest, PlaylistEditSetsTheJobLimitsAndStarts) {
  UseFolder(true);
  QUORVANE_JOB job;
  Source(job, Playlist("black.plst",
                       "SYSTEM 3\r\nINITIAL_TC 1800000\r\nVIDEO vsrc_color.dll black 0 2000 0 100 1 0\r\n"));
  CQvnEditTranscoder edit(qvn::media::EditPictureFormat::kHd);
  ASSERT_EQ(edit.Initialize(job, nullptr), 0);
  EXPECT_TRUE(job.xStatus.IsOk());
  EXPECT_EQ(edit.GetDuration(), 50u);  // 2 s of PAL fields, halved to frames
  EXPECT_EQ(job.videoSystem, 3);
  const int32_t in = job.ShortIn().GetFieldCount();
  // The playlist's INITIAL_TC comes back unchanged as the in point.
  EXPECT_EQ(in, 1800000);  // the edit's initial timecode, through the library
  EXPECT_EQ(job.ShortOut().GetFieldCount(), in + 100);
  EXPECT_EQ(job.ProtectIn().GetFieldCount(), in);
  EXPECT_EQ(job.ProtectOut().GetFieldCount(), in + 100);
  ASSERT_TRUE(job.metaDataHandler.HasClipInfo());
  const VrkMXFClipInfo* clip = job.metaDataHandler.GetClipInfo().GetClipInfo();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->m_nShortIn, in);
  EXPECT_EQ(clip->m_nShortOut, in + 100);
  EXPECT_EQ(clip->m_nOffsetTc, 0);
  EXPECT_EQ(clip->m_nTcSystem, 3);
  int system = 0;
  std::tm date{};
  // The clip had no date, so its timecode was set from the edit's start.
  EXPECT_EQ(clip->GetShortInLtc(&system, &date), in);
  // tm_year counts from 1900, so a value above 100 means a year after 2000; a date left at zero
  // would fail.
  EXPECT_GT(date.tm_year, 100);
  EXPECT_EQ(job.source.xmlMetadataPath, dir.File("black.vrk.xml").string());

  // The overrides are there only so that an object can be made; the test asks no more than which
  // mixer it was attached to.
  struct Observer : CMMEObserver {
    Observer() : CMMEObserver("job") {}
    void Update() override {}
    void OnReset() override {}
    void OnStateChanging(int) override {}
    void OnStateChanged() override {}
  } observer;
  ASSERT_EQ(edit.Start(&observer), 0);
  // The cast makes both sides pointers to the same base class, as GetMixer returns it.
  EXPECT_EQ(observer.GetMixer(), static_cast<IMMEMixer*>(edit.Mixer()));
  // The observer is declared after edit and is destroyed before it, so it has to be off the mixer
  // by then; Stop removes all observers.
  edit.Stop();
  EXPECT_EQ(edit.Mixer(), nullptr);
  EXPECT_EQ(edit.Smart(), nullptr);
}

// The edit limits per video system: the duration halved to frames only for
// the two-field systems, the clip's timecode system, and a date the job's clip
// already has kept; the clip's primary-timecode flags cleared either way.
TEST_F(EditTranscoderTest, EditLimitsFollowTheVideoSystemAndKeepAClipsDate) {
  UseFolder(true);
  // fields serves twice: it is written into the playlist as the clip's length and is the distance
  // expected between in and out.
  struct Case {
    int system;
    bool dated;  // the job's clip has a date and a name before the render
    uint32_t frames;
    int32_t fields, tcSystem;
  };
  // The tcSystem of the second row is 6 - 3 = 3. The third row repeats the first with a dated
  // clip, so a difference between them can come only from the date.
  const Case cases[] = {
      {3, false, 50, 100, 3},  // PAL: 2 s of fields, halved to frames
      {6, false, 100, 100, 3},  // Field-PAL: one field a frame, not halved
      {3, true, 50, 100, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("system " + std::to_string(c.system) + (c.dated ? " dated" : ""));
    QUORVANE_JOB job;
    std::tm old{};
    // Months count from 0 and years from 1900, so this is 3 May 1999, which cannot be mistaken for
    // the current date.
    old.tm_mday = 3, old.tm_mon = 4, old.tm_year = 99;
    if (c.dated) {
      VrkMXFInfoEx info;
      VrkMXFClipInfo clip;
      std::snprintf(clip.m_szClipName, sizeof clip.m_szClipName, "%s", "kept");
      // 90000 differs from the edit's start of 1800000, which shows whether the old timecode was
      // kept or overwritten.
      clip.SetShortInLtc(3, &old, 90000);
      // Both flags start at 1, because a clip that already had 0 would not show that they are
      // cleared.
      clip.m_byPrimaryTc = 1;
      clip.m_byOriginalPrimaryTc = 1;
      info.AddClipInfo(clip);
      job.metaDataHandler.SetClipInfo(info);
    }
    Source(job, Playlist("limits.plst", "SYSTEM " + std::to_string(c.system) +
                                            "\r\nINITIAL_TC 1800000\r\nVIDEO vsrc_color.dll black 0 2000 0 " +
                                            std::to_string(c.fields) + " 1 0\r\n"));
    CQvnEditTranscoder edit(qvn::media::EditPictureFormat::kHd);
    ASSERT_EQ(edit.Initialize(job, nullptr), 0) << job.xStatus.GetMessage();
    EXPECT_EQ(edit.GetDuration(), c.frames);
    EXPECT_EQ(job.videoSystem, c.system);
    const int32_t in = job.ShortIn().GetFieldCount();
    EXPECT_EQ(job.ShortOut().GetFieldCount(), in + c.fields);
    const VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
    // Still one clip in the dated case too: the job's own was changed and no second one added.
    EXPECT_EQ(info.GetClipInfoCount(), 1);
    const VrkMXFClipInfo& clip = *info.GetClipInfo();
    // The clip's limits follow the edit in both cases, even where its date and timecode are kept.
    EXPECT_EQ(clip.m_nShortIn, in);
    EXPECT_EQ(clip.m_nShortOut, in + c.fields);
    EXPECT_EQ(clip.m_nTcSystem, c.tcSystem);
    EXPECT_EQ(clip.m_byPrimaryTc, 0);
    EXPECT_EQ(clip.m_byOriginalPrimaryTc, 0);
    int system = 0;
    std::tm date{};
    if (c.dated) {
      EXPECT_STREQ(clip.m_szClipName, "kept");
      // The old timecode is still there although m_nShortIn has moved to the edit's start.
      EXPECT_EQ(clip.GetShortInLtc(&system, &date), 90000);
      EXPECT_EQ(date.tm_year, 99);
      EXPECT_EQ(date.tm_mday, 3);
    } else {
      const std::time_t now = std::time(nullptr);
      std::tm today{};
      localtime_r(&now, &today);
      // An undated clip takes the edit's start as its timecode and the local day as its date.
      EXPECT_EQ(clip.GetShortInLtc(&system, &date), in);
      EXPECT_EQ(date.tm_year, today.tm_year);
      EXPECT_EQ(date.tm_mon, today.tm_mon);
      EXPECT_EQ(date.tm_mday, today.tm_mday);
    }
  }
}

// The render starts when the edit's start is reached, also with its sound
// missing (2); misses (1) or a picture source that failed (4, 6) refuse it.
TEST_F(EditTranscoderTest, StartGoesOnOnlyWhenTheStartOfTheEditIsReached) {
  // The edit mixer's own Goto, its result replaced; the states it is asked for.
  class GotoMixer : public CMMEEditMixer {
   public:
    // The base is the real mixer, so the playlist gives it a real length and Initialize succeeds;
    // only the result of going to the start is made up.
    explicit GotoMixer(int result) : CMMEEditMixer(CQvnEditTranscoder::kMixerConfig), m_result(result) {}
    int GotoStart() override {
      ++gotos;
      return m_result;
    }
    // Also called on the render's thread (a frame the transcoder refuses
    // stops the mixer).
    void SetState(int state) override {
      {
        // The inner block ends the lock before the base call, so nothing the base does happens
        // while m_statesLock is held.
        std::lock_guard<std::mutex> hold(m_statesLock);
        m_states.push_back(state);
      }
      CMMEEditMixer::SetState(state);
    }
    // Takes the same lock because the render's thread may be adding a state while the test counts.
    int TimesAskedFor(int state) {
      std::lock_guard<std::mutex> hold(m_statesLock);
      return static_cast<int>(std::count(m_states.begin(), m_states.end(), state));
    }
    int gotos = 0;

   private:
    int m_result;
    std::mutex m_statesLock;
    std::vector<int> m_states;
  };
  UseFolder(true);
  const fs::path plst = Playlist("black.plst", "SYSTEM 3\r\nVIDEO vsrc_color.dll black 0 2000 0 100 1 0\r\n");
  // Pairs the mixer's answer with the result expected from Start: 0 and 2 give 0, everything else,
  // the negative one included, gives -3.
  const struct {
    int gotoResult, start;
  } cases[] = {{0, 0}, {2, 0}, {1, -3}, {4, -3}, {6, -3}, {-1, -3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gotoResult);
    // Borrowed from edit, which owns the mixer. The maker fills it in when Initialize runs, not
    // when edit is made, and it may be used only until Stop.
    GotoMixer* mixer = nullptr;
    CQvnEditTranscoder edit(qvn::media::EditPictureFormat::kAsEdit, [&mixer, &c] {
      auto m = std::make_unique<GotoMixer>(c.gotoResult);
      mixer = m.get();
      return m;
    });
    QUORVANE_JOB job;
    Source(job, plst);
    ASSERT_EQ(edit.Initialize(job, nullptr), 0);
    // Proves that the edit runs on the mixer of this maker and not on one it made itself.
    ASSERT_EQ(mixer, edit.Mixer());
    EXPECT_EQ(edit.Start(nullptr), c.start);
    // One attempt in each case; a refused start is not tried again.
    EXPECT_EQ(mixer->gotos, 1);
    // The dump render (7) is asked for only once the start is reached.
    EXPECT_EQ(mixer->TimesAskedFor(7), c.start == 0 ? 1 : 0);
    // Also needed after a refused start, because by then the observers and the clock are already
    // set. It deletes the mixer, so the checks on it come first.
    edit.Stop();
  }
}

TEST_F(EditTranscoderTest, EmptyPlaylistOrEdlIsRefused) {
  UseFolder(true);
  {
    QUORVANE_JOB job;
    // The playlist has a system but no clip: it can be read, yet its length is 0, which gives 1
    // and not a parser's code.
    Source(job, Playlist("empty.plst", "SYSTEM 3\r\n"));
    CQvnEditTranscoder edit;
    EXPECT_EQ(edit.Initialize(job, nullptr), 1);
    EXPECT_EQ(static_cast<int>(job.xStatus.GetCode()), 6235);
  }
  {
    QUORVANE_JOB job;
    // The name's ending sends the file to the EDL parser, while its only content is the playlist
    // header line.
    Source(job, Playlist("edit.xml", ""));
    CQvnEditTranscoder edit;
    // Not an EDL document: the reader's code, never an empty success.
    EXPECT_EQ(edit.Initialize(job, nullptr), 11);
    EXPECT_EQ(static_cast<int>(job.xStatus.GetCode()), 6235);
  }
}

namespace {

// A 2 s gap, then a 1 s element, from 00:00:04:00.
std::string Edl(const std::string& element) {
  // Only the first 00:00:00:00 is replaced, by a text of the same 11 characters. It has to be in
  // the fixture's document: when find fails, replace throws std::out_of_range.
  std::string doc = edlfixture::Timeline(edlfixture::Track("video", element));
  doc.replace(doc.find("00:00:00:00"), 11, "00:00:04:00");
  return doc;
}

}  // namespace

TEST_F(EditTranscoderTest, CarriedEdlSetsTheJobLimits) {
  UseFolder(true);
  QUORVANE_JOB job;
  // The job has no source path; the carried text alone makes it an EDL. 100 and 50 are fields, so
  // the element starts after 2 s and lasts 1 s.
  job.edlText = Edl(edlfixture::Colour("whiteclip", 100, 50, "", "#FFFFFF"));
  CQvnEditTranscoder edit;
  ASSERT_EQ(edit.Initialize(job, nullptr), 0) << job.xStatus.GetMessage();
  EXPECT_TRUE(edit.IsTimeline());
  // A 2 s black filler, then 1 s of white: 75 frames from 00:00:04:00.
  EXPECT_EQ(edit.GetDuration(), 75u);
  EXPECT_EQ(job.videoSystem, 3);
  // 4 s at 50 fields a second are 200. The gap's 100 and the clip's 50 fields bring the out point
  // to 350, and the 150 fields make the 75 frames above.
  EXPECT_EQ(job.ShortIn().GetFieldCount(), 200);
  EXPECT_EQ(job.ShortOut().GetFieldCount(), 350);
}

TEST_F(EditTranscoderTest, RefusedEdlFailsWithTheReadersText) {
  UseFolder(true);
  QUORVANE_JOB job;
  // A speed of 301 to 100 is one the parser refuses.
  job.edlText = Edl(edlfixture::File("/media/a.dv", 100, 50, edlfixture::Speed(301, 100)));
  CQvnEditTranscoder edit;
  // The parser's own code comes back unchanged, while the job's status is 6235 whatever the code.
  EXPECT_EQ(edit.Initialize(job, nullptr), 15);
  EXPECT_EQ(static_cast<int>(job.xStatus.GetCode()), 6235);
  // Looks for the text anywhere in the message, since Initialize appends it to what the status may
  // already hold.
  EXPECT_NE(job.xStatus.GetMessage().find("Edit Clip Speed too high !!"), std::string::npos)
      << job.xStatus.GetMessage();
}

// The jobs carry no EDL text, so the file name alone decides. In a.xml.plst the last dot starts
// .plst, in a.b.xml it starts .xml, and the name xml has no dot at all, so it counts as a
// playlist.
TEST(EditKind, XmlIsTestedOnTheLastDotWithItsCase) {
  const struct {
    const char* name;
    bool edl;
  } cases[] = {{"/m/a.xml", true}, {"/m/a.XML", false}, {"/m/a.xml.plst", false}, {"/m/a.b.xml", true},
               {"/m/xml", false}, {"/m/a.PLST", false}};
  for (const auto& c : cases) {
    QUORVANE_JOB job;
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(c.name));
    EXPECT_EQ(IsEdlEdit(job), c.edl) << c.name;
  }
}

}  // namespace

namespace {

// Windows media paths of an edit are mapped onto the data root as a job's
// paths are; one that escapes its drive fails that element only.
TEST_F(EditTranscoderTest, WindowsMediaPathsAreMappedAndConfined) {
  // Declared first and so destroyed last: the root stays in force for the transcoder's whole life.
  qvn::testsupport::ScopedRoot root;
  UseFolder(true);
  RecordingEditMixer mixer;
  CSmartPlstTranscoder smart(&mixer, nullptr);
  const CTimeCode tc(0u, VrkTbx::VS_PAL, -1);
  // The drive letter becomes a folder below the root: C:\e2e\in\clip.dv arrives as
  // C/e2e/in/clip.dv there. The 11 is the mixer's own answer, so the element was really added.
  EXPECT_EQ(smart.AddVideo(0, "C:\\e2e\\in\\clip.dv", "vsrc_dv", 0, 1000, &tc, &tc, 1, 0, 0), 11);
  EXPECT_EQ(smart.AddAudio(1, "D:\\a.wav", "asrc", 0, 1000, 0, 1, 0, 0), 15);
  // Two steps up from the drive's top would leave it, so the path is refused: the answer is 0, not
  // -1, and the mixer is not called.
  EXPECT_EQ(smart.AddVideo(0, "C:\\..\\..\\etc\\passwd", "vsrc_dv", 0, 1000, &tc, &tc, 1, 0, 0), 0);
  // Added after the refused one to show that the edit still takes elements; its text is no Windows
  // path and stays as it is.
  EXPECT_EQ(smart.AddVideo(0, "RGB 16 128 128", "vsrc_color", 0, 1000, &tc, &tc, 1, 0, 0), 11);
  // Four additions but three calls, the refused one missing. The size is asserted because the
  // lines below index into the list.
  ASSERT_EQ(mixer.calls.size(), 3u);
  EXPECT_EQ(mixer.calls[0], "AddVideo " + (root.Root() / "C/e2e/in/clip.dv").string() + " vsrc_dv 0 1000 0 0 1 0");
  EXPECT_EQ(mixer.calls[1], "AddAudio 1 " + (root.Root() / "D/a.wav").string() + " asrc 0 1000 0 1 0");
  EXPECT_EQ(mixer.calls[2], "AddVideo RGB 16 128 128 vsrc_color 0 1000 0 0 1 0");
}

}  // namespace
