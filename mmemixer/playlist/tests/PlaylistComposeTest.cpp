#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "mmemixer/MMEDeinterlacer.h"
#include "mmemixer/MMEPlayListEvent.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/playlist/tests/PlaylistTestSupport.h"
#include "toolbox/threads/CpuInfo.h"
#include "toolbox/threads/Event.h"

using playlisttest::CEventRecorder;
using PlaylistMixerTest = playlisttest::PlaylistMixerTest;
using namespace MMEComposer;

namespace playlist_compose_test {
namespace {

using playlisttest::FxLog;
using playlisttest::kElevenHours;
using playlisttest::kTenHours;
using playlisttest::kTwoSeconds;

// Holds the hard resyncer's worker inside the Fetch or Goto it calls, so that
// one request stays pending while a case counts misses; the case's own
// calls pass.
class CHeldMixer : public CMMEPlaylistMixer {
 public:
  explicit CHeldMixer(const char* config = nullptr)
      : CMMEPlaylistMixer(config, playlisttest::TestPlugins()), m_owner(std::this_thread::get_id()) {
    m_release.Create(nullptr, true, false, nullptr);
  }
  ~CHeldMixer() override {
    m_release.Set();
    GetHardResyncer()->WaitIdle(-1);
    GetHardResyncer()->WaitQuiet(-1);
    for (int n = 0; n < kEventQueueCount; ++n) EventQueue(n).WaitIdle(-1);
    FxEventQueue().WaitIdle(-1);
  }
  int Fetch(int nEditId, double dMixerTime, int nFlags) override {
    Hold();
    return CMMEPlaylistMixer::Fetch(nEditId, dMixerTime, nFlags);
  }
  int Goto(int nEditId, double dMixerTime) override {
    Hold();
    return CMMEPlaylistMixer::Goto(nEditId, dMixerTime);
  }
  std::atomic<int> held{0};

 private:
  void Hold() {
    if (std::this_thread::get_id() == m_owner) return;
    ++held;
    m_release.Wait(VrkTbx::kInfinite);
  }
  std::thread::id m_owner;
  VrkTbx::CEvent m_release;
};

// Four field targets of a case's own.
struct CBank {
  CBank() {
    for (size_t k = 0; k < 4; ++k) {
      owned[k] = std::make_unique<CVideoTarget>(new CVideoFrameInfos());
      targets[k] = owned[k].get();
    }
  }
  std::array<std::unique_ptr<CVideoTarget>, 4> owned;
  CVideoTarget* targets[4];
};

int Clip(CMMEPlaylistMixer& m, int edit, const char* media, const char* source, double in, const CTimeCode& tc) {
  return m.CMMEComposer::AddVideo(edit, media, source, in, 2000, tc, kTwoSeconds, 1, 0);
}

uint8_t FirstLuma(CMMEPlaylistMixer& m) {
  CVideoTarget* out = m.LockVideoOutput();
  const uint8_t y = out != nullptr && out->HasPicture() ? out->GetFrame()->buffer[0] : 0;
  m.UnlockVideoOutput();
  return y;
}

CTimeCode OutputTc(CMMEPlaylistMixer& m) {
  CVideoTarget* out = m.LockVideoOutput();
  CTimeCode tc = out != nullptr ? out->timeCode : CTimeCode();
  m.UnlockVideoOutput();
  return tc;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// A white clip crossed by a black one: the earlier clip's field carries the
// transition result, with its own timecode before the transition's middle
// and the later clip's after it, whether the slots are fetched on the runner
// threads or one after the other.
TEST_F(PlaylistMixerTest, TwoOverlappingClipsComposeThroughTheirTransition) {
  for (unsigned processors : {1u, 4u}) {
    TbxOverrideProcessorCount(processors);
    CHeldMixer m;
    EXPECT_EQ(m.IsFetchThreaded(), processors > 1);
    const int edit = m.CreateEdit(0, -1);
    Clip(m, edit, "RGB 255 255 255", "vsrc_color", 0, kTenHours);
    Clip(m, edit, "RGB 0 0 0", "vsrc_color", 1000, kElevenHours);
    ASSERT_GT(m.CMMEComposer::AddVideoTransitionFx(edit, "fx_probe", 1000, 1000, "<config/>"), 0);
    const size_t fxBefore = FxLog().size();
    ASSERT_EQ(m.Goto(edit, 1200.0), 0);
    m.process_video_play(1200.0, false);
    EXPECT_EQ(FirstLuma(m), 235) << processors;
    // 1200 ms into the white clip, 200 ms into the black one.
    EXPECT_EQ(OutputTc(m).GetFieldCount(), kTenHours.GetFieldCount() + 60) << processors;
    m.process_video_play(1600.0, false);
    EXPECT_EQ(FirstLuma(m), 235);
    EXPECT_EQ(OutputTc(m).GetFieldCount(), kElevenHours.GetFieldCount() + 30);
    const std::string fx = FxLog().substr(fxBefore);
    // Both fields of the frames composed here (and by Goto), the second a
    // field later.
    EXPECT_NE(fx.find(" 200.000\n"), std::string::npos) << fx;
    EXPECT_NE(fx.find(" 220.000\n"), std::string::npos) << fx;
    EXPECT_NE(fx.find(" 600.000\n"), std::string::npos) << fx;
    EXPECT_NE(fx.find(" 620.000\n"), std::string::npos) << fx;
  }
  TbxOverrideProcessorCount(0);
}

// Past the end of the later clip only the earlier one is composed, in
// slot 1; a later clip that is not open is logged and left out.
TEST_F(PlaylistMixerTest, AClipThatIsNotReadyLeavesTheOtherComposed) {
  CHeldMixer m;
  const int edit = m.CreateEdit(0, -1);
  Clip(m, edit, "RGB 255 255 255", "vsrc_color", 0, kTenHours);
  const int black = Clip(m, edit, "RGB 0 0 0", "vsrc_color", 1000, kElevenHours);
  ASSERT_EQ(m.Goto(edit, 200.0), 0);
  m.GetVideoElementFromIndex(edit, black)->status = ePreloadAsked;
  m.process_video_play(1200.0, false);
  EXPECT_EQ(FirstLuma(m), 235);
  EXPECT_EQ(OutputTc(m).GetFieldCount(), kTenHours.GetFieldCount() + 60);
  EXPECT_TRUE(m_log.Contains("WARN CMMEPlaylistMixer::process_video_play_field - Element not ready (index = 2 "
                             "launcher index = -1) (status is 3) localRepeatEdit = 0"));
}

// Misses of a source that delivers no picture: the twelfth asks one video
// hard resync (none more while it runs), the 48th discards the element in
// play; pause and search keep trying it. The edit render settings resync on
// the fourth and discard on the first (whose discard clears the count).
TEST_F(PlaylistMixerTest, MissedFieldsAskAResyncThenDiscardTheElementInPlay) {
  const struct {
    int state;
    const char* config;
    int resyncAt;
    int discardAt;
  } cases[] = {
      {kStatePlay, nullptr, 12, 48},
      {kStatePause, nullptr, 12, 0},
      {kStateSearch, nullptr, 12, 0},
      {kStatePlay, kEditRenderPlaylistMixerConfig, 0, 1},
      {kStatePause, kEditRenderPlaylistMixerConfig, 4, 0},
  };
  for (const auto& c : cases) {
    CHeldMixer m(c.config);
    CEventRecorder recorder;
    m.AddObserver(&recorder, false);
    const int edit = m.CreateEdit(0, -1);
    const int clip = Clip(m, edit, "clip.mxf", "src_probe;--no_picture", 0, kTenHours);
    m.Goto(edit, 0.0);
    videoElement* element = m.GetVideoElementFromIndex(edit, clip);
    ASSERT_EQ(element->status, ePushed);
    element->missCount = 0;
    m.GetHardResyncer()->VideoMissCounter() = 0;
    m.SetState(c.state);
    CBank bank;
    int firstResync = 0, discardAt = 0, resyncs = 0;
    for (int i = 1; i <= 60; ++i) {
      EXPECT_EQ(m.process_video_play_field(400.0, 1, bank.targets, false), nullptr);
      std::lock_guard<std::mutex> g(recorder.m_lock);
      for (const auto& [code, text] : recorder.events) {
        if (code == 1 && firstResync == 0) firstResync = i;
        if (code == 5 && discardAt == 0) {
          discardAt = i;
          EXPECT_EQ(text, "Due to repeated Video HardResync on element 1[clip.mxf], this element has been "
                          "discarded for further access !!");
        }
      }
      resyncs = 0;
      for (const auto& e : recorder.events) resyncs += e.first == 1 ? 1 : 0;
    }
    EXPECT_EQ(firstResync, c.resyncAt) << c.state;
    EXPECT_EQ(resyncs, c.resyncAt != 0 ? 1 : 0) << c.state;
    EXPECT_EQ(discardAt, c.discardAt) << c.state;
    EXPECT_EQ(element->status, c.discardAt != 0 ? eDiscarded : ePushed) << c.state;
    // A discarded element is not tried again.
    EXPECT_EQ(element->missCount, c.discardAt != 0 ? c.discardAt : 60) << c.state;
    m.RemoveObserver(&recorder);
  }
  EXPECT_TRUE(m_log.Contains("ERROR CMMEPlaylistMixer::process_video_play_field - HardResync Due to the lack of "
                             "available picture"));
}

// In a render, the first miss of an element whose source says a read of its
// file failed reports that source, once, and neither resyncs nor discards.
TEST_F(PlaylistMixerTest, ARenderMissingTheFieldsOfASourceWhoseReadFailedReportsThatSource) {
  CHeldMixer m(kEditRenderPlaylistMixerConfig);
  CEventRecorder recorder;
  m.AddObserver(&recorder, false);
  const int edit = m.CreateEdit(0, -1);
  const int clip = Clip(m, edit, "clip.mxf", "src_probe;--no_picture --read_failed", 0, kTenHours);
  m.Goto(edit, 0.0);
  ASSERT_EQ(m.GetVideoElementFromIndex(edit, clip)->status, ePushed);
  m.SetState(kStateDump);
  CBank bank;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.process_video_play_field(400.0, 1, bank.targets, false), nullptr);
  std::vector<std::pair<int, std::string>> events;
  {
    std::lock_guard<std::mutex> g(recorder.m_lock);
    events = recorder.events;
  }
  m.RemoveObserver(&recorder);
  const std::vector<std::pair<int, std::string>> want{
      {kEventSourceReadFailed, "Video element 1 [clip.mxf]: its file could not be read"}};
  EXPECT_EQ(events, want);
  EXPECT_EQ(m.GetVideoElementFromIndex(edit, clip)->status, ePushed);
}

// The edit transition composes side 1 from the edit the playlist event goes
// to: the next edit, the same edit through its repeat slots, or nothing.
TEST_F(PlaylistMixerTest, AnEditTransitionComposesTheSideThePlaylistEventChooses) {
  const struct {
    int type;
    bool nextEdit;
    bool repeatSlotLoaded;
    bool twoSides;
  } cases[] = {
      {CMMEPlayListEvent::kNextEdit, true, false, true},
      {CMMEPlayListEvent::kNextEdit, false, false, false},
      {CMMEPlayListEvent::kRepeat, false, true, true},
      {CMMEPlayListEvent::kRepeat, false, false, false},
  };
  for (const auto& c : cases) {
    CHeldMixer m;
    const int edit = m.CreateEdit(0, -1);
    const int clip = Clip(m, edit, "RGB 255 255 255", "vsrc_color", 0, kTenHours);
    ASSERT_GT(m.CMMEComposer::AddEditVideoTransitionFx(edit, "fx_probe", 1800, 200, "<config/>"), 0);
    int next = -1, nextClip = 0;
    if (c.nextEdit) {
      next = m.CreateEdit(1, -1);
      nextClip = Clip(m, next, "RGB 0 0 0", "vsrc_color", 0, kElevenHours);
    }
    CMMEPlayListEvent event(&m, c.type, 2);
    ASSERT_GT(m.AddPlayListEvent(edit, &event), 0);
    ASSERT_EQ(m.Goto(edit, 1850.0), 0);
    // The slots side 1 reads, opened as the preload pass would.
    auto open = [&](int e, int index, bool repeatSlot) {
      videoElement* element = m.GetVideoElementFromIndex(e, index);
      int& status = repeatSlot ? element->statusForRepeat : element->status;
      if (status == ePreloaded) return;
      status = ePreloadAsked;
      m.AskVideoPreload();
      m._videoPreload(m.FindEdit(e), index, 0, repeatSlot);
      ASSERT_EQ(status, ePreloaded);
    };
    if (next != -1) open(next, nextClip, false);
    if (c.repeatSlotLoaded) open(edit, clip, true);
    m.process_playlist_event_play(edit);
    const size_t fxBefore = FxLog().size();
    CBank bank;
    CVideoTarget* result = m.process_video_play_field(1960.0, 1, bank.targets, false);
    ASSERT_EQ(result, bank.targets[0]) << c.type;
    const std::string fx = FxLog().substr(fxBefore);
    EXPECT_EQ(fx.find(" Process ") != std::string::npos, c.twoSides) << fx;
    if (c.twoSides) {
      // Side 1 is 160 ms into its edit, which then goes on from there.
      EXPECT_NE(fx.find(" 160.000\n"), std::string::npos) << fx;
      EXPECT_DOUBLE_EQ(m.GetPlayPosition(c.nextEdit ? next : edit), 160.0);
      // Past the middle the result carries side 1's timecode.
      const CTimeCode& side1 = c.nextEdit ? kElevenHours : kTenHours;
      EXPECT_EQ(result->timeCode.GetFieldCount(), side1.GetFieldCount() + 8);
    } else {
      EXPECT_EQ(result->timeCode.GetFieldCount(), kTenHours.GetFieldCount() + 98);
    }
  }
}

// One field is enough for a one-field video system or a picture that holds
// both fields; each composed field asks the source once for its priority.
TEST_F(PlaylistMixerTest, OnlyTheFirstFieldIsComposedForWholeFrames) {
  const struct {
    int videoSystem;
    const char* source;
    size_t fields;
  } cases[] = {
      {VrkTbx::VS_PAL, "src_probe;--lower_field", 2},
      {VrkTbx::VS_PAL, "src_probe", 1},
      {7, "src_probe;--lower_field", 1},
  };
  for (const auto& c : cases) {
    CHeldMixer m;
    m.SetVideoSystem(c.videoSystem);
    const int edit = m.CreateEdit(0, -1);
    Clip(m, edit, "clip.mxf", c.source, 0, kTenHours);
    m.Goto(edit, 0.0);
    const size_t before = Calls().size();
    m.process_video_play(400.0, false);
    EXPECT_EQ(Count(Calls().substr(before), " SetPriority 1\n"), c.fields) << c.source << " " << c.videoSystem;
    CVideoTarget* out = m.LockVideoOutput();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->useCount, 2u) << "Goto composed the first";
    m.UnlockVideoOutput();
  }
}

// Layer effects run over the composed field at the edit's time; a clip
// effect at the time from the clip's start.
TEST_F(PlaylistMixerTest, ClipAndLayerEffectsRunOverTheComposedField) {
  CHeldMixer m;
  const int edit = m.CreateEdit(0, -1);
  const int clip = Clip(m, edit, "RGB 255 255 255", "vsrc_color", 500, kTenHours);
  const int layer = m.CMMEComposer::AddVideoFx(edit, "fx_probe", 0, 3000, 1, "<config/>");
  ASSERT_GT(layer, 0);
  ASSERT_GT(m.CMMEComposer::AddVideoClipFx(edit, clip, "fx_probe", 100, 1000, 1, "<config/>"), 0);
  ASSERT_EQ(m.Goto(edit, 800.0), 0);
  m._videoFxPreload(m.FindEdit(edit), layer);
  const size_t before = FxLog().size();
  CBank bank;
  CVideoTarget* result = m.process_video_play_field(800.0, 1, bank.targets, false);
  ASSERT_NE(result, nullptr);
  const std::string fx = FxLog().substr(before);
  // The clip effect 200 ms in (300 ms into the clip), the layer effect at 800 ms.
  EXPECT_EQ(Count(fx, " Process "), 2u) << fx;
  EXPECT_NE(fx.find(" 200.000\n"), std::string::npos) << fx;
  EXPECT_NE(fx.find(" 800.000\n"), std::string::npos) << fx;
}

namespace {

// What a reader of an output sees differ between two of them; empty when
// nothing does.
std::string Difference(const CVideoTarget& a, const CVideoTarget& b) {
  std::string d;
  auto check = [&](const char* what, long long x, long long y) {
    if (x != y) d += std::string(what) + " " + std::to_string(x) + " != " + std::to_string(y) + "; ";
  };
  const CYUVFrame& f = *a.GetFrame();
  const CYUVFrame& g = *b.GetFrame();
  check("width", f.width, g.width);
  check("height", f.height, g.height);
  check("chroma", f.chromaFormat, g.chromaFormat);
  check("fourCC", f.fourCC, g.fourCC);
  check("progressive", f.progressive, g.progressive);
  check("aspect", f.aspectCode, g.aspectCode);
  check("mask", a.FieldMask(), b.FieldMask());
  check("structure", a.GetInfos()->pictureStructure, b.GetInfos()->pictureStructure);
  check("timecode", a.timeCode.GetFieldCount(), b.timeCode.GetFieldCount());
  check("has bytes", f.buffer != nullptr, g.buffer != nullptr);
  if (d.empty() && f.buffer != nullptr && std::memcmp(f.buffer, g.buffer, f.TotalSize()) != 0) d = "bytes differ";
  return d;
}

}  // namespace

// The fields are composed in place in the next picture, which then becomes
// the output's: frame after frame the output equals the weave of the same
// fields composed in targets of their own over the previous output (even
// and odd field heights, the later slot of a transition, a cut to another
// shape, a second field that never comes, a lower field of a frame). While
// the shape holds and both fields come, the output's pictures take turns.
TEST_F(PlaylistMixerTest, FieldsComposedInPlaceEqualTheWeaveOfTheComposedFields) {
  const struct {
    const char* first;
    const char* second;  // from 1000 ms, or none
    bool overlap;        // the clips cross through a transition, else cut
    int inPlace;         // -1: the output changes shape between its fields
  } cases[] = {
      {"src_probe;--pattern=16x8", nullptr, false, 1},
      {"src_probe;--pattern=18x9", nullptr, false, 1},
      {"src_probe;--pattern=16x9", "src_probe;--pattern=16x9", true, 1},
      {"src_probe;--pattern=16x8", "src_probe;--pattern=20x7", false, 1},
      {"src_probe;--pattern=16x8;--first_only", nullptr, false, 0},
      {"src_probe;--lower_field", nullptr, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " / " << (c.second != nullptr ? c.second : "-"));
    CHeldMixer m;
    const int edit = m.CreateEdit(0, -1);
    const double firstLength = c.second != nullptr && !c.overlap ? 1000 : 2000;
    ASSERT_GT(m.CMMEComposer::AddVideo(edit, "a.mxf", c.first, 0, firstLength, kTenHours, kTwoSeconds, 1, 0), 0);
    if (c.second != nullptr) {
      ASSERT_GT(m.CMMEComposer::AddVideo(edit, "b.mxf", c.second, 1000, 1000, kElevenHours, kTwoSeconds, 1, 0), 0);
    }
    if (c.overlap) {
      ASSERT_GT(m.CMMEComposer::AddVideoTransitionFx(edit, "fx_probe", 1000, 1000, "<config/>"), 0);
    }
    m.Goto(edit, 880.0);
    CVideoTarget expected(new CVideoFrameInfos());
    CVideoTarget* out = m.LockVideoOutput();
    ASSERT_NE(out, nullptr);
    expected.CopyFrom(*out);
    const uint8_t* shown = out->GetFrame()->buffer;
    m.UnlockVideoOutput();
    CBank first, second;
    int turns = 0;
    const int frames = 6;
    for (int f = 0; f < frames; ++f) {
      const double t = 880.0 + 40.0 * f;
      m.process_video_play(t, false);
      CVideoTarget* a = m.process_video_play_field(t, 1, first.targets, false);
      const bool whole = a != nullptr && a->GetInfos()->pictureStructure == 3;
      CVideoTarget* b = whole ? nullptr : m.process_video_play_field(t + 20.0, 2, second.targets, false);
      if (a != nullptr || b != nullptr) CMMEDeinterlacerWeave().Deinterlace(a, b, &expected, whole);
      out = m.LockVideoOutput();
      EXPECT_EQ(Difference(*out, expected), "") << t;
      EXPECT_NE(out->GetFrame()->buffer, nullptr) << t;
      turns += shown != nullptr && out->GetFrame()->buffer != shown ? 1 : 0;
      shown = out->GetFrame()->buffer;
      m.UnlockVideoOutput();
    }
    if (c.inPlace == 1) {
      EXPECT_GE(turns, frames - 2);
    } else if (c.inPlace == 0) {
      EXPECT_EQ(turns, 0);
    }
  }
}

}  // namespace playlist_compose_test
