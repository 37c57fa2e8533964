#pragma once

#include <cstdint>

#include "mediavocab/vrkcommon/FrameWriter.h"

struct QUORVANE_DESTINATION;

// Which field positions a writer must write.
class IBoundariesLimiter {
 public:
  virtual ~IBoundariesLimiter() = default;
  virtual bool IsInBoundaries(uint32_t field) const = 0;
  virtual uint32_t LimitToBoundaries(uint32_t field) const = 0;
};

class DefaultBoundariesLimiter : public IBoundariesLimiter {
 public:
  bool IsInBoundaries(uint32_t) const override { return true; }
  uint32_t LimitToBoundaries(uint32_t field) const override { return field; }
};

// The limits a destination's writers get, in fields since midnight.
struct DestinationLimits {
  uint32_t limitLow = 0;
  uint32_t in = 0;
  uint32_t out = 0;
};

// Positions are compared in the one-day window that starts at the low limit,
// so material that crosses midnight stays in order.
class DestinationBoundariesLimiter : public IBoundariesLimiter {
 public:
  void SetLimits(const DestinationLimits& limits, int32_t videoSystem);
  bool IsInBoundaries(uint32_t field) const override;
  uint32_t LimitToBoundaries(uint32_t field) const override;

  // The position in the window (a day added while below the low limit).
  uint64_t InWindow(uint32_t field) const;
  uint64_t GetLowerBound() const { return m_lowerBound; }
  uint64_t GetUpperBound() const { return m_upperBound; }
  uint32_t GetLimitLow() const { return m_limitLow; }

 private:
  // Kept wider than a field count: a window position may pass one day.
  uint64_t m_lowerBound = 0;
  uint64_t m_upperBound = 0;
  uint32_t m_limitLow = 0;
  int32_t m_videoSystem = 0;
  bool m_set = false;
};

// 0 keep the file, 1 discard it (the destination failed and keeps nothing).
class ICloseMode {
 public:
  virtual ~ICloseMode() = default;
  virtual int32_t GetCloseMode() const = 0;
};

class DestinationCloseMode : public ICloseMode, public VrkCommon::ICloseMode {
 public:
  explicit DestinationCloseMode(QUORVANE_DESTINATION* destination) : m_destination(destination) {}
  int32_t GetCloseMode() const override;
  bool IsAbandon() const override { return GetCloseMode() == 1; }
  void Bind(QUORVANE_DESTINATION* destination) { m_destination = destination; }

 private:
  QUORVANE_DESTINATION* m_destination;
};
