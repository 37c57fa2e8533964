#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mediavocab/settings/RemoteConfiguration.h"
#include "mediavocab/settings/SettingsHooks.h"
#include "mediavocab/settings/SettingsSnapshot.h"
#include "qvn_settings_export.h"

namespace qvn::platform {
class RegistryKey;
}

namespace qvn {

// A remote configuration request this program refuses: 30005 (a required
// element missing, `Subject` names it) or 30009 (the request came from
// another configurator than the one bound, `Subject` is the bound host). The
// configuration service turns it into its SOAP fault.
class QVN_SETTINGS_API SettingsError : public std::runtime_error {
 public:
  SettingsError(int code, std::string subject, std::string extra);
  int Code() const { return m_code; }
  const std::string& Subject() const { return m_subject; }
  const std::string& Extra() const { return m_extra; }

 private:
  int m_code;
  std::string m_subject;
  std::string m_extra;
};

// The process-wide tuning values and identity of the main program. Every
// value is guarded by one recursive lock; accessors return copies. Outside
// drag-and-drop mode most values come from the first Configure request of a
// remote configurator instead of the registry.
class Settings {
 public:
  Settings() = delete;

  QVN_SETTINGS_API static void SetHooks(SettingsHooks hooks);

  // Start-up and storage.
  QVN_SETTINGS_API static void Initialize(bool dragAndDropMode);
  QVN_SETTINGS_API static void InitializeFromRegistryValues();
  // The caller holds the lock (ApplyRemoteConfiguration does).
  QVN_SETTINGS_API static void StoreSettingsToRegistry();
  // "TestMode" of the product key; off when the key or the value is missing.
  QVN_SETTINGS_API static void LoadTestMode();
  // Reads the SOAP host values ("SOAP Bind Address", "SOAP Allowed Clients"
  // as a multi-string or a text of addresses separated by commas or spaces,
  // "SOAP Max Request Bytes", "SOAP Max XML Depth", "SOAP Job Port", "SOAP
  // Config Port"); each missing value takes its default. Part of
  // InitializeFromRegistryValues.
  QVN_SETTINGS_API static void LoadSoapHostSettings();
  // The string value (at most 259 bytes); `def` (or "" when null) when the
  // value is missing or longer.
  QVN_SETTINGS_API static std::string ReadRegistryString(const std::string& name, const char* def,
                                                         const platform::RegistryKey& key);

  // Mode.
  QVN_SETTINGS_API static bool IsDragAndDropMode();
  QVN_SETTINGS_API static bool IsTestMode();
  QVN_SETTINGS_API static bool GetTestModeFlag();
  // Neither writes the registry.
  QVN_SETTINGS_API static void SetTestMode(bool on);
  QVN_SETTINGS_API static void ToggleTestMode();
  QVN_SETTINGS_API static const std::string& GetModeSuffix();
  QVN_SETTINGS_API static bool CanProcessSoapJobs();

  // Values.
  QVN_SETTINGS_API static int32_t GetMaxTransferRate();
  QVN_SETTINGS_API static int32_t GetFilenameEncodingMode();
  QVN_SETTINGS_API static int32_t GetIPRetryCount();
  QVN_SETTINGS_API static int32_t GetIPRetryTimeout();
  QVN_SETTINGS_API static bool GetQTRefCheckFileWrite();
  QVN_SETTINGS_API static bool GetFileWriterNoBuffering();
  QVN_SETTINGS_API static bool GetUseTbxReader();
  QVN_SETTINGS_API static int32_t GetGlobalSerialNumber();
  QVN_SETTINGS_API static int32_t GetQTRefGuardband();
  // Hands "QTRef Check FileWrite" and "QTRef Guardband" to the QuickTime
  // handler through the hooks (the job handler does this when it starts).
  // A guard band that is absent or not positive leaves the handler's own.
  QVN_SETTINGS_API static void ApplyQTRefSettings();
  QVN_SETTINGS_API static bool IsSafeTrainBackup();
  // How long the media-tool client waits for the tool ("TCExt TimeOut").
  QVN_SETTINGS_API static uint32_t GetTCExtTimeOutMs();
  // How long a server-clip reader waits for each answer of the gateway
  // ("Ovx Gateway TimeOut" beside "TCExt TimeOut": values under 1000 are
  // seconds, 0 waits for ever); 300 s when absent, longer than a request
  // that waits on a growing clip is held.
  QVN_SETTINGS_API static uint32_t GetOvxGatewayTimeOutMs();
  // How long an FTP client waits for each answer of its server, on the
  // control and the data connection ("FTP TimeOut", values under 1000 are
  // seconds); 0 when absent: the clients keep their own waits.
  QVN_SETTINGS_API static uint32_t GetFtpTimeOutMs();
  QVN_SETTINGS_API static int32_t GetJobPriority(bool restore);
  QVN_SETTINGS_API static SoapHostSettings GetSoapHostSettings();
  // The values the libraries read, all taken under one hold of the lock.
  QVN_SETTINGS_API static SettingsSnapshot Snapshot();
  // "Shutdown Security Code" of the machine hive: a random seven-digit
  // number made and stored on first use when the value is missing or 0.
  // A secret: never log it.
  QVN_SETTINGS_API static int64_t GetShutdownSecurityCode();

  // Identity.
  QVN_SETTINGS_API static std::string GetUUID();
  // Written once by InitializeFromRegistryValues; read without the lock.
  QVN_SETTINGS_API static const std::string& GetSessionUUID();
  QVN_SETTINGS_API static void SetMachineName(const std::string& name);
  QVN_SETTINGS_API static std::string GetMachineName();
  QVN_SETTINGS_API static void SetVersionString(const std::string& version);
  QVN_SETTINGS_API static std::string GetVersionString();
  QVN_SETTINGS_API static void SetApplicationFolder(const std::string& folder);
  QVN_SETTINGS_API static std::string GetMxfTemplatesPath();

  // Remote configuration. Both throw SettingsError and then change nothing.
  QVN_SETTINGS_API static bool ApplyRemoteConfiguration(
      const std::string& reportingSoapUri, bool fileWriterNoBuffering, bool fileReaderNoBuffering,
      bool qtRefCheckFileWrite, int32_t maxTransferRate, int32_t ipRetryCount, int32_t ipRetryTimeout,
      const std::string& reportingNickname, const std::string& reportingGroup, int32_t reportingFrequency,
      const std::string& configuratorHost, int32_t filenameEncodingMode, std::optional<int32_t> amtBufferSize,
      std::optional<int32_t> amtReadBufferSize);
  QVN_SETTINGS_API static void ReleaseRemoteConfiguration(const std::string& requestingHost);
  QVN_SETTINGS_API static std::string GetConfiguratorHost();
  QVN_SETTINGS_API static bool IsRemotelyConfigured();

  // Read and written without the lock: they change only during start-up.
  QVN_SETTINGS_API static std::vector<std::string> ExtensionsToCheck;
  QVN_SETTINGS_API static int32_t EDLBackupDefaultGuardbands;
  QVN_SETTINGS_API static bool PassiveFTP;
  // Replaced once during start-up, before other threads read it.
  QVN_SETTINGS_API static std::function<void(const std::string&, int)> StatusMessageCallback;
};

// The remote configuration as the configuration service sees it, over the
// process-wide settings above.
QVN_SETTINGS_API std::shared_ptr<IRemoteConfiguration> ProgramRemoteConfiguration();

}  // namespace qvn
