#pragma once

#include <cstdint>
#include <functional>
#include <list>

#include "mmemixer/MMEInterfaces.h"
#include "toolbox/threads/MRSWLock.h"

// The observer list of a mixer: forwards every notification to each
// registered observer in list order and warns about slow updates.
class CMMECompositeObserver : public CMMEObserver {
 public:
  // Reads of a performance counter and its ticks per second.
  struct Counter {
    std::function<int64_t()> now;
    int64_t frequency = 1;
  };
  // Updates slower than this many seconds are reported.
  static constexpr double kSlowUpdateSeconds = 0.025;

  CMMECompositeObserver();
  ~CMMECompositeObserver() override;

  void Update() override;
  void OnReset() override;
  void OnStateChanging(int nNewState) override;
  void OnStateChanged() override;
  void OnEvent(int nCode, const char* pszText) override;

  void AddObserver(IMMEObserver* pObserver, bool bAtFront);
  void RemoveObserver(IMMEObserver* pObserver);
  void RemoveAllObservers();
  bool HasObserver(IMMEObserver* pObserver);

  // Replaces the system's performance counter (tests).
  void SetCounter(Counter counter);

 private:
  std::list<IMMEObserver*> _observers;
  CMRSWLock _observersLock;
  Counter m_counter;
};
