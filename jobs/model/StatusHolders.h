#pragma once

#include <mutex>
#include <vector>

#include "jobs/model/XStatus.h"

// A status shared between threads: every operation takes the holder's lock
// and the changes spread between a job and its destinations (see CJobStatus
// and CDestinationStatus).
class XStatusHolder : public XStatusInterface {
 public:
  // Kinds of change passed between holders.
  enum Mode { kCodeChanged = 0, kMessageAppended = 1, kStatusReplaced = 2 };

  ~XStatusHolder() override = default;
  void SetCode(XStatusCode code) override = 0;
  XStatusCode GetCode() const override;
  void AppendMessage(const std::string& text) override;
  std::string GetMessage() const override;
  bool IsOk() const override;
  bool IsError() const override;
  std::string GetBrief() const override;
  void SetCodeFromServerError(int32_t serverError) override;
  void SetCodeAndMessage(NLEStatus status) override;
  void AppendLastWin32Error() override;
  std::string GetLong() const override;
  std::string GetTips() const override;
  bool IsRetryable() const override;
  bool IsMediaRelated() const override;
  bool IsMediaUsable() const override;

  virtual void NotifyStatusChanged(XStatusHolder* source, XStatusHolder* origin, int mode) = 0;
  virtual void OnStatusChanged(XStatusHolder* source, XStatusHolder* origin, int mode, bool flag) = 0;
  virtual void SetStatus(const XStatus& status) = 0;
  // The lock of this holder, or null.
  virtual std::recursive_mutex* GetLock() const = 0;

  // A copy of the held status.
  XStatus Snapshot() const;

 protected:
  // Applies the change of `source` to the held status by `mode`.
  void Apply(const XStatusHolder& source, int mode);
  XStatus m_status;
};

class CDestinationStatus;

class CJobStatus : public XStatusHolder {
 public:
  CJobStatus() = default;
  CJobStatus(const CJobStatus&) = delete;
  CJobStatus& operator=(const CJobStatus&) = delete;

  void SetCode(XStatusCode code) override;
  bool IsOk() const override;
  bool IsError() const override { return !IsOk(); }
  void NotifyStatusChanged(XStatusHolder* source, XStatusHolder* origin, int mode) override;
  void OnStatusChanged(XStatusHolder* source, XStatusHolder* origin, int mode, bool flag) override;
  void SetStatus(const XStatus& status) override;
  std::recursive_mutex* GetLock() const override { return &m_lock; }

  void AddDestinationStatus(CDestinationStatus* status);
  void RemoveDestinationStatus(CDestinationStatus* status);

 private:
  std::vector<CDestinationStatus*> m_destinationStatuses;
  mutable std::recursive_mutex m_lock;
};

class CDestinationStatus : public XStatusHolder {
 public:
  CDestinationStatus() = default;
  // The held value, the job and the compulsory flag are copied.
  CDestinationStatus(const CDestinationStatus& other);
  CDestinationStatus& operator=(const CDestinationStatus& other);

  void SetCode(XStatusCode code) override;
  void NotifyStatusChanged(XStatusHolder* source, XStatusHolder* origin, int mode) override;
  void OnStatusChanged(XStatusHolder* source, XStatusHolder* origin, int mode, bool flag) override;
  void SetStatus(const XStatus& status) override;
  std::recursive_mutex* GetLock() const override;

  void Attach(CJobStatus* job, bool compulsory) {
    m_jobStatus = job;
    m_compulsory = compulsory;
  }
  CJobStatus* GetJobStatus() const { return m_jobStatus; }
  bool IsCompulsory() const { return m_compulsory; }

 private:
  CJobStatus* m_jobStatus = nullptr;
  bool m_compulsory = false;
};
