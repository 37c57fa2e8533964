/*
 * Swaps and calls the shared job reporter under one mutex, and tracks for each named report part
 * whether it was asked for or delivered. A part's state only moves forward, so TakePart succeeds
 * at most once for each part.
 */
#include "jobs/handler/JobReporting.h"

namespace reporting {

void JobReportManagedPtr::Reset(int32_t mode) {
  std::lock_guard l(m_mutex);
  if (mode == m_mode) return;
  m_reporter.reset();
  if (mode == 2 && m_soapMaker) m_reporter = m_soapMaker();
  m_mode = mode;
}

void JobReportManagedPtr::Report(std::shared_ptr<JobReportRecord> report) {
  std::lock_guard l(m_mutex);
  // The lock is held through the call, so Reset cannot destroy the reporter while it works.
  if (m_reporter) m_reporter->Report(std::move(report));
}

int32_t JobReportManagedPtr::GetMode() const {
  std::lock_guard l(m_mutex);
  return m_mode;
}

bool JobReportManagedPtr::HasReporter() const {
  std::lock_guard l(m_mutex);
  return m_reporter != nullptr;
}

CJobNotificationHandler::CJobNotificationHandler()
    : m_parts{{"src_metadata", kPartNotAsked},
              {"dst_metadata", kPartNotAsked},
              {"transcoding_status", kPartNotAsked},
              {"start_status", kPartAsked}} {}

void CJobNotificationHandler::Request(const std::string& part) {
  // An unknown name is ignored; find is used because operator[] would add it as a new part.
  auto it = m_parts.find(part);
  if (it != m_parts.end() && it->second == kPartNotAsked) it->second = kPartAsked;
}

bool CJobNotificationHandler::TakePart(const std::string& part) {
  auto it = m_parts.find(part);
  if (it == m_parts.end() || it->second != kPartAsked) return false;
  it->second = kPartDelivered;
  return true;
}

int32_t CJobNotificationHandler::GetPartState(const std::string& part) const {
  auto it = m_parts.find(part);
  return it == m_parts.end() ? kPartNotAsked : it->second;
}

}  // namespace reporting
