#pragma once

// The contract of a video source plug-in: a MODULE library exporting
// CreateVideoSource (C linkage), which answers a new source or null.

#include <cstdint>

#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/targets/VideoTarget.h"

class IVideoSource {
 public:
  // The "video_defaults" section (ubuffersize, ubackguardsize) of configText
  // is read by the source framework.
  virtual void Configure(bool playoutOnly, const char* configText) = 0;
  virtual bool Open(const char* path, int flags) = 0;
  virtual void SetPriority(int priority) = 0;
  // 0 forward, 1 backward.
  virtual void SetDirection(int direction) = 0;
  // 0 on success.
  virtual int GotoStart(CTimeCode& actual) = 0;
  // Exactly on the requested frame; 0 on success.
  virtual int GotoTC(const CTimeCode& requested, CTimeCode& delivered, int flag) = 0;
  // The nearest frame that can be delivered quickly; 0 on success.
  virtual int FetchTC(const CTimeCode& requested, CTimeCode& delivered) = 0;
  // Sets the direction unless it is -1 and reads up to count frames ahead.
  virtual int Preload(int count, int direction) = 0;
  // Null when the frame cannot be delivered; the target stays the source's.
  virtual CVideoTarget* LockVideoTarget(const CTimeCode& timeCode, int flags) = 0;
  virtual void UnlockVideoTargetsBefore(const CTimeCode& timeCode) = 0;
  virtual void UnlockVideoTarget(CVideoTarget* target) = 0;
  // Destroys the source inside the module that made it.
  virtual void SelfDelete() = 0;

 protected:
  virtual ~IVideoSource() = default;
};

// The export's type and name.
using CreateVideoSourceFn = IVideoSource* (*)(const char* logFile, const char* loggerName);
inline constexpr const char* kCreateVideoSourceExport = "CreateVideoSource";
