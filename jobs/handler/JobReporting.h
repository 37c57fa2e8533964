#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct QUORVANE_JOB;
class COvxGbJobHandler;

// What the job handler and the processors need of the notification engine.
// The reporting library implements these; the program hands its makers to
// the job handler's options. Without them processors send no reports and
// mode 2 has no reporter.
namespace reporting {

// A report built for the notification engine.
class JobReportRecord {
 public:
  virtual ~JobReportRecord() = default;
};

class JobReportInterface {
 public:
  virtual ~JobReportInterface() = default;
  virtual void Report(std::shared_ptr<JobReportRecord> report) = 0;
};

// The handler's one job reporter, replaced when the reporting mode changes
// (2: over SOAP; anything else: none, reports dropped).
class JobReportManagedPtr : public JobReportInterface {
 public:
  using Maker = std::function<std::unique_ptr<JobReportInterface>()>;
  // SOAP_MAKER makes the mode-2 reporter (the SOAP reporter); empty: none.
  explicit JobReportManagedPtr(Maker soapMaker = {}) : m_soapMaker(std::move(soapMaker)) {}
  ~JobReportManagedPtr() override { Reset(0); }
  JobReportManagedPtr(const JobReportManagedPtr&) = delete;
  JobReportManagedPtr& operator=(const JobReportManagedPtr&) = delete;

  void Reset(int32_t mode);
  void Report(std::shared_ptr<JobReportRecord> report) override;
  int32_t GetMode() const;
  bool HasReporter() const;

 private:
  const Maker m_soapMaker;
  mutable std::mutex m_mutex;
  std::unique_ptr<JobReportInterface> m_reporter;
  int32_t m_mode = 0;
};

// A job's report builder. Besides the values every report carries, four
// parts ("start_status", "src_metadata", "dst_metadata",
// "transcoding_status") go only into the first report after they are asked
// for, once per handler.
class CJobNotificationHandler {
 public:
  enum Kind { kStart = 2, kProgress = 3, kEnd = 4 };
  // Request state of a part; it only moves forward.
  enum PartState : int32_t { kPartNotAsked = 0, kPartAsked = 1, kPartDelivered = 2 };

  CJobNotificationHandler();
  virtual ~CJobNotificationHandler() = default;
  // Builds the report of the kind and hands it to the handler's reporter;
  // nothing for a child job.
  virtual void SendReport(QUORVANE_JOB& job, int kind, COvxGbJobHandler& handler) = 0;

  // Asks for a part in the next report; a part already asked for or
  // delivered is left alone.
  void RequestSourceMetadata() { Request("src_metadata"); }
  void RequestDestinationMetadata() { Request("dst_metadata"); }
  void RequestTranscodingStatus() { Request("transcoding_status"); }
  // kPartNotAsked for a name that is not a part.
  int32_t GetPartState(const std::string& part) const;

  // One per processor, over the handler's reporter.
  using Maker = std::function<std::unique_ptr<CJobNotificationHandler>(COvxGbJobHandler&)>;

 protected:
  // True when the part was asked for; it is then delivered.
  bool TakePart(const std::string& part);

 private:
  void Request(const std::string& part);
  std::map<std::string, int32_t> m_parts;
};

}  // namespace reporting
