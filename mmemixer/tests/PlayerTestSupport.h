#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "mmemixer/CodecManager.h"
#include "mmemixer/MMEInterfaces.h"
#include "platform/plugin/Plugin.h"
#include "platform/win32/Thread.h"

// The players' source plug-ins: the program's beside it and the test
// plug-ins, through one manager for the whole test program (the plug-ins stay
// loaded, as in the program).
inline std::shared_ptr<CMMECodecManager> TestSources() {
  static const auto sources = std::make_shared<CMMECodecManager>(std::vector<std::filesystem::path>{
      std::filesystem::path(QVN_PROGRAM_DIR) / "plugins", QVN_TEST_PLUGIN_DIR});
  return sources;
}

// The same folders as the process's, for a case that shows they are not used.
class ProcessPluginFolders {
 public:
  ProcessPluginFolders() {
    qvn::platform::plugin::SetProgramFolder(QVN_PROGRAM_DIR);
    qvn::platform::plugin::SetPluginFolder(QVN_TEST_PLUGIN_DIR);
  }
  ~ProcessPluginFolders() {
    qvn::platform::plugin::SetProgramFolder({});
    qvn::platform::plugin::SetPluginFolder({});
  }
};

// Keeps the event codes and state changes a mixer reports.
class EventRecorder : public CMMEObserver {
 public:
  EventRecorder() : CMMEObserver("EventRecorder") {}
  void Update() override {}
  void OnReset() override {}
  void OnStateChanging(int) override {}
  void OnStateChanged() override {}
  void OnEvent(int code, const char*) override {
    std::lock_guard<std::mutex> g(m_mutex);
    m_codes.push_back(code);
  }
  std::vector<int> Codes() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_codes;
  }
  int Count(int code) const {
    int n = 0;
    for (int c : Codes()) n += c == code ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<int> m_codes;
};

// Polls a condition until it holds; false after a generous guard (a hang,
// never a timing).
inline bool WaitUntil(const std::function<bool()>& done, int guardMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    qvn::platform::this_thread::SleepFor(std::chrono::milliseconds(1));
  }
  return true;
}
