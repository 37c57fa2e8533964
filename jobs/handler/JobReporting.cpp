#include "jobs/handler/JobReporting.h"

namespace reporting {
namespace {

std::mutex& MakersMutex() {
  static std::mutex m;
  return m;
}

JobReportManagedPtr::Maker& SoapMaker() {
  static JobReportManagedPtr::Maker maker;
  return maker;
}

CJobNotificationHandler::Maker& NotificationMaker() {
  static CJobNotificationHandler::Maker maker;
  return maker;
}

}  // namespace

void JobReportManagedPtr::SetSoapReporterMaker(Maker maker) {
  std::lock_guard l(MakersMutex());
  SoapMaker() = std::move(maker);
}

void JobReportManagedPtr::Reset(int32_t mode) {
  std::lock_guard l(m_mutex);
  if (mode == m_mode) return;
  m_reporter.reset();
  if (mode == 2) {
    std::lock_guard m(MakersMutex());
    if (SoapMaker()) m_reporter = SoapMaker()();
  }
  m_mode = mode;
}

void JobReportManagedPtr::Report(std::shared_ptr<JobReportRecord> report) {
  std::lock_guard l(m_mutex);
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

void CJobNotificationHandler::SetMaker(Maker maker) {
  std::lock_guard l(MakersMutex());
  NotificationMaker() = std::move(maker);
}

std::unique_ptr<CJobNotificationHandler> CJobNotificationHandler::Make(COvxGbJobHandler& handler) {
  Maker maker;
  {
    std::lock_guard l(MakersMutex());
    maker = NotificationMaker();
  }
  return maker ? maker(handler) : nullptr;
}

}  // namespace reporting
