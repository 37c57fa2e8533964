#pragma once

namespace jobsv2 {

// How the application drives one SOAP service.
class IWebService {
 public:
  virtual void StartService() = 0;
  virtual void StopService() = 0;
  virtual bool IsRunning() = 0;
  virtual ~IWebService() = default;
};

}  // namespace jobsv2
