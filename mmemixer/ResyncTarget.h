#pragma once

#include <log4cxx/logger.h>

// What the hard resyncer asks of the mixer it repositions. The mixer's play
// states: 0 stop, 1 play, 2 pause, 3 play_var, 4 search, 5 search_once,
// 6 play_reverse, 7 dump.
class IMMEResyncTarget {
 public:
  virtual ~IMMEResyncTarget() = default;
  virtual int GetState() = 0;
  virtual double GetMixerTime() = 0;
  virtual double GetVarSpeed() = 0;
  virtual double GetSpeed() = 0;
  virtual int Fetch(double t, int mode) = 0;
  virtual int Goto(double t) = 0;
  // Waits until no tick of the mixer runs; -1 without limit.
  virtual bool WaitForNoProcessing(int timeoutMs) = 0;
  virtual bool IsAtStart(double t) = 0;
  virtual bool IsAtEnd(double t) = 0;
  virtual int SetState(int state) = 0;
  // 1 before a fetch resynchronisation, 2 before a goto one.
  virtual void NotifyResync(int kind) = 0;
  // 1 after a fetch resynchronisation, 2 after a goto one.
  virtual void ReservedHook(int kind) = 0;
  virtual log4cxx::LoggerPtr GetLogger() = 0;
};
