/*
 * Maps field positions and limits into the same day-long window, so that a writer's field can be
 * tested by plain comparison, and tells from a destination's status whether its file is discarded.
 */
#include "jobs/model/BoundariesLimiter.h"

#include "jobs/model/QvnDestination.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

uint64_t FieldsPerDay(int32_t videoSystem) {
  const uint64_t n = TcGetFieldsPerDay(VrkTbx::ClampVideoSystem(videoSystem));
  return n == 0 ? 1 : n;
}

}  // namespace

void DestinationBoundariesLimiter::SetLimits(const DestinationLimits& limits, int32_t videoSystem) {
  m_videoSystem = videoSystem;
  m_limitLow = static_cast<uint32_t>(limits.limitLow % FieldsPerDay(videoSystem));
  m_set = true;
  // InWindow reads the video system and the low limit, so both are stored before the bounds are
  // computed.
  m_lowerBound = InWindow(limits.in);
  m_upperBound = InWindow(limits.out);
}

uint64_t DestinationBoundariesLimiter::InWindow(uint32_t field) const {
  const uint64_t day = FieldsPerDay(m_videoSystem);
  // With 4320000 fields a day and a low limit of 4319500, field 500 becomes 4320500.
  uint64_t p = field % day;
  while (p < m_limitLow) p += day;
  return p;
}

bool DestinationBoundariesLimiter::IsInBoundaries(uint32_t field) const {
  if (!m_set) return true;
  const uint64_t p = InWindow(field);
  return p >= m_lowerBound && p < m_upperBound;
}

uint32_t DestinationBoundariesLimiter::LimitToBoundaries(uint32_t field) const {
  if (!m_set) return field;
  const uint64_t p = InWindow(field);
  return static_cast<uint32_t>(p < m_lowerBound ? m_lowerBound : p);
}

int32_t DestinationCloseMode::GetCloseMode() const {
  if (m_destination == nullptr) return 0;
  return m_destination->xStatus.IsError() && !m_destination->bKeepPartial ? 1 : 0;
}
