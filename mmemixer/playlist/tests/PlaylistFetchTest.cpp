#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/playlist/tests/PlaylistTestSupport.h"

using PlaylistMixerTest = playlisttest::PlaylistMixerTest;
using namespace MMEComposer;

namespace playlist_fetch_test {
namespace {

using playlisttest::kTenHours;
using playlisttest::kTwoSeconds;

class CFetchMixer : public CMMEPlaylistMixer {
 public:
  CFetchMixer() : CMMEPlaylistMixer(nullptr, playlisttest::TestPlugins()) {}
  ~CFetchMixer() override {
    GetHardResyncer()->WaitIdle(-1);
    GetHardResyncer()->WaitQuiet(-1);
    for (int n = 0; n < kEventQueueCount; ++n) EventQueue(n).WaitIdle(-1);
    FxEventQueue().WaitIdle(-1);
  }
};

int Clip(CMMEPlaylistMixer& m, int edit, const char* media, const char* source, double in = 0) {
  return m.CMMEComposer::AddVideo(edit, media, source, in, 2000, kTenHours, kTwoSeconds, 1, 0);
}

// The output's timecode, in fields.
uint32_t OutputFields(CMMEPlaylistMixer& m) {
  CVideoTarget* out = m.LockVideoOutput();
  const uint32_t n = out != nullptr && out->timeCode.IsValid() ? out->timeCode.GetFieldCount() : 0;
  m.UnlockVideoOutput();
  return n;
}

uint32_t Pictures(CMMEPlaylistMixer& m) {
  CVideoTarget* out = m.LockVideoOutput();
  const uint32_t n = out != nullptr ? out->useCount : 0;
  m.UnlockVideoOutput();
  return n;
}

}  // namespace

// One clip, never opened: Fetch opens it, positions it (fast, or exactly when
// the fast way lands outside the clip) and moves the position to the picture
// delivered.
TEST_F(PlaylistMixerTest, FetchOpensPositionsAndFollowsThePictureDelivered) {
  // 400 ms into the clip: 20 fields past its in point.
  const std::string wanted = std::to_string(kTenHours.GetFieldCount() + 20);
  const struct {
    const char* source;
    int flags;
    int result;
    double position;
    bool gotoTc;
    uint32_t pictureFields;  // past the in point; 0 for no picture
  } cases[] = {
      {"src_probe;--fetch_off=0", 0, 0, 400.0, false, 20},
      // A frame later than asked: the position follows it.
      {"src_probe;--fetch_off=2", 0, 0, 440.0, false, 22},
      {"src_probe;--fetch_off=2", 2, 0, 123.0, false, 22},
      // Outside the clip: exactly, which the probe refuses.
      {"src_probe;--fetch_off=1000", 0, 100, 400.0, true, 0},
      {"src_probe;--fetch_off=0", 1, 100, 400.0, true, 0},
      {"src_probe;--fail_open", 0, 1, 123.0, false, 0},
  };
  for (const auto& c : cases) {
    CFetchMixer m;
    const int edit = m.CreateEdit(0, -1);
    const int clip = Clip(m, edit, "clip.mxf", c.source);
    m.SetPosition(123.0);
    const size_t before = Calls().size();
    EXPECT_EQ(m.Fetch(edit, 400.0, c.flags), c.result) << c.source << " " << c.flags;
    EXPECT_EQ(m.GetCurrentEditId(), edit);
    EXPECT_DOUBLE_EQ(m.GetMixerTime(), c.position) << c.source << " " << c.flags;
    const std::string calls = Calls().substr(before);
    const bool opened = c.result != 1;
    EXPECT_EQ(calls.find(" FetchTC " + wanted + "\n") != std::string::npos, opened && (c.flags & 1) == 0) << calls;
    EXPECT_EQ(calls.find(" GotoTC " + wanted + "\n") != std::string::npos, c.gotoTc) << calls;
    // The output counts the frame even when no source gave a picture.
    EXPECT_EQ(Pictures(m), 1u);
    EXPECT_EQ(OutputFields(m), c.pictureFields != 0 ? kTenHours.GetFieldCount() + c.pictureFields : 0u)
        << c.source << " " << c.flags;
    const videoElement* element = m.GetVideoElementFromIndex(edit, clip);
    EXPECT_EQ(element->status, opened ? ePushed : eUnloaded);
    EXPECT_EQ(m_log.Contains("INFO CMMEPlaylistMixer::Fetch - editID = 0 Video element = 1 [clip.mxf] "
                             "(launcher_index = " +
                             std::to_string(element->launcher_index) + ")."),
              true);
  }
  EXPECT_TRUE(m_log.Contains("WARN CMMEPlaylistMixer::Fetch - Fetch returned a video out of bound. Using "
                             "FETCH_PRECISE instead."));
  CFetchMixer m;
  EXPECT_EQ(m.Fetch(3, 0.0, 0), -1);
  EXPECT_EQ(m.GetCurrentEditId(), -1);
}

// Two overlapping clips are positioned exactly whatever the flags, and the
// frame is their transition's result.
TEST_F(PlaylistMixerTest, FetchOfTwoLayersPositionsBothExactly) {
  CFetchMixer m;
  const int edit = m.CreateEdit(0, -1);
  Clip(m, edit, "RGB 255 255 255", "vsrc_color", 0);
  Clip(m, edit, "RGB 0 0 0", "vsrc_color", 200);
  ASSERT_GT(m.CMMEComposer::AddVideoTransitionFx(edit, "fx_probe", 200, 400, "<config/>"), 0);
  EXPECT_EQ(m.Fetch(edit, 400.0, 0), 0);
  EXPECT_EQ(Pictures(m), 1u);
  CVideoTarget* out = m.LockVideoOutput();
  ASSERT_NE(out, nullptr);
  // The earlier (white) clip carries the result; at the transition's middle
  // it keeps its own timecode.
  EXPECT_EQ(out->GetFrame()->buffer[0], 235);
  EXPECT_EQ(out->timeCode.GetFieldCount(), kTenHours.GetFieldCount() + 20);
  m.UnlockVideoOutput();
}

// An element marked unloaded that still names a launcher is reported before
// it is opened again; no element at the time snaps the position to a frame.
TEST_F(PlaylistMixerTest, FetchReportsAStaleLauncherAndSnapsWithoutElements) {
  CFetchMixer m;
  const int edit = m.CreateEdit(0, -1);
  const int clip = Clip(m, edit, "clip.mxf", "src_probe;--fetch_off=0", 1000);
  m.GetVideoElementFromIndex(edit, clip)->launcher_index = 7;
  EXPECT_EQ(m.Fetch(edit, 1400.0, 0), 0);
  EXPECT_TRUE(m_log.Contains("ERROR CMMEPlaylistMixer::Fetch - PUSH ERROR editID = 0 Video element = 1 [clip.mxf] "
                             "(launcher_index = 7)."));
  EXPECT_EQ(Pictures(m), 1u);
  EXPECT_EQ(m.Fetch(edit, 410.0, 0), 0);
  EXPECT_DOUBLE_EQ(m.GetMixerTime(), 400.0);
  m.SetPosition(123.0);
  EXPECT_EQ(m.Fetch(edit, 410.0, 2), 0);
  EXPECT_DOUBLE_EQ(m.GetMixerTime(), 123.0);
  EXPECT_EQ(Pictures(m), 1u);
  m.SetPosition(1500.0);
  std::ostringstream dump;
  m.dbgDumpMoreInfos(dump);
  EXPECT_EQ(dump.str(), "VIDEO idx:1 [lidx:" + std::to_string(m.GetVideoElementFromIndex(edit, clip)->launcher_index) +
                            "] -1500.0\r\n\n");
}

}  // namespace playlist_fetch_test
