/*
 * Answers media-tool calls from a state object that the test keeps and can change between calls,
 * and counts calls there.
 */
#pragma once

// A media-tool client answering from fields the test sets.

#include <atomic>
#include <memory>
#include <string>

#include "transcoder/mediatool/VrkFluxbench.h"

namespace qvn::transcoders::testing {

struct FakeMediaToolState {
  int openResult = 0;
  int infoResult = 0;
  int tcOutResult = 0;
  VrkFluxbenchInfo info;
  std::string openedPath;
  std::atomic<int> tcOutCalls{0};
  std::atomic<int> infoCalls{0};
};

class FakeMediaTool : public VrkFluxbench {
 public:
  explicit FakeMediaTool(FakeMediaToolState& state) : m_state(state) {}
  int Open(const char* path) override {
    m_state.openedPath = path ? path : "";
    return m_state.openResult;
  }
  int GetInfo(VrkFluxbenchInfo* info) override {
    ++m_state.infoCalls;
    // On failure the caller's struct is left untouched, so stale values in it stay visible.
    if (m_state.infoResult == 0) *info = m_state.info;
    return m_state.infoResult;
  }
  int GetTCOut(int) override {
    ++m_state.tcOutCalls;
    return m_state.tcOutResult;
  }

 private:
  // Held by reference: the state must outlive the client, and clients made one after another share
  // its counters.
  FakeMediaToolState& m_state;
};

}  // namespace qvn::transcoders::testing
