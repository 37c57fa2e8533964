/*
 * Drives the video and audio launchers against a recording source library and checks the ids they
 * give, the option text and limits they pass on, and the locks they take and give back. A case
 * pushes elements, calls the launcher by id, then reads the probe's exported call record and
 * counters to see what reached the sources. The last two cases run readers against pushes and
 * removals from other threads. The probe's exports can be reached only once a push has loaded the
 * library.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mmemixer/MMEAirAudioLauncher.h"
#include "mmemixer/MMEAirVideoLauncher.h"
#include "mmemixer/MMEComposerRecords.h"
#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "mmemixer/tests/MixerTestSupport.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"

namespace air_launcher_test {
namespace {

namespace plugin = qvn::platform::plugin;

constexpr const char kConfig[] = "<config><video_defaults/></config>";

// A plug-in folder of its own with a fresh copy of the recording source
// library (its records start empty) and the tone source; the program's own
// plug-ins beside it. Each case has its own codec manager.
class AirLauncherTest : public ::testing::Test {
 protected:
  // The codec manager is a member and so is built before this runs; the copies land in a folder
  // whose path it has already been given.
  void SetUp() override {
    std::filesystem::copy_file(QVN_SRC_PROBE, m_dir.File("src_probe.so"));
    std::filesystem::copy_file(QVN_ASRC_TONE, m_dir.File("asrc_tone.so"));
  }
  // RTLD_NOLOAD gives a handle only if the library is already loaded, so asking for an export
  // never loads it by itself. Before the first push the result is null, and the helpers below then
  // report an empty record or zero.
  template <typename Fn>
  Fn ProbeExport(const char* name) const {
    void* h = dlopen(m_dir.File("src_probe.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return nullptr;
    auto fn = reinterpret_cast<Fn>(dlsym(h, name));
    dlclose(h);  // the manager keeps it loaded
    return fn;
  }
  std::string Calls() const {
    auto fn = ProbeExport<const char* (*)()>("ProbeCalls");
    return fn != nullptr ? fn() : "";
  }
  int Live() const {
    auto fn = ProbeExport<int (*)()>("ProbeLive");
    return fn != nullptr ? fn() : 0;
  }
  int LocksHeld() const {
    auto fn = ProbeExport<int (*)()>("ProbeLocksHeld");
    return fn != nullptr ? fn() : 0;
  }
  int LockWaiters() const {
    auto fn = ProbeExport<int (*)()>("ProbeLockWaiters");
    return fn != nullptr ? fn() : 0;
  }
  // The search steps over each whole match, so overlapping matches aren't counted. The piece must
  // not be empty, or the position would never advance. Callers end it with a newline to match up
  // to the end of a record line.
  static int Occurrences(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size()) ++n;
    return n;
  }

  // The element covers 100 fields from field 500 and claims its source's own timecodes; cases
  // override the fields they are about.
  static CMMEAirVideoElement Video(const std::string& source, const std::string& path = "clip") {
    CMMEAirVideoElement e;
    e.mediaPath = path;
    e.source = source;
    e.tcIn = CTimeCode(500, VrkTbx::VS_PAL);
    e.tcDuration = CTimeCode(100, VrkTbx::VS_PAL);
    e.sourceHasTc = 1;
    return e;
  }
  // Starts at 1.5 and lasts 2.0, which the source should see as limits 1.500 and 3.500.
  static CMMEAirAudioElement Audio(const std::string& source, int select = -1) {
    CMMEAirAudioElement e;
    e.mediaPath = "sound";
    e.source = source;
    e.sourceTimeIn = 1.5;
    e.sourceDuration = 2.0;
    e.audioSelect = select;
    return e;
  }
  // After the element come the number handed on to the source's Configure, the video system, the
  // resolution, the output aspect ratio and the configuration text.
  int PushVideo(CMMEAirVideoLauncher& l, const std::string& source) {
    return l.Push(Video(source), 1, 3, 2, 2, kConfig);
  }

  // The folder must be declared before the manager, which is built from its path; destruction runs
  // in reverse, so the manager goes before the folder does.
  qvn::testsupport::TempDir m_dir;
  CMMECodecManager m_codecs{{std::filesystem::path(QVN_PROGRAM_DIR) / "plugins", m_dir.Path()}};
  LogCapture m_log{"quorvane.core"};
};

// A source that doesn't open answers -2 and a plug-in that isn't found answers -1. Neither uses up
// an id, so the pushes give 1, 2, -2, -1 and then 3.
TEST_F(AirLauncherTest, VideoIdsCountFromOneSkipFailuresAndRestartAfterRemoveAll) {
  CMMEAirVideoLauncher launcher(m_codecs);
  EXPECT_EQ(PushVideo(launcher, "src_probe"), 1);
  EXPECT_EQ(PushVideo(launcher, "src_probe.dll"), 2);
  EXPECT_EQ(PushVideo(launcher, "src_probe;--fail_open"), -2);
  EXPECT_EQ(PushVideo(launcher, "no_such_plugin;--x"), -1);
  EXPECT_EQ(PushVideo(launcher, "src_probe"), 3);
  EXPECT_EQ(Live(), 3);  // the source that did not open was deleted
  // The probe numbers its objects as they are created, not by launcher id. The source that failed
  // to open was the third object, hence v3, although id 3 goes to a later one.
  EXPECT_EQ(Occurrences(Calls(), "v3 SelfDelete\n"), 1);
  EXPECT_TRUE(m_log.Contains("ERROR Module [src_probe;--fail_open] FAILED to open [clip]")) << Calls();
  EXPECT_TRUE(m_log.Contains("ERROR Plugin [no_such_plugin;--x] not found "));

  // Removing a known id answers 0 and deletes its source at once; a second removal finds nothing
  // and answers 1.
  EXPECT_EQ(launcher.Remove(2), 0);
  EXPECT_EQ(launcher.Remove(2), 1);
  EXPECT_EQ(Occurrences(Calls(), "v2 SelfDelete\n"), 1);
  EXPECT_EQ(launcher.Count(), 2u);

  // Unknown ids touch nothing and log nothing.
  const std::string before = Calls();
  // Both the probe's record and the log are measured here, so that a call on an unknown id that
  // reaches a source or logs a line shows up below. Id 2 has been removed, and 0 and 99 were never
  // given out.
  const size_t lines = m_log.Lines().size();
  CTimeCode tc(10, VrkTbx::VS_PAL);
  CTimeCode reached;
  char map[kVideoSourceMapSize] = {};
  EXPECT_EQ(launcher.SetPriority(2, 1), 1);
  EXPECT_EQ(launcher.SetDirection(2, 1), 1);
  EXPECT_EQ(launcher.GotoTC(2, &tc, &reached), 1);
  EXPECT_EQ(launcher.FetchTC(99, &tc, &reached), 1);
  EXPECT_EQ(launcher.Preload(0, 5, 0), 1);
  EXPECT_EQ(launcher.LockVideoTarget(2, tc, 0), nullptr);
  EXPECT_FALSE(launcher.LockRange(2, &tc, &reached, map, &tc));
  launcher.UnlockRange(2);
  launcher.UnlockVideoTarget(2);
  launcher.UnlockVideoTargetsBefore(2, &tc);
  EXPECT_EQ(Calls(), before);
  EXPECT_EQ(m_log.Lines().size(), lines);

  launcher.RemoveAll();
  EXPECT_EQ(Live(), 0);
  // RemoveAll starts the numbering again, which removing single sources does not do.
  EXPECT_EQ(PushVideo(launcher, "src_probe"), 1);
}

TEST_F(AirLauncherTest, ACreationThatThrowsIsWarnedAndTakesNoId) {
  CMMEAirVideoLauncher video(m_codecs);
  CMMEAirAudioLauncher audio(m_codecs);
  // One successful push on each launcher comes first: it loads the probe, without which the export
  // fetched below would be null, and it uses id 1.
  ASSERT_EQ(PushVideo(video, "src_probe"), 1);
  ASSERT_EQ(audio.Push(Audio("src_probe"), 0, ""), 1);
  // The next two creations throw, one for each launcher. The pushes after those work again and get
  // id 2, since the failed ones took none.
  ProbeExport<void (*)(int)>("ProbeThrowCreations")(2);
  EXPECT_EQ(PushVideo(video, "src_probe"), -1);
  EXPECT_EQ(audio.Push(Audio("src_probe"), 0, ""), -1);
  EXPECT_TRUE(m_log.Contains("WARN Exception while allocating AirVideoSource"));
  EXPECT_TRUE(m_log.Contains("ERROR Plugin [src_probe] not found "));
  EXPECT_TRUE(m_log.Contains("WARN Exception while allocating AirAudioSource"));
  EXPECT_TRUE(m_log.Contains("ERROR plugin src_probenot found"));
  EXPECT_EQ(PushVideo(video, "src_probe"), 2);
  EXPECT_EQ(audio.Push(Audio("src_probe"), 0, ""), 2);
}

TEST_F(AirLauncherTest, AudioIdsFollowTheSameRules) {
  CMMEAirAudioLauncher launcher(m_codecs);
  EXPECT_EQ(launcher.Push(Audio("src_probe"), 0, kConfig), 1);
  EXPECT_EQ(launcher.Push(Audio("src_probe;--fail_open"), 0, kConfig), -2);
  EXPECT_EQ(launcher.Push(Audio("no_such_plugin"), 0, kConfig), -1);
  EXPECT_EQ(launcher.Push(Audio("src_probe"), 0, kConfig), 2);
  EXPECT_TRUE(m_log.Contains("ERROR Failed to open sound"));
  EXPECT_TRUE(m_log.Contains("ERROR plugin no_such_pluginnot found"));
  EXPECT_EQ(launcher.Remove(1), 0);
  EXPECT_EQ(launcher.Remove(1), 1);
  EXPECT_EQ(Occurrences(Calls(), "a1 SelfDelete\n"), 1);
  // Three sources were created: one failed to open and was deleted, one was removed, and the
  // source of id 2 is left.
  EXPECT_EQ(Live(), 1);

  CAudioTarget target;
  // Starting values that no call should write; a failed GotoTS must leave its output alone, as the
  // check on found shows.
  double found = -1;
  double first = -1;
  double last = -1;
  EXPECT_EQ(launcher.GotoTS(1, 1.0, &found), 1);
  EXPECT_EQ(launcher.Preload(1, 100.0, 0), 1);
  EXPECT_EQ(launcher.SetPriority(1, 2), 1);
  EXPECT_FALSE(launcher.LockAudio(1, &target, 1.0, 1920, false, 0));
  EXPECT_FALSE(launcher.GetBufferState(1, &first, &last, nullptr, 1.0));
  EXPECT_EQ(found, -1);

  launcher.RemoveAll();
  EXPECT_EQ(Live(), 0);
  EXPECT_EQ(launcher.Push(Audio("src_probe"), 0, kConfig), 1);
}

TEST_F(AirLauncherTest, VideoPushConfiguresOpensWithItsOptionTextAndLimits) {
  struct Case {
    const char* source;
    int sourceHasTc;
    int videoSystem;  // 0: the in timecode's
    VrkTbx::VideoSystem tcSystem;
    int resolution;
    int aspectRatio;
    int conversion;
    int outputAspect;
    const char* options;
  };
  // The expected text is the plug-in's own options, then --calc_tc if sourceHasTc is 0, output
  // size and scan type, input aspect, output aspect, framing, and the sync option last. Resolution
  // 0 leaves out size and scan type, and a clip code of 0 leaves out the input aspect. In the
  // second row 0x10002 has low 16 bits of 2, giving 4:3. The third and fourth rows differ only in
  // the video system: 0 takes PAL from the in timecode and gives scan type i, while VS_FIELD_PAL
  // overrides it and gives p.
  const Case cases[] = {
      {"src_probe", 0, 3, VrkTbx::VS_PAL, 2, 3, -1, 2,
       " --calc_tc --outputwidth=720 --outputheight=576 --outputScantype=i --inputaspectratio=16:9 "
       "--outputaspectratio=4:3 --sync_pts_to_timecode"},
      // Everything after the first ';' is the plug-in's own, unchanged; the
      // clip's code counts by its low 16 bits.
      {"src_probe.dll;--Own=1;x y", 1, 0, VrkTbx::VS_FIELD_PAL, 4, 0x10002, -1, 3,
       "--Own=1;x y --outputwidth=1920 --outputheight=1080 --outputScantype=p --inputaspectratio=4:3 "
       "--outputaspectratio=16:9 --framing=letterbox --sync_pts_to_timecode"},
      {"src_probe", 1, 0, VrkTbx::VS_PAL, 4, 0, -1, 0,
       " --outputwidth=1920 --outputheight=1080 --outputScantype=i --outputaspectratio=16:9 --framing=letterbox "
       "--sync_pts_to_timecode"},
      {"src_probe", 1, VrkTbx::VS_FIELD_PAL, VrkTbx::VS_PAL, 4, 0, -1, 0,
       " --outputwidth=1920 --outputheight=1080 --outputScantype=p --outputaspectratio=16:9 --framing=letterbox "
       "--sync_pts_to_timecode"},
      // A chosen conversion makes the clip's code irrelevant.
      {"src_probe;", 0, 3, VrkTbx::VS_PAL, 0, 3, 1, 2,
       " --calc_tc --inputaspectratio=4:3 --outputaspectratio=16:9 --framing=letterbox --framingoffset=2500 "
       "--sync_pts_to_timecode"},
  };
  CMMEAirVideoLauncher launcher(m_codecs);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // The counter is raised here, before the push, so it serves as the expected id, as the probe's
    // object number and as part of a distinct path with a space in it.
    CMMEAirVideoElement e = Video(c.source, "/media/clip " + std::to_string(++n));
    e.sourceHasTc = c.sourceHasTc;
    e.tcIn = CTimeCode(1000, c.tcSystem);
    e.tcDuration = CTimeCode(250, c.tcSystem);
    e.aspectRatio = c.aspectRatio;
    e.arcParameters.m_nConversion = c.conversion;
    // Set for every row, but it should appear only in the last one, where a conversion is chosen;
    // with -1 the offset is ignored.
    e.arcParameters.m_nFramingOffset = 2500;
    const int id = launcher.Push(e, n % 2, c.videoSystem, c.resolution, c.outputAspect, kConfig);
    ASSERT_EQ(id, n);
    const std::string v = "v" + std::to_string(n);
    // One unbroken piece of text proves the order as well as the values: Configure, then Open,
    // then SetLimits, with nothing between. The second limit is the in point plus the duration,
    // 1000 + 250 = 1250.
    EXPECT_TRUE(Calls().find(v + " Configure " + std::to_string(n % 2) + " " + kConfig + "\n" + v + " Open " +
                             e.mediaPath + "|" + c.options + "\n" + v + " SetLimits 1000 1250\n") !=
                std::string::npos)
        << Calls();
    CMMEAirVideoLauncher::CEntry entry;
    ASSERT_TRUE(launcher.GetEntry(id, entry));
    EXPECT_EQ(entry.options, c.options);
    EXPECT_EQ(entry.mediaPath, e.mediaPath);
    EXPECT_EQ(entry.tcIn.GetFieldCount(), 1000u);
    EXPECT_EQ(entry.tcDuration.GetFieldCount(), 250u);
    EXPECT_TRUE(m_log.Contains(std::string("INFO codec args = ") + c.options));
  }
}

// An element on its source's own timecodes whose first field the source
// does not hold is refused, its source deleted; one the source holds, or
// one whose timecodes the source calculates, opens.
TEST_F(AirLauncherTest, AVideoElementStartingOutsideItsSourceIsRefused) {
  // The source holds fields 1000 up to but not including 2000. Only the first field decides: 1999
  // is accepted although the element's 100 fields run past the end. Field 500 is refused on the
  // source's own timecodes and accepted when they are calculated.
  struct Case {
    unsigned in;
    int sourceHasTc;
    bool pushed;
  } cases[] = {{500, 1, false}, {2000, 1, false}, {1999, 1, true}, {1000, 1, true}, {500, 0, true}};
  CMMEAirVideoLauncher launcher(m_codecs);
  int live = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " " + std::to_string(c.sourceHasTc));
    CMMEAirVideoElement e = Video("src_probe;--range=1000,2000", "/media/take");
    e.tcIn = CTimeCode(c.in, VrkTbx::VS_PAL);
    e.sourceHasTc = c.sourceHasTc;
    const int id = launcher.Push(e, 0, 3, 2, 2, kConfig);
    if (c.pushed) {
      EXPECT_GT(id, 0);
      ++live;
    } else {
      EXPECT_EQ(id, CMMEAirVideoLauncher::kFieldsNotInSource);
    }
    // Checked after each push, so a refused source must be gone by the time Push returns.
    EXPECT_EQ(Live(), live);
  }
  EXPECT_EQ(launcher.Count(), static_cast<size_t>(live));
  EXPECT_TRUE(m_log.Contains("[/media/take] holds the fields ")) << Calls();
}

// A composer record is read by its field names.
struct ComposerAudioRecord {
  std::string mediaPath = "take.wav";
  std::string source = "src_probe;--pair";
  double sourceTimeIn = 10.0;
  double sourceDuration = 0.5;
  int audioSelect = 3;
  // A field the launcher has no use for must not keep the record from being pushed.
  int somethingElse = 0;
};

TEST_F(AirLauncherTest, AudioPushAppendsSyncAndTheFirstPairForAnySelection) {
  struct Case {
    const char* source;
    int select;
    const char* options;
  };
  // The plug-in's own text comes first and the sync option follows it. A selection of -1 adds
  // nothing more; 0 and 7 both add the same pair 0_1, so the number itself doesn't reach the
  // source.
  const Case cases[] = {
      {"src_probe", -1, " --sync_pts_to_timecode"},
      {"src_probe;--audio_stereo_0_1", -1, "--audio_stereo_0_1 --sync_pts_to_timecode"},
      {"src_probe", 0, " --sync_pts_to_timecode --audio_select=0_1"},
      {"src_probe.dll;-x", 7, "-x --sync_pts_to_timecode --audio_select=0_1"},
  };
  CMMEAirAudioLauncher launcher(m_codecs);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const int id = launcher.Push(Audio(c.source, c.select), n % 2, kConfig);
    // The push above used the count before this increment, which is why the Config check below
    // takes (n - 1) % 2.
    ASSERT_EQ(id, ++n);
    const std::string a = "a" + std::to_string(n);
    EXPECT_TRUE(Calls().find(a + " Config " + std::to_string((n - 1) % 2) + " " + kConfig + "\n" + a +
                             " Open sound|" + c.options + "\n" + a + " SetLimits 1.500 3.500\n") != std::string::npos)
        << Calls();
    CMMEAirAudioLauncher::CEntry entry;
    ASSERT_TRUE(launcher.GetEntry(id, entry));
    EXPECT_EQ(entry.options, c.options);
    EXPECT_EQ(entry.start, 1.5);
    EXPECT_EQ(entry.duration, 2.0);
  }
  // The fifth push on this launcher, now with the foreign record type. Its selection of 3 again
  // becomes 0_1, and its limits are 10.0 and 10.0 + 0.5.
  EXPECT_EQ(launcher.Push(ComposerAudioRecord{}, 1, ""), 5);
  EXPECT_NE(Calls().find("a5 Open take.wav|--pair --sync_pts_to_timecode --audio_select=0_1\na5 SetLimits 10.000 10.500\n"),
            std::string::npos);
}

TEST_F(AirLauncherTest, CallsReachTheSourceOfTheirId) {
  CMMEAirVideoLauncher video(m_codecs);
  CMMEAirAudioLauncher audio(m_codecs);
  ASSERT_EQ(PushVideo(video, "src_probe"), 1);
  ASSERT_EQ(PushVideo(video, "src_probe"), 2);
  ASSERT_EQ(audio.Push(Audio("src_probe"), 0, ""), 1);
  // Remembers where the record stands after the pushes, so that the comparison at the end leaves
  // out their configure, open and limit lines.
  const size_t start = Calls().size();

  CTimeCode tc(40, VrkTbx::VS_PAL);
  CTimeCode reached;
  CTimeCode first;
  CTimeCode last;
  char map[kVideoSourceMapSize] = {};
  EXPECT_EQ(video.SetPriority(2, 3), 0);
  EXPECT_EQ(video.SetDirection(1, 1), 0);
  // Reaches every registered source in id order, so the record shows v1 before v2.
  EXPECT_EQ(video.SetDirectionAll(0), 0);
  // The probe answers 100 to a goto, 101 to a fetch and 7 to a preload; the launcher has to hand
  // these through unchanged.
  EXPECT_EQ(video.GotoTC(2, &tc, &reached), 100);
  EXPECT_EQ(reached.GetFieldCount(), 40u);
  EXPECT_EQ(video.FetchTC(1, &tc, &reached), 101);
  EXPECT_EQ(video.Preload(2, 12, 1), 7);
  // Success leaves the source locked until UnlockRange. The map is written into the caller's
  // array, so it can still be read after the unlock.
  ASSERT_TRUE(video.LockRange(1, &first, &last, map, &tc));
  EXPECT_EQ(LocksHeld(), 1);
  video.UnlockRange(1);
  EXPECT_EQ(LocksHeld(), 0);
  EXPECT_EQ(std::string(map), "<|>");
  EXPECT_EQ(first.GetFieldCount(), 10u);

  CAudioTarget target;
  double found = -1;
  double bufFirst = -1;
  double bufLast = -1;
  EXPECT_EQ(audio.SetDirectionAll(1), 0);
  EXPECT_EQ(audio.SetPriority(1, 2), 0);
  EXPECT_EQ(audio.GotoTS(1, 2.25, &found), 100);
  EXPECT_EQ(found, 2.25);
  EXPECT_EQ(audio.Preload(1, 200.0, -1), 200);  // 200.75 buffered, truncated
  ASSERT_TRUE(audio.LockAudio(1, &target, 2.25, 1920, true, 40));
  EXPECT_EQ(target._nSamples, 1920u);
  EXPECT_EQ(LocksHeld(), 1);
  audio.UnlockAudio(1, 2.0);
  ASSERT_TRUE(audio.GetBufferState(1, &bufFirst, &bufLast, map, 2.5));
  EXPECT_EQ(bufLast, 2.0);
  // Gives back the lock that GetBufferState left held, as UnlockRange does for the video side.
  audio.ReleaseBufferState(1);
  EXPECT_EQ(LocksHeld(), 0);

  // The record has no lines for UnlockRange or ReleaseBufferState; the LocksHeld checks above are
  // what prove that those calls arrived.
  EXPECT_EQ(Calls().substr(start),
            "v2 SetPriority 3\n"
            "v1 SetDirection 1\n"
            "v1 SetDirection 0\n"
            "v2 SetDirection 0\n"
            "v2 GotoTC 40\n"
            "v1 FetchTC 40\n"
            "v2 Preload 12 1\n"
            "v1 LockRange 40\n"
            "a1 SetDirection 1\n"
            "a1 SetPriority 2\n"
            "a1 GotoTS 2.250\n"
            "a1 Preload 200.000 -1\n"
            "a1 LockAudio 2.250 1920 1 40\n"
            "a1 UnlockAudio 2.000\n"
            "a1 GetBufferState 2.500\n");
}

// A caller that gets no target has no reason to unlock, so the launcher itself must return the
// lock when the source hands over an empty one.
TEST_F(AirLauncherTest, EmptyTargetsAreNotHandedOutAndTheirLockIsGivenBack) {
  CMMEAirVideoLauncher video(m_codecs);
  CMMEAirAudioLauncher audio(m_codecs);
  ASSERT_EQ(PushVideo(video, "src_probe"), 1);
  ASSERT_EQ(PushVideo(video, "src_probe;--no_picture"), 2);
  ASSERT_EQ(audio.Push(Audio("src_probe;--empty_target"), 0, ""), 1);
  const CTimeCode tc(60, VrkTbx::VS_PAL);

  CVideoTarget* target = video.LockVideoTarget(1, tc, 0);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->timeCode.GetFieldCount(), 60u);
  EXPECT_EQ(LocksHeld(), 1);
  video.UnlockVideoTarget(1);
  EXPECT_EQ(LocksHeld(), 0);

  EXPECT_EQ(video.LockVideoTarget(2, tc, 0), nullptr);
  EXPECT_EQ(LocksHeld(), 0);
  EXPECT_TRUE(m_log.Contains("ERROR returned video target is empty (picture NULL)!"));

  CAudioTarget sound;
  EXPECT_FALSE(audio.LockAudio(1, &sound, 3.0, 960, false, 0));
  EXPECT_EQ(LocksHeld(), 0);
  EXPECT_TRUE(m_log.Contains("ERROR returned audio target is empty (datas NULL)!"));
  // The empty target is unlocked straight away at the time it was locked for, 3.000, with no other
  // call in between.
  EXPECT_NE(Calls().find("a1 LockAudio 3.000 960 0 0\na1 UnlockAudio 3.000\n"), std::string::npos);
}

TEST_F(AirLauncherTest, RealPlugInsOpenAndDeliverThroughTheCodecManager) {
  CMMEAirVideoLauncher video(m_codecs);
  CMMEAirVideoElement e = Video("vsrc_color", "RGB_255_0_0");
  // Makes the source calculate its timecodes, so the start at field 500 needs no match in the
  // source.
  e.sourceHasTc = 0;
  const int id = video.Push(e, 0, 3, 2, 2, "");
  ASSERT_EQ(id, 1);
  CTimeCode reached;
  // The real plug-ins answer 0 on success here, where the probe answers 100.
  EXPECT_EQ(video.GotoTC(id, &e.tcIn, &reached), 0);
  CVideoTarget* target = video.LockVideoTarget(id, e.tcIn, 5000);
  ASSERT_NE(target, nullptr);
  // Resolution 2 in the PAL system is 720 by 576, as in the first row of the option table.
  EXPECT_EQ(target->GetFrame()->width, 720);
  video.UnlockVideoTarget(id);
  EXPECT_EQ(video.Remove(id), 0);

  CMMEAirAudioLauncher audio(m_codecs);
  const int a = audio.Push(Audio("asrc_tone;--seconds=4"), 0, "");
  // Each launcher counts its own ids, so the first sound is 1 as well.
  ASSERT_EQ(a, 1);
  double found = -1;
  EXPECT_EQ(audio.GotoTS(a, 1.5, &found), 0);
  CAudioTarget sound;
  ASSERT_TRUE(audio.LockAudio(a, &sound, 1.5, 1920, false, 0));
  EXPECT_EQ(sound._nSamples, 1920u);
  EXPECT_EQ(sound.position, 1.5);
  audio.UnlockAudio(a, -1);
}

// The composer's own records, over the mixer's real effect proxies, launch
// the real plug-ins as the playlist mixer will push them.
TEST_F(AirLauncherTest, ComposerRecordsLaunchRealPlugIns) {
  MMEComposer::videoElement clip;
  clip.mediaPath = "RGB_0_0_255";
  clip.source = "vsrc_color";
  clip.tcIn = CTimeCode(500, VrkTbx::VS_PAL);
  clip.tcDuration = CTimeCode(100, VrkTbx::VS_PAL);
  CMMEAirVideoLauncher video(m_codecs);
  // The composer's record goes in as it is, so this also fails to build if its field names stop
  // matching what Push reads.
  const int id = video.Push(clip, 0, 3, 2, 2, "");
  ASSERT_EQ(id, 1);
  CTimeCode reached;
  EXPECT_EQ(video.GotoTC(id, &clip.tcIn, &reached), 0);
  CVideoTarget* target = video.LockVideoTarget(id, clip.tcIn, 5000);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetFrame()->width, 720);
  video.UnlockVideoTarget(id);
  EXPECT_EQ(video.Remove(id), 0);

  MMEComposer::audioElement sound;
  sound.mediaPath = "tone";
  sound.source = "asrc_tone;--seconds=4";
  sound.sourceTimeIn = 1.0;
  sound.sourceDuration = 2.0;
  CMMEAirAudioLauncher audio(m_codecs);
  const int a = audio.Push(sound, 0, "");
  ASSERT_EQ(a, 1);
  CMMEAirAudioLauncher::CEntry entry;
  ASSERT_TRUE(audio.GetEntry(a, entry));
  // The entry takes its start and duration from sourceTimeIn and sourceDuration.
  EXPECT_EQ(entry.start, 1.0);
  EXPECT_EQ(entry.duration, 2.0);
  EXPECT_EQ(audio.Remove(a), 0);
}

// The readers use only ids 1 and 2, which stay registered throughout, while the main thread adds
// and removes other sources. Errors are tallied in atomics and checked once all threads have
// joined.
TEST_F(AirLauncherTest, EightThreadsLockThroughOneLauncherWhileSourcesComeAndGo) {
  CMMEAirVideoLauncher launcher(m_codecs);
  ASSERT_EQ(PushVideo(launcher, "src_probe"), 1);
  ASSERT_EQ(PushVideo(launcher, "src_probe"), 2);
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::atomic<int> wrong{0};
  std::atomic<int> locked{0};
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const int id = 1 + (t + i) % 2;
        // Every thread and round asks for a different field, since i stays below 1000: thread 3 in
        // round 7 wants 3007. A target fetched for another thread's request would therefore be
        // noticed.
        const CTimeCode wanted(static_cast<unsigned>(t * 1000 + i), VrkTbx::VS_PAL);
        CVideoTarget* target = launcher.LockVideoTarget(id, wanted, 10);
        if (target == nullptr || target->timeCode.GetFieldCount() != wanted.GetFieldCount()) {
          wrong.fetch_add(1);
        } else {
          locked.fetch_add(1);
        }
        // The buffer is given back before the goto and the next round, so no reader holds one
        // source while asking for another.
        if (target != nullptr) launcher.UnlockVideoTarget(id);
        CTimeCode reached;
        if (launcher.GotoTC(id, &wanted, &reached) != 100) wrong.fetch_add(1);
      }
      running.fetch_sub(1);
    });
  }
  // Registrations change under the readers: every new id is the next one.
  int expected = 3;
  int pushes = 0;
  // Runs for as long as any reader does, and for at least four rounds even if the readers finish
  // first.
  while (running.load() > 0 || pushes < 4) {
    // Each source is removed in the same round, yet its id isn't used again: the pushes give 3, 4,
    // 5 and so on.
    const int id = PushVideo(launcher, "src_probe");
    if (id != expected++) wrong.fetch_add(1);
    if (launcher.Remove(id) != 0) wrong.fetch_add(1);
    ++pushes;
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // All 8 * 300 = 2400 locks must have returned the field that was asked for.
  EXPECT_EQ(locked.load(), kThreads * kRounds);
  EXPECT_EQ(LocksHeld(), 0);
  EXPECT_EQ(launcher.Count(), 2u);
  EXPECT_EQ(Live(), 2);
}

// Waits for the condition (never long: each step is already under way).
template <typename Pred>
void WaitFor(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

// A writer comes while one thread holds a source's buffer and another waits
// inside the launcher for that buffer: the holder's unlock must not queue
// behind the writer (which waits for the blocked reader), and the writer must
// not delete a source whose buffer is held.
TEST_F(AirLauncherTest, AnUnlockNeverWaitsBehindAWriterWhileAnotherThreadWaitsForTheBuffer) {
  CMMEAirVideoLauncher launcher(m_codecs);
  ASSERT_EQ(PushVideo(launcher, "src_probe"), 1);
  ASSERT_EQ(PushVideo(launcher, "src_probe"), 2);
  const CTimeCode tc(80, VrkTbx::VS_PAL);
  // The steps are 0 at the start, 1 once the holder has the buffer, -1 if it got none, and 3 as
  // the signal to release it.
  std::atomic<int> step{0};
  std::atomic<bool> secondGot{false};

  std::thread holder([&] {
    CVideoTarget* t = launcher.LockVideoTarget(1, tc, 0);
    step = t != nullptr ? 1 : -1;
    WaitFor([&] { return step.load() == 3; });
    launcher.UnlockVideoTarget(1);
  });
  // Waits for any change rather than for 1, so a failed lock ends the wait and is caught by the
  // check that follows.
  WaitFor([&] { return step.load() != 0; });
  ASSERT_EQ(step.load(), 1);
  std::thread waiter([&] {
    CVideoTarget* t = launcher.LockVideoTarget(1, tc, 0);
    secondGot = t != nullptr;
    if (t != nullptr) launcher.UnlockVideoTarget(1);
  });
  // The probe counts the second thread as waiting, so it is known to be blocked on the buffer
  // before the writer starts.
  WaitFor([&] { return LockWaiters() == 1; });
  std::atomic<int> removed{-1};
  std::thread writer([&] { removed = launcher.Remove(1); });
  // The holder may let go only once the writer is queued; released any earlier, the unlock might
  // never meet a waiting writer and the case would prove nothing.
  WaitFor([&] { return launcher.HasWaitingWriter(); });
  step = 3;
  holder.join();
  waiter.join();
  writer.join();
  // The waiter was inside the launcher before the writer, so it still gets its target. The removal
  // then succeeds, and only the source of id 2 is left.
  EXPECT_TRUE(secondGot.load());
  EXPECT_EQ(removed.load(), 0);
  EXPECT_EQ(LocksHeld(), 0);
  EXPECT_EQ(Live(), 1);
}

}  // namespace

}  // namespace air_launcher_test
