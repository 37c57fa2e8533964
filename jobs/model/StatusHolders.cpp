/*
 * Keeps a job's status and those of its destinations consistent while either side changes. A
 * change made on a destination goes up to the job, which decides whether to fail, to go on or to
 * stop the other destinations; a change made on the job goes down to the destinations in its list.
 * In these calls the source is the holder whose status is passed on and the origin the one where
 * the change began. A destination locks through its job, and calls nest under that lock, so it has
 * to be recursive.
 */
#include "jobs/model/StatusHolders.h"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

// Takes the holder's lock when it has one.
class HolderLock {
 public:
  // A destination not tied to a job has no mutex and runs unlocked. The pointer is kept so that
  // the destructor releases the same mutex that was taken.
  explicit HolderLock(const XStatusHolder& h) : m_mutex(h.GetLock()) {
    if (m_mutex != nullptr) m_mutex->lock();
  }
  ~HolderLock() {
    if (m_mutex != nullptr) m_mutex->unlock();
  }
  HolderLock(const HolderLock&) = delete;
  HolderLock& operator=(const HolderLock&) = delete;

 private:
  std::recursive_mutex* m_mutex;
};

// These two codes are results of the propagation: the SetCode methods drop them, and the
// OnStatusChanged methods write them straight to m_status.
bool Ignored(XStatusCode code) { return code == XStatus_DestFailedJobGoesOn || code == XStatus_DestStoppedByOther; }

}  // namespace

XStatusCode XStatusHolder::GetCode() const {
  HolderLock l(*this);
  return m_status.GetCode();
}

void XStatusHolder::AppendMessage(const std::string& text) {
  HolderLock l(*this);
  m_status.AppendMessage(text);
  NotifyStatusChanged(this, this, kMessageAppended);
}

std::string XStatusHolder::GetMessage() const {
  HolderLock l(*this);
  return m_status.GetMessage();
}

bool XStatusHolder::IsOk() const {
  HolderLock l(*this);
  return m_status.IsOk();
}

bool XStatusHolder::IsError() const { return !IsOk(); }

std::string XStatusHolder::GetBrief() const {
  HolderLock l(*this);
  return m_status.GetBrief();
}

void XStatusHolder::SetCodeFromServerError(int32_t serverError) {
  HolderLock l(*this);
  m_status.SetCodeFromServerError(serverError);
  NotifyStatusChanged(this, this, kCodeChanged);
}

void XStatusHolder::SetCodeAndMessage(NLEStatus status) {
  HolderLock l(*this);
  m_status.SetCodeAndMessage(std::move(status));
  NotifyStatusChanged(this, this, kCodeChanged);
}

void XStatusHolder::AppendLastWin32Error() {
  const int error = errno;  // before the lock can change it
  if (error == 0) return;
  HolderLock l(*this);
  m_status.AppendMessage(XStatus::FormatSystemError(error));
  NotifyStatusChanged(this, this, kMessageAppended);
}

std::string XStatusHolder::GetLong() const {
  HolderLock l(*this);
  return m_status.GetLong();
}

std::string XStatusHolder::GetTips() const {
  HolderLock l(*this);
  return m_status.GetTips();
}

bool XStatusHolder::IsRetryable() const {
  HolderLock l(*this);
  return m_status.IsRetryable();
}

bool XStatusHolder::IsMediaRelated() const {
  HolderLock l(*this);
  return m_status.IsMediaRelated();
}

bool XStatusHolder::IsMediaUsable() const {
  HolderLock l(*this);
  return m_status.IsMediaUsable();
}

XStatus XStatusHolder::Snapshot() const {
  HolderLock l(*this);
  return m_status;
}

// Takes no lock itself; the OnStatusChanged callers hold it.
void XStatusHolder::Apply(const XStatusHolder& source, int mode) {
  switch (mode) {
    case kCodeChanged:
      m_status.SetCode(source.m_status.GetCode());
      break;
    case kMessageAppended:
      // Text goes only to a holder with the same code, so that the explanation of one failure is
      // not added to another.
      if (m_status.GetCode() == source.m_status.GetCode()) m_status.AppendMessage(source.m_status.GetMessage());
      break;
    case kStatusReplaced:
      m_status = source.m_status;
      break;
    default:
      break;
  }
}

// --- job ---

void CJobStatus::SetCode(XStatusCode code) {
  if (Ignored(code)) return;
  std::lock_guard l(m_lock);
  const XStatusCode now = m_status.GetCode();
  // The first real error stays. XStatus_DestFailedJobGoesOn still counts as OK here, so a later
  // error can replace it.
  if (now == XStatus_OK || now == XStatus_DestFailedJobGoesOn) m_status.SetCode(code);
  // Tests the stored code, not the argument: on a job already in error the new code is dropped and
  // the earlier one is announced again.
  if (!IsOk()) NotifyStatusChanged(this, this, kCodeChanged);
}

bool CJobStatus::IsOk() const {
  std::lock_guard l(m_lock);
  const XStatusCode c = m_status.GetCode();
  return c == XStatus_OK || c == XStatus_DestFailedJobGoesOn;
}

void CJobStatus::NotifyStatusChanged(XStatusHolder* source, XStatusHolder* origin, int mode) {
  std::lock_guard l(m_lock);
  for (CDestinationStatus* d : m_destinationStatuses) {
    if (d != origin) d->OnStatusChanged(source, origin, mode, true);
  }
}

void CJobStatus::OnStatusChanged(XStatusHolder* source, XStatusHolder* /*origin*/, int mode, bool compulsory) {
  std::lock_guard l(m_lock);
  // The reporting destination has stored its status before calling, so it is counted. With two
  // optional destinations, the first failure gives 1 of 2 and the job goes on; the second gives 2
  // of 2 and the job takes that destination's code.
  const size_t failed = static_cast<size_t>(std::count_if(m_destinationStatuses.begin(), m_destinationStatuses.end(),
                                                          [](const CDestinationStatus* d) { return d->IsError(); }));
  if (IsOk() && failed == m_destinationStatuses.size()) {
    Apply(*source, mode);
    return;
  }
  if (compulsory) {
    Apply(*source, mode);
    // Passing the destination as origin keeps it from being notified of its own failure and lets
    // the others see that another one caused the stop.
    NotifyStatusChanged(this, source, mode);
    return;
  }
  if (IsOk() && source->IsError() && (mode == kCodeChanged || mode == kStatusReplaced)) {
    m_status.SetCode(XStatus_DestFailedJobGoesOn);
  }
}

void CJobStatus::SetStatus(const XStatus& status) {
  std::lock_guard l(m_lock);
  m_status = status;
  NotifyStatusChanged(this, this, kStatusReplaced);
}

void CJobStatus::AddDestinationStatus(CDestinationStatus* status) {
  // The list holds plain pointers that notifications dereference, so a status must be removed
  // before it is destroyed.
  std::lock_guard l(m_lock);
  m_destinationStatuses.push_back(status);
}

void CJobStatus::RemoveDestinationStatus(CDestinationStatus* status) {
  std::lock_guard l(m_lock);
  std::erase(m_destinationStatuses, status);
}

// --- destination ---

CDestinationStatus::CDestinationStatus(const CDestinationStatus& other) : XStatusHolder() { *this = other; }

// The copy points to the same job but is not added to its list: its changes reach the job, while
// the job's reach it only after AddDestinationStatus.
CDestinationStatus& CDestinationStatus::operator=(const CDestinationStatus& other) {
  if (&other == this) return *this;
  const XStatus value = other.Snapshot();
  m_status = value;
  m_jobStatus = other.m_jobStatus;
  m_compulsory = other.m_compulsory;
  return *this;
}

std::recursive_mutex* CDestinationStatus::GetLock() const {
  return m_jobStatus != nullptr ? m_jobStatus->GetLock() : nullptr;
}

void CDestinationStatus::SetCode(XStatusCode code) {
  if (Ignored(code)) return;
  HolderLock l(*this);
  if (m_status.GetCode() != XStatus_OK) return;  // the first error stays
  m_status.SetCode(code);
  if (m_status.IsError()) NotifyStatusChanged(this, this, kCodeChanged);
}

void CDestinationStatus::NotifyStatusChanged(XStatusHolder* source, XStatusHolder* origin, int mode) {
  if (m_jobStatus != nullptr) m_jobStatus->OnStatusChanged(source, origin, mode, m_compulsory);
}

void CDestinationStatus::OnStatusChanged(XStatusHolder* source, XStatusHolder* origin, int mode, bool /*flag*/) {
  HolderLock l(*this);
  const XStatusCode mine = m_status.GetCode();
  // A destination keeps its own error; OK and a stop caused by another may still be overwritten.
  if (mine != XStatus_OK && mine != XStatus_DestStoppedByOther) return;
  // Equal source and origin mean that the job itself changed, so its status is taken over.
  // Otherwise, when both are in error, another destination failed and this one is marked as
  // stopped.
  if (source == origin || !source->IsError() || !origin->IsError()) {
    Apply(*source, mode);
    return;
  }
  if (mode == kCodeChanged || mode == kStatusReplaced) m_status.SetCode(XStatus_DestStoppedByOther);
}

void CDestinationStatus::SetStatus(const XStatus& status) {
  HolderLock l(*this);
  // Unlike SetCode, this replaces an earlier error as well, so it can bring a failed destination
  // back to OK.
  m_status = status;
  NotifyStatusChanged(this, this, kStatusReplaced);
}
