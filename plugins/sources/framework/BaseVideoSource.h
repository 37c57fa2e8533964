#pragma once

// What every video source shares: direction, in and out limits, a lock for
// sources without a buffer of their own, and the output options.

#include <atomic>

#include "vrkdatareader/base/VrkDataReader.h"
#include "vrkdatareader/targets/VideoSource.h"
#include "plugins/sources/framework/SourceOptions.h"
#include "toolbox/threads/CriticalSection.h"
#include "vrkdatareader/targets/AVSourceHelper.h"

class CBaseVideoSource : public IVideoSource {
 public:
  CBaseVideoSource();

  void LockBuffer() override { m_lock.Lock(); }
  void UnlockVideoTarget() override { m_lock.Unlock(); }
  void SetDirection(AVSource::Direction direction) override { m_direction = direction; }
  AVSource::Direction GetDirection() override { return m_direction; }
  // The in limit starts on a whole frame; an invalid out limit keeps the out
  // limit less one frame as it was. Invalid means no limit.
  void SetLimits(const CTimeCode* in, const CTimeCode* out) override;
  CTimeCode* GetLimitIn() override { return &m_limitIn; }
  CTimeCode* GetLimitOut() override { return &m_limitOut; }
  int GetTcIn(CTimeCode*, CTimeCode*, bool*) override { return -1; }
  int GetFormatValue() override { return -1; }
  void SelfDelete() override { delete this; }
  bool ReadFailed() override { return m_readFailed.load(); }

  virtual ~CBaseVideoSource();
  virtual CTimeCode* GetLimitOutMinusFrame() { return &m_limitOutMinusFrame; }

  // tc with its video system replaced by vs (the count kept), when valid and
  // carrying one.
  static void RetagTimeCode(CTimeCode& out, const CTimeCode& tc, VrkTbx::VideoSystem vs);

  CAVSourceHelper& OutputHelper() { return m_helper; }

 protected:
  // A navigator's read result, passed on; kVrkReadFailed marks the source as
  // one whose file could not be read, until the next Open.
  int NoteRead(int result) {
    if (result == kVrkReadFailed) m_readFailed = true;
    return result;
  }
  std::atomic<bool> m_readFailed{false};
  // Set by the host's thread, read by the buffering thread.
  std::atomic<AVSource::Direction> m_direction{AVSource::Forward};
  CTimeCode m_limitOut;
  CTimeCode m_limitOutMinusFrame;
  CTimeCode m_limitIn;
  VrkTbx::CCriticalSection m_lock;
  CAVSourceHelper m_helper;
};
