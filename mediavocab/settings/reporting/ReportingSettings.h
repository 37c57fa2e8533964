#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "reporting_settings_export.h"

// Whether and how job notifications are reported. One process-wide copy
// lives in a store backed by the current user's registry key
// "Software\Vrk Systems\Quorvane\Reporting"; every user copies it out
// (LoadCurrent) and changes reach the store only through
// WriteReportingSettings, so readers never hold a reference into it.
namespace reporting {

struct ReportingSettings {
  REPORTING_SETTINGS_API ReportingSettings();

  int ReportMode;                // 0 none, 2 SOAP
  int SOAPBonjourEnabed;         // not 0: find the center over DNS-SD
  int SOAPBonjourFrequency;      // seconds
  std::string SOAPManualServer;  // notification-center URL in manual setup
  int SOAPManualFrequency;       // seconds
  std::string XMLPath;
  int XMLFrequency;
  int CacheTimeLimit;            // minutes
  std::string Group;
  std::string Nickname;

  // Copies the store when it is valid; false (this record untouched) when not.
  REPORTING_SETTINGS_API bool LoadCurrent();
  REPORTING_SETTINGS_API void SaveAsCurrent() const;

  // Empty in automatic setup, else SOAPManualServer.
  REPORTING_SETTINGS_API std::string GetNotificationCenterUrl() const;
  // The host part of SOAPManualServer ("[server]" for the default URL);
  // empty when the URL has no "/" or nothing ends the host.
  REPORTING_SETTINGS_API std::string GetManualServerHost() const;
  // The lines logged after "Reporting settings: \n"; `host` is the center
  // found in automatic setup.
  REPORTING_SETTINGS_API std::string Describe(const std::string& host) const;
};

REPORTING_SETTINGS_API bool operator==(const ReportingSettings& a, const ReportingSettings& b);

// The process-wide store: the record, its lock and whether it holds a
// complete registry read or a write.
struct ReportingSettingsStore {
  std::mutex lock;
  ReportingSettings settings;
  bool valid = false;
};

// The store, read from the registry on first use.
REPORTING_SETTINGS_API ReportingSettingsStore& GetReportingSettings();
// Re-reads the store from the registry: defaults and not valid first, then
// every value found; valid only when all ten were read.
REPORTING_SETTINGS_API void ReadReportingSettings();
// Makes `record` the store's content (valid) and writes all ten values,
// creating the key when missing. Write errors are not reported.
REPORTING_SETTINGS_API void WriteReportingSettings(const ReportingSettings& record);

}  // namespace reporting
