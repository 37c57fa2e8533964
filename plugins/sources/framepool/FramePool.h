#pragma once

// Handles on the one process-wide pool of video and audio targets. Each source
// plug-in holds a static handle; every handle of every module reaches the same
// pool. A target handed out is usable as new (Reset for reuse, its picture or
// sample memory kept for the next filler) and may come back from any thread.
// A pointer the pool did not hand out, or one already back, is refused and
// left alone.

#include <cstddef>
#include <cstdint>

#include "framepool_export.h"
#include "vrkdatareader/targets/AudioTarget.h"
#include "vrkdatareader/targets/VideoTarget.h"

// What one kind of target of the pool has seen since the process started.
struct FramePoolCounters {
  uint64_t created = 0;     // targets made because none was idle
  uint64_t handedOut = 0;   // new_object calls answered
  uint64_t returned = 0;    // delete_object calls accepted
  uint64_t refused = 0;     // delete_object calls with a foreign or returned pointer
  size_t outstanding = 0;   // handed out and not back
  size_t idle = 0;          // back and kept for reuse
};

class FRAMEPOOL_API CGlobalVTPool {
 public:
  CGlobalVTPool();
  ~CGlobalVTPool();
  CGlobalVTPool(const CGlobalVTPool&) = delete;
  CGlobalVTPool& operator=(const CGlobalVTPool&) = delete;

  // Never null (throws std::bad_alloc when memory is exhausted).
  CVideoTarget* new_object();
  // False (nothing done) for null, a foreign or an already returned target.
  bool delete_object(CVideoTarget* target);

  static FramePoolCounters Counters();
  // Frees the idle targets (outstanding ones are untouched).
  static void ReleaseIdle();
};

class FRAMEPOOL_API CGlobalATPool {
 public:
  CGlobalATPool();
  ~CGlobalATPool();
  CGlobalATPool(const CGlobalATPool&) = delete;
  CGlobalATPool& operator=(const CGlobalATPool&) = delete;

  CAudioTarget* new_object();
  bool delete_object(CAudioTarget* target);

  static FramePoolCounters Counters();
  static void ReleaseIdle();
};
