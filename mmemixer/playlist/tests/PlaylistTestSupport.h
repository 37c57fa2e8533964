#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mmemixer/MMEInterfaces.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/tests/MixerTestSupport.h"
#include "platform/plugin/Plugin.h"

namespace playlisttest {

namespace plugin = qvn::platform::plugin;

// The mixers' plug-ins: the program's beside it and the test plug-ins, through
// one manager for the whole test program (the plug-ins stay loaded, as in the
// program).
inline std::shared_ptr<CMMECodecManager> TestPlugins() {
  static const auto plugins = std::make_shared<CMMECodecManager>(std::vector<std::filesystem::path>{
      std::filesystem::path(QVN_PROGRAM_DIR) / "plugins", std::filesystem::path(QVN_SRC_PROBE).parent_path()});
  return plugins;
}

// The recording source and effect libraries, found by bare name in the test
// plug-ins' folder; their records run on over the whole program.
class PlaylistMixerTest : public ::testing::Test {
 protected:
  void SetUp() override { m_callsBefore = AllCalls().size(); }
  void TearDown() override {}
  // The probe's calls since the case began.
  static std::string AllCalls() {
    void* h = dlopen(QVN_SRC_PROBE, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return "";
    auto fn = reinterpret_cast<const char* (*)()>(dlsym(h, "ProbeCalls"));
    std::string calls = fn != nullptr ? fn() : "";
    dlclose(h);
    return calls;
  }
  std::string Calls() const { return AllCalls().substr(std::min(m_callsBefore, AllCalls().size())); }

  size_t m_callsBefore = 0;
  LogCapture m_log{"quorvane.core"};
};

// Records the notifications of a mixer.
class CEventRecorder : public CMMEObserver {
 public:
  CEventRecorder() : CMMEObserver("recorder") {}
  void Update() override {}
  void OnReset() override {}
  void OnStateChanging(int) override {}
  void OnStateChanged() override {}
  void OnEvent(int nCode, const char* pszText) override {
    std::lock_guard<std::mutex> g(m_lock);
    events.emplace_back(nCode, pszText != nullptr ? pszText : "");
  }
  std::mutex m_lock;
  std::vector<std::pair<int, std::string>> events;
};

// Waits until the hard resyncer and the event queues have nothing left to
// run: their work calls the mixer's virtual operations, which must not meet
// a destructor already under way. For test mixers' destructors.
inline void WaitForQueuedWork(CMMEPlaylistMixer& m) {
  m.GetHardResyncer()->WaitIdle(-1);
  m.GetHardResyncer()->WaitQuiet(-1);
  for (int n = 0; n < CMMEPlaylistMixer::kEventQueueCount; ++n) m.EventQueue(n).WaitIdle(-1);
  m.FxEventQueue().WaitIdle(-1);
}

// Times of the cases' edits (PAL).
inline const CTimeCode kTenHours(10, 0, 0, 0, false, VrkTbx::VS_PAL);
inline const CTimeCode kElevenHours(11, 0, 0, 0, false, VrkTbx::VS_PAL);
inline const CTimeCode kTwoSeconds(100u, VrkTbx::VS_PAL, -1);
inline const CTimeCode kOneSecond(50u, VrkTbx::VS_PAL, -1);

// What the effect probe recorded so far.
inline std::string FxLog() {
  void* h = dlopen(QVN_FX_PROBE, RTLD_NOW);
  auto fn = reinterpret_cast<const char* (*)()>(dlsym(h, "FxProbeLog"));
  std::string log = fn != nullptr ? fn() : "";
  dlclose(h);
  return log;
}

// A stored playlist log of the golden folder.
inline std::string Golden(const std::string& name) {
  std::ifstream in(std::string(QVN_PLAYLIST_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A playlist mixer whose additions write the playlist lines.
class CLoggingMixer : public CMMEPlaylistMixer {
 public:
  CLoggingMixer() : CMMEPlaylistMixer(nullptr, TestPlugins()) { _noPlstLog = 0; }
  ~CLoggingMixer() override { WaitForQueuedWork(*this); }
};

}  // namespace playlisttest
