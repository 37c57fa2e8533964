#pragma once

#include <log4cxx/logger.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/Thread.h"
#include "platform/dnssd/Bonjour.h"

namespace jobsv2 {

// Keys of the program's DNS-SD record.
inline constexpr const char* kTxtConfigSoapEndpoint = "config_soap_endpoint";
inline constexpr const char* kTxtJobsSoapEndpoint = "jobs_soap_endpoint";
inline constexpr const char* kTxtProcessorHostname = "processor_hostname";
inline constexpr const char* kTxtProcessorName = "processor_name";
inline constexpr const char* kTxtProcessorSerialNumber = "processor_serialnumber";
inline constexpr const char* kTxtProcessorSessionUuid = "processor_session_uuid";
inline constexpr const char* kTxtProcessorUuid = "processor_uuid";
inline constexpr const char* kTxtProcessorVersion = "processor_version";
inline constexpr const char* kTxtQuadrelHostname = "quadrel_hostname";

inline constexpr const char* kBonjourServiceType = "_vrk-qvnjobs._tcp.";
inline constexpr const char* kBonjourInstanceName = "Quorvane";
inline constexpr const char* kProcessorVersion = "3.2.7.119";

struct BonjourRegistrationOptions {
  std::chrono::milliseconds retryInterval{5000};  // between refused registrations
  std::chrono::milliseconds answerTimeout{5000};  // for one DNS-SD answer
};

// The process-wide DNS-SD record of the program: its TXT values and port.
// The service is registered (on a thread of its own, retrying until DNS-SD
// accepts) once every required value and the port are known; afterwards each
// value change goes into the live record, and a port of 0 withdraws it.
class BonjourRegistration {
 public:
  static BonjourRegistration& Instance();

  // A record with the program's keys, "processor_version" and
  // "processor_name" already set.
  explicit BonjourRegistration(BonjourRegistrationOptions options = {});
  virtual ~BonjourRegistration();
  BonjourRegistration(const BonjourRegistration&) = delete;
  BonjourRegistration& operator=(const BonjourRegistration&) = delete;

  // Sets one TXT value; keys that are not declared are ignored.
  void ResetDetail(const std::string& key, const std::string& value);
  void SetServicePort(int port);
  // Takes effect only while the service is not registered.
  void SetServiceName(const std::string& name);
  // Told after each registration attempt whether it succeeded.
  void SetStatusCallback(std::function<void(bool)> callback);
  // Every required value is not empty and the port is above 0.
  bool Initialized();
  void Unregister(bool log);

  bool IsRegistered() const;
  std::string ServiceName() const;
  std::map<std::string, std::string> Values() const;

 private:
  void Declare(const std::string& key, bool required);
  bool MissingRequired(std::string* key) const;  // caller holds m_lock
  void StartRegistration();
  void RegistrationThread();

  Bonjour m_service;
  // Serialises calls into the wrapper (never taken with m_lock held).
  mutable std::mutex m_serviceLock;
  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::map<std::string, std::string> m_values;
  bool m_registered = false;
  int m_port = 0;
  bool m_registering = false;
  bool m_stopping = false;
  unsigned m_failedAttempts = 0;  // since the last registration, for the log
  qvn::platform::Thread m_thread;
  std::function<void(bool)> m_statusCallback;
  std::map<std::string, bool> m_declared;
  BonjourRegistrationOptions m_options;
  log4cxx::LoggerPtr m_logger;
};

}  // namespace jobsv2
