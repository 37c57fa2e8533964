// The player mixer over a scripted video source: positioning, resync
// triggers, pauses, and closing while other threads are inside the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mmemixer/MMEPlayerMixer.h"
#include "mmemixer/testdoubles/RecordingTranscoder.h"
#include "mmemixer/tests/MixerTestSupport.h"
#include "mmemixer/tests/PlayerTestSupport.h"
#include "mmemixer/tests/ScriptedVideoSource.h"

namespace player_mixer_scripted_test {
namespace {

constexpr int kWaitGuardMs = 20000;  // a guard against a hang, never a timing

// A player whose video plug-in is the scripted source; audio comes from the
// real plug-ins.
class CScriptedPlayer : public CMMEPlayerMixer {
 public:
  CScriptedPlayer(bool playoutOnly, int preload, std::shared_ptr<ScriptedProbe> probe)
      : CMMEPlayerMixer(playoutOnly, 3.0, preload, 2 * preload, 500.0, TestSources()),
        m_probe(std::move(probe)) {}
  void SetCloseWaits(int resyncMs, int processingMs) {
    m_nCloseResyncWaitMs = resyncMs;
    m_nCloseProcessingWaitMs = processingMs;
  }

 protected:
  IVideoSource* NewVideoSource(const std::string& library) override {
    if (library != "scripted") return CMMEPlayerMixer::NewVideoSource(library);
    return new CScriptedVideoSource(m_probe);
  }

 private:
  std::shared_ptr<ScriptedProbe> m_probe;
};

class PlayerScripted : public ::testing::Test {
 protected:
  void Open(bool playoutOnly = false, int preload = 12, const char* audio = nullptr) {
    mixer = std::make_unique<CScriptedPlayer>(playoutOnly, preload, probe);
    mixer->AddObserver(&events, false);
    ASSERT_TRUE(mixer->Open("clip", true, "scripted", audio));
    ASSERT_TRUE(mixer->HasVideo());
  }
  void TearDown() override {
    if (mixer) mixer->Close(false);
    mixer.reset();
  }
  // Runs ticks until the state is left or n ticks ran; the ticks run.
  int TicksUntilLeaving(int state, int n) {
    int i = 0;
    while (i < n && mixer->GetState() == state) {
      mixer->Process();
      ++i;
    }
    return i;
  }

  std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
  EventRecorder events;
  CRecordingTranscoder transcoder;  // outlives the mixer
  std::unique_ptr<CScriptedPlayer> mixer;
};

TEST_F(PlayerScripted, GotoPrerollsBehindTheTargetAndReportsClampsAndOffFrameTimes) {
  struct Case {
    bool limits;  // [0, 1000)
    double t;
    std::vector<std::string> positioning;
    int result;
    double reached;
  };
  const Case cases[] = {
      {false, 80.0, {"GotoTC 0", "Preload 16"}, 0, 80.0},       // 4 fields: all of them
      {false, 400.0, {"GotoTC 14", "Preload 18"}, 0, 400.0},    // 20 fields: half the preload
      {false, 20.0, {"GotoTC 0", "Preload 12"}, kPlayerGotoOffFrame, 0.0},  // 1 field: between frames
      {true, 5000.0, {"GotoTC 42", "Preload 18"}, kPlayerGotoClamped, 960.0},  // past the limit: last frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    Open();
    if (c.limits) mixer->SetLimits(0.0, 1000.0);
    probe->ClearCalls();
    EXPECT_EQ(mixer->Goto(c.t), c.result);
    std::vector<std::string> positioning = probe->CallsOf("GotoTC");
    for (const auto& p : probe->CallsOf("Preload")) positioning.push_back(p);
    EXPECT_EQ(positioning, c.positioning);
    EXPECT_DOUBLE_EQ(mixer->GetMixerTime(), c.reached);
    CVideoTarget* out = mixer->LockVideoOutput();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->timeCode.GetFieldCount(), static_cast<uint32_t>(c.reached / 20.0));
    EXPECT_EQ(out->FieldMask(), 3);
    mixer->UnlockVideoOutput();
    mixer->Close(false);
  }
  // Playout only: no pre-roll.
  Open(true);
  probe->ClearCalls();
  EXPECT_EQ(mixer->Goto(400.0), 0);
  EXPECT_EQ(probe->CallsOf("GotoTC"), std::vector<std::string>{"GotoTC 20"});
  EXPECT_EQ(probe->CallsOf("Preload"), std::vector<std::string>{"Preload 12"});
}

TEST_F(PlayerScripted, MissesInsideTheBufferedRangeNeverResync) {
  Open();
  ASSERT_EQ(mixer->Goto(0.0), 0);
  {
    std::lock_guard<std::mutex> g(probe->mutex);
    probe->first = 0;
    probe->last = CScriptedVideoSource::kFields - 1;
    probe->allMissing = true;
  }
  mixer->SetState(kStatePlay);
  probe->ClearCalls();
  for (int i = 0; i < 60; ++i) mixer->Process();
  EXPECT_EQ(mixer->GetState(), kStatePlay);
  EXPECT_EQ(events.Count(kEventHardResyncNoVideo), 0);
  EXPECT_EQ(mixer->GetHardResyncer()->PendingKind(), 0);
  EXPECT_TRUE(probe->CallsOf("FetchTC").empty());
  EXPECT_TRUE(probe->CallsOf("GotoTC").empty());
  EXPECT_EQ(mixer->GetHardResyncer()->VideoMissCounter(), 60u);
}

TEST_F(PlayerScripted, MissesOutsideTheBufferedRangeResyncFromTheThresholdOn) {
  Open();
  ASSERT_EQ(mixer->GetResyncThreshold(), 24);
  ASSERT_EQ(mixer->Goto(0.0), 0);
  {
    std::lock_guard<std::mutex> g(probe->mutex);
    probe->first = 0;
    probe->last = 1;  // only the first frame stays buffered
  }
  mixer->SetState(kStatePlay);
  for (int i = 0; i < 23; ++i) mixer->Process();
  EXPECT_EQ(events.Count(kEventHardResyncNoVideo), 0);
  EXPECT_EQ(mixer->GetHardResyncer()->VideoMissCounter(), 23u);
  mixer->Process();
  EXPECT_EQ(events.Count(kEventHardResyncNoVideo), 1);
  // The resyncer's worker fetches the source at the mixer's time.
  ASSERT_TRUE(WaitUntil([&] { return !probe->CallsOf("FetchTC").empty(); }));
  EXPECT_TRUE(mixer->GetHardResyncer()->WaitIdle(kWaitGuardMs));
}

TEST_F(PlayerScripted, WholeFrameTargetsTakeOneLockPerTick) {
  Open();
  {
    std::lock_guard<std::mutex> g(probe->mutex);
    probe->wholeFrames = true;
  }
  ASSERT_EQ(mixer->Goto(0.0), 0);
  mixer->SetState(kStatePlay);
  probe->ClearCalls();
  for (int i = 0; i < 3; ++i) mixer->Process();
  EXPECT_EQ(probe->CallsOf("LockVideoTarget"),
            (std::vector<std::string>{"LockVideoTarget 2", "LockVideoTarget 4", "LockVideoTarget 6"}));
  CVideoTarget* out = mixer->LockVideoOutput();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->timeCode.GetFieldCount(), 6u);
  EXPECT_EQ(out->FieldMask(), 3);
  mixer->UnlockVideoOutput();
}

TEST_F(PlayerScripted, PlayReverseAndSearchOncePause) {
  // Play reaching the exclusive high limit pauses before composing it.
  Open();
  mixer->SetLimits(0.0, 400.0);
  ASSERT_EQ(mixer->Goto(320.0), 0);
  mixer->SetState(kStatePlay);
  probe->ClearCalls();
  EXPECT_EQ(TicksUntilLeaving(kStatePlay, 10), 2);
  EXPECT_EQ(mixer->GetState(), kStatePause);
  EXPECT_EQ(probe->CallsOf("LockVideoTarget"), (std::vector<std::string>{"LockVideoTarget 18", "LockVideoTarget 19"}));
  mixer->Close(false);

  // Reverse without a low limit stops at 0.
  Open();
  ASSERT_EQ(mixer->Goto(80.0), 0);
  mixer->SetState(kStatePlayReverse);
  EXPECT_EQ(TicksUntilLeaving(kStatePlayReverse, 10), 3);
  EXPECT_EQ(mixer->GetState(), kStatePause);
  EXPECT_DOUBLE_EQ(mixer->GetMixerTime(), 0.0);
  mixer->Close(false);

  // A search-once step of 120 ms at speed 1 plays out, then pauses.
  Open();
  ASSERT_EQ(mixer->Goto(400.0), 0);
  mixer->SetSearchOnceDuration(120.0);
  mixer->SetSpeed(1.0);
  mixer->SetState(kStateSearchOnce);
  EXPECT_DOUBLE_EQ(mixer->GetMixerTime(), 440.0);  // the first step runs with the change
  EXPECT_EQ(TicksUntilLeaving(kStateSearchOnce, 10), 4);
  EXPECT_EQ(mixer->GetState(), kStatePause);
  EXPECT_DOUBLE_EQ(mixer->GetSpeed(), 0.0);
}

TEST_F(PlayerScripted, SearchOnceAtSpeedZeroPlaysOneAudioBlockAndPauses) {
  Open(false, 12, "asrc_tone");
  ASSERT_TRUE(mixer->HasAudio());
  ASSERT_EQ(mixer->Goto(400.0), 0);
  {
    CAudioTarget* out = mixer->ForceLockAudioOutput();
    out->Allocate(0, 0);
    mixer->UnlockAudioOutput();
  }
  mixer->SetSpeed(0.0);
  mixer->SetState(kStateSearchOnce);
  mixer->Process();
  EXPECT_EQ(mixer->GetState(), kStatePause);
  CAudioTarget* out = mixer->LockAudioOutput();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->_nSamples, 1920u);
  EXPECT_DOUBLE_EQ(out->position, 0.4);
  mixer->UnlockAudioOutput();
}

TEST_F(PlayerScripted, FetchFromTheResyncerForAnotherSourceChangesNothing) {
  Open();
  ASSERT_EQ(mixer->Goto(400.0), 0);
  // A request (of no kind) that names another source.
  int other = 0;
  mixer->GetHardResyncer()->RequestResync(0, 800.0, reinterpret_cast<IVideoSource*>(&other));
  ASSERT_TRUE(WaitUntil([&] { return mixer->GetHardResyncer()->PendingKind() == 0; }));
  probe->ClearCalls();
  EXPECT_EQ(mixer->Fetch(800.0, kFetchFromResyncer), kPlayerSourceMismatch);
  EXPECT_EQ(mixer->Fetch(800.0, kFetchAhead), kPlayerSourceMismatch);
  EXPECT_DOUBLE_EQ(mixer->GetMixerTime(), 400.0);
  EXPECT_TRUE(probe->Calls().empty());
  // Its own source: buffered frames are composed without repositioning.
  mixer->GetHardResyncer()->RequestResync(0, 800.0, mixer->GetVideoSource());
  ASSERT_TRUE(WaitUntil([&] { return mixer->GetHardResyncer()->RequestedSource() == mixer->GetVideoSource(); }));
  EXPECT_EQ(mixer->Fetch(440.0, kFetchFromResyncer), 0);
  EXPECT_TRUE(probe->CallsOf("FetchTC").empty());
  EXPECT_EQ(mixer->Fetch(1600.0, 0), 0);  // not buffered: fetched
  EXPECT_EQ(probe->CallsOf("FetchTC"), std::vector<std::string>{"FetchTC 80"});
  EXPECT_DOUBLE_EQ(mixer->GetMixerTime(), 1600.0);
}

// The clock a dump starts ticks only once the state change is complete, so
// no tick sees it half made and hands the positioned frame over twice.
TEST_F(PlayerScripted, ADumpTicksOnlyOnceItsStateChangeIsDone) {
  Open();
  mixer->SetClock(&transcoder);
  mixer->AddObserver(&transcoder, false);
  mixer->SetLimits(0.0, 400.0);
  ASSERT_EQ(mixer->GotoStart(), 0);
  probe->SetPriorityGate(true);
  qvn::platform::Thread change([&] { mixer->SetState(kStateDump); });
  ASSERT_TRUE(WaitUntil([&] { return probe->IsPriorityBlocked(); }));
  EXPECT_FALSE(transcoder.IsRunning());
  EXPECT_TRUE(mixer->IsStateChanging());
  probe->SetPriorityGate(false);
  change.join();
  ASSERT_TRUE(WaitUntil([&] {
    return mixer->GetState() == kStateStop &&
           transcoder.FrameDoneCount() >= static_cast<int>(transcoder.Frames().size());
  }));
  const auto frames = transcoder.Frames();
  ASSERT_EQ(frames.size(), 10u);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].timeCode.GetFieldCount(), 2 * i) << i;
}

// A pause from play_var while the resyncer works cancels its fetch: once the
// source is positioned nothing more is composed there.
TEST_F(PlayerScripted, PauseFromPlayVarCancelsTheRunningFetch) {
  Open();
  ASSERT_EQ(mixer->Goto(0.0), 0);
  mixer->SetState(kStatePlayVar);
  probe->CloseGate();
  mixer->GetHardResyncer()->RequestResync(1, 1200.0, mixer->GetVideoSource());
  ASSERT_TRUE(WaitUntil([&] { return probe->IsBlocked(); }));
  qvn::platform::Thread pause([&] { mixer->SetState(kStatePause); });
  ASSERT_TRUE(WaitUntil([&] { return mixer->IsHardResyncCancelled(); }));
  probe->OpenGate();
  pause.join();
  ASSERT_TRUE(mixer->GetHardResyncer()->WaitIdle(kWaitGuardMs));
  EXPECT_FALSE(mixer->IsHardResyncCancelled());
  EXPECT_EQ(mixer->GetState(), kStatePause);
  const auto calls = probe->Calls();
  const auto positioned = std::find(calls.begin(), calls.end(), "GotoTC 60");
  ASSERT_NE(positioned, calls.end());
  const auto next = std::find_if(positioned, calls.end(), [](const std::string& c) { return c.rfind("LockVideoTarget", 0) == 0; });
  EXPECT_TRUE(next == calls.end() || *next != "LockVideoTarget 60");
}

// Close waits for a tick inside the source past its time-out, and frees the
// source only after it.
TEST_F(PlayerScripted, CloseDuringProcessFreesTheSourceAfterTheTick) {
  LogCapture log("quorvane.core");
  Open();
  ASSERT_EQ(mixer->Goto(0.0), 0);
  mixer->SetState(kStatePlay);
  probe->CloseGate();
  qvn::platform::Thread tick([&] { mixer->Process(); });
  ASSERT_TRUE(WaitUntil([&] { return probe->IsBlocked(); }));
  qvn::platform::Thread closer([&] { mixer->Close(false); });
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("WAIT FOR NO PROCESSING FAILED !!!"); }));
  EXPECT_FALSE(probe->IsDeleted());
  probe->OpenGate();
  tick.join();
  closer.join();
  // The tick's second field was taken before the source was closed and freed.
  const auto calls = probe->Calls();
  const auto field = std::find(calls.begin(), calls.end(), "LockVideoTarget 3");
  const auto closed = std::find(calls.begin(), calls.end(), "Close");
  ASSERT_NE(field, calls.end());
  ASSERT_NE(closed, calls.end());
  EXPECT_TRUE(field < closed);
  EXPECT_EQ(calls.back(), "SelfDelete");
  EXPECT_FALSE(mixer->IsOpen());
}

TEST_F(PlayerScripted, CloseWaitsForAResyncPastItsTimeOut) {
  LogCapture log("quorvane.core");
  Open();
  mixer->SetCloseWaits(50, 500);
  ASSERT_EQ(mixer->Goto(0.0), 0);
  mixer->SetState(kStatePause);
  probe->CloseGate();
  mixer->GetHardResyncer()->RequestResync(1, 1200.0, mixer->GetVideoSource());
  ASSERT_TRUE(WaitUntil([&] { return probe->IsBlocked(); }));
  qvn::platform::Thread closer([&] { mixer->Close(false); });
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("hard resyncer wait FAILED !!!"); }));
  EXPECT_FALSE(probe->IsDeleted());
  probe->OpenGate();
  closer.join();
  EXPECT_TRUE(probe->IsDeleted());
  // The resync's own positioning (a goto, as a pause asks) came before the
  // source went.
  const auto calls = probe->Calls();
  const auto position = std::find(calls.begin(), calls.end(), "GotoTC 60");
  const auto gone = std::find(calls.begin(), calls.end(), "SelfDelete");
  ASSERT_NE(position, calls.end());
  EXPECT_TRUE(position < gone);
}

}  // namespace

}  // namespace player_mixer_scripted_test
