/*
 * Holds the program's tuning values in one process-wide State behind a recursive lock, fills it
 * from the registry at start-up and lets a bound remote configurator replace part of it. Hooks
 * have to be set first; then Initialize records the mode and reads the values. After that the
 * getters copy single members under the lock, and Snapshot takes a set of them together. A
 * configuration request passes through the adapter at the end to ApplyRemoteConfiguration, which
 * checks the host, updates State and writes the registry. Releasing unbinds the host but leaves
 * the applied values in force.
 */
#include "qvn_lib/settings/Settings.h"
#include "qvn_lib/settings/LogFolders.h"

#include <log4cxx/logger.h>

#include <mutex>
#include <random>
#include <sstream>

#include "mediavocab/codes/XStatusCodes.h"
#include "platform/registry/registry.h"
#include "mediavocab/settings/RegistryRead.h"
#include "mediavocab/clipinfo/Uuid.h"
#include "mediavocab/settings/reporting/ReportingSettings.h"
#include "toolbox/log/Loggers.h"

namespace qvn {
namespace {

using platform::RegHive;
using platform::Registry;
using platform::RegistryKey;
using settings_detail::ReadNumber;
using settings_detail::ReadText;

constexpr const char* kProductKey = "Software\\Vrk Systems\\Quorvane";
constexpr const char* kMachineProductKey = "SOFTWARE\\Vrk Systems\\Quorvane";
constexpr const char* kCommonKey = "SOFTWARE\\Vrk Systems\\Common";
constexpr const char* kFrameworkKey = "SOFTWARE\\Vrk Systems\\VrkEdit FrameWork";
constexpr const char* kAvidKey = "SOFTWARE\\Avid Technology\\GenericHelper\\MXF";
// String values are read through a 260-byte buffer with its terminating zero.
constexpr size_t kStringBuffer = 260;

using VrkTbx::Log::CoreLog;

std::string BaseMessage(int code, const std::string& subject) {
  switch (code) {
    case 30005:
      return "[" + subject + "] is missing from the request";
    case 30007:
      return "Quorvane cannot process SOAP jobs before receiving remote configuration";
    case 30009:
      return "Received configuration request from wrong configurator; Expected [" + subject + "]";
    default:
      return "Configuration request refused (" + std::to_string(code) + ") [" + subject + "]";
  }
}

// Appends `extra` only when there is one, then the full stop. Code 30009 with subject "hostA" and
// no extra gives "Received configuration request from wrong configurator; Expected [hostA]."; with
// extra "x" it ends in "[hostA]; x."
std::string ErrorMessage(int code, const std::string& subject, const std::string& extra) {
  std::string text = BaseMessage(code, subject);
  if (!extra.empty()) text += "; " + extra;
  return text + ".";
}

// Every value guarded by the settings lock, with its initial value.
struct State {
  bool dragAndDrop = false;
  bool testMode = false;
  int32_t maxTransferRate = 0;
  int32_t filenameEncodingMode = 0;
  int32_t ipRetryCount = 12;
  int32_t ipRetryTimeout = 5000;
  bool qtRefCheckFileWrite = false;
  bool fileWriterNoBuffering = false;
  bool useTbxReader = false;
  int32_t qtRefGuardband = 0;
  // -1 means that no priority is stored; loading falls back to the same number.
  int32_t backupPriority = -1;
  int32_t restorePriority = -1;
  bool safeTrainBackup = true;
  uint32_t tcExtTimeOutMs = 15000;
  uint32_t ovxGatewayTimeOutMs = 300000;
  uint32_t ftpTimeOutMs = 0;
  int32_t globalSerialNumber = 12001;
  std::string uuid;
  // -1 means that no configurator has sent a size. StoreSettingsToRegistry replaces it with a
  // default once it gets as far as writing the sizes.
  int32_t amtBufferSize = -1;
  int32_t amtReadBufferSize = -1;
  std::string configuratorHost;
  bool remotelyConfigured = false;
  std::string machineName;
  std::string versionString;
  std::string applicationFolder;
  SoapHostSettings soap;
  SettingsHooks hooks;
};

// Recursive because methods holding the lock call others that take it again: Initialize runs
// InitializeFromRegistryValues, which runs LoadSoapHostSettings, and Snapshot calls
// GetMxfTemplatesPath. A plain mutex would deadlock there. It is never deleted, so it can still be
// used while static objects are being destroyed.
std::recursive_mutex& Lock() {
  static auto* lock = new std::recursive_mutex();
  return *lock;
}

State& S() {
  static auto* state = new State();
  return *state;
}

// Kept apart from State because GetSessionUUID hands out a reference without locking.
// InitializeFromRegistryValues, which assigns it, therefore has to finish before other threads ask
// for it.
std::string& SessionUuid() {
  static auto* text = new std::string();
  return *text;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// The member comes in by reference, so it is read only after the lock is taken, and the returned
// copy is complete before the guard lets go. Passing the member by value would read it unlocked.
template <class T>
T Copy(const T& member) {
  Guard guard(Lock());
  return member;
}

// Negative numbers keep their bit pattern: -1 is stored as 4294967295 and becomes -1 again when
// cast back to int32_t.
void WriteDword(const RegistryKey& key, const char* name, int32_t value) {
  key.SetDword(name, static_cast<uint32_t>(value));
}

}  // namespace

// The base class is initialised before the members, so the message is built while `subject` and
// `extra` still hold their texts; the moves come after it.
SettingsError::SettingsError(int code, std::string subject, std::string extra)
    : std::runtime_error(ErrorMessage(code, subject, extra)),
      m_code(code),
      m_subject(std::move(subject)),
      m_extra(std::move(extra)) {}

std::vector<std::string> Settings::ExtensionsToCheck;
int32_t Settings::EDLBackupDefaultGuardbands = 50;
bool Settings::PassiveFTP = true;
// Starts as a function that does nothing, so callers can invoke it before start-up has put in the
// real one.
std::function<void(const std::string&, int)> Settings::StatusMessageCallback = [](const std::string&, int) {};

// Has to run before Initialize: the file cache hooks are called while the registry values are
// read, and hooks set later miss those calls.
void Settings::SetHooks(SettingsHooks hooks) {
  Guard guard(Lock());
  S().hooks = std::move(hooks);
}

void Settings::Initialize(bool dragAndDropMode) {
  Guard guard(Lock());
  // Set before the loading below, because InitializeFromRegistryValues chooses by this flag which
  // values it reads.
  S().dragAndDrop = dragAndDropMode;
  LoadTestMode();
  InitializeFromRegistryValues();
  if (!dragAndDropMode) {
    // Monitoring mode: no reporting until a remote configurator asks for it.
    reporting::GetReportingSettings();
    reporting::ReportingSettings copy;
    copy.LoadCurrent();
    // The current values are loaded before this and written back after it, with the mode as the
    // one field changed in between.
    copy.ReportMode = 0;
    reporting::WriteReportingSettings(copy);
  }
}

// Takes no lock of its own; Initialize calls it while holding the lock. A missing value is created
// as 0, but a missing key is not created.
void Settings::LoadTestMode() {
  // Without the value the mode is off, whatever an earlier start left.
  S().testMode = false;
  Registry reg;
  auto key = reg.OpenKey(RegHive::CurrentUser, kProductKey);
  if (!key) return;
  if (auto v = ReadNumber(*key, "TestMode")) {
    S().testMode = *v != 0;
  } else {
    key->SetDword("TestMode", 0);
  }
}

std::string Settings::ReadRegistryString(const std::string& name, const char* def, const RegistryKey& key) {
  if (auto v = ReadText(key, name, kStringBuffer)) return *v;
  // A null `def` needs its own branch, since building a std::string from a null pointer is
  // undefined.
  return def ? std::string(def) : std::string();
}

void Settings::LoadSoapHostSettings() {
  Guard guard(Lock());
  // Filled as a local object that starts with the defaults and replaces the stored one as a whole
  // at the end. When the key can't be opened, the result is therefore all defaults, not the values
  // of an earlier load.
  SoapHostSettings soap;
  Registry reg;
  if (auto key = reg.OpenKey(RegHive::CurrentUser, kProductKey)) {
    soap.bindAddress = key->ReadString("SOAP Bind Address", soap.bindAddress);
    if (auto list = key->GetMultiString("SOAP Allowed Clients")) {
      soap.allowedClients = *list;
    } else if (auto text = key->GetString("SOAP Allowed Clients")) {
      // The text replaces the default list instead of adding to it. Blanks split first, then
      // commas, and empty pieces are dropped: "a,b  c" and "a,,b c" both give a, b and c. A text
      // without any entry leaves the list empty.
      soap.allowedClients.clear();
      std::string item;
      std::istringstream in(*text);
      while (in >> item) {
        std::stringstream parts(item);
        std::string part;
        while (std::getline(parts, part, ',')) {
          if (!part.empty()) soap.allowedClients.push_back(part);
        }
      }
    }
    soap.maxRequestBytes = key->ReadQword("SOAP Max Request Bytes", soap.maxRequestBytes);
    soap.maxXmlDepth = key->ReadDword("SOAP Max XML Depth", soap.maxXmlDepth);
    // A head deadline of 0 would refuse every request: the default then.
    if (const uint32_t ms = key->ReadDword("SOAP Head Deadline", 0)) soap.headDeadlineMs = ms;
    soap.bodyFloorRate = key->ReadDword("SOAP Body Floor Rate", soap.bodyFloorRate);
    soap.maxHeldBytes = key->ReadQword("SOAP Max Held Bytes", soap.maxHeldBytes);
    // A number that can't be a port counts like a missing one: 70000 gives 0, 65535 is kept. The
    // test comes before the cast, so large values can't turn negative.
    auto port = [&key](const char* name) {
      const uint32_t v = key->ReadDword(name, 0);
      return v <= 65535 ? static_cast<int32_t>(v) : 0;
    };
    soap.jobPort = port("SOAP Job Port");
    soap.configPort = port("SOAP Config Port");
  }
  S().soap = std::move(soap);
}

SoapHostSettings Settings::GetSoapHostSettings() { return Copy(S().soap); }

// The lock is held from the read to the write, so two threads that ask first can't each make a
// code of their own. A stored 0 is replaced like a missing value, which keeps 0 free as the result
// for a key that can't be opened.
int64_t Settings::GetShutdownSecurityCode() {
  Guard guard(Lock());
  constexpr const char* kName = "Shutdown Security Code";
  Registry reg;
  auto key = reg.CreateKey(RegHive::LocalMachine, kMachineProductKey);
  if (!key) return 0;  // matches nothing
  if (auto stored = key->GetQword(kName); stored && *stored != 0) return static_cast<int64_t>(*stored);
  std::random_device source;
  std::uniform_int_distribution<int64_t> digits(1000000, 9999999);
  const int64_t code = digits(source);
  key->SetQword(kName, static_cast<uint64_t>(code));
  return code;
}

// The first block runs in drag-and-drop mode only; otherwise its values keep their State defaults
// until a configurator sends them. The rest is read in both modes. If the product key can't be
// opened, the method stops early: the SOAP settings have their defaults, the other members stay as
// they were, and no UUID is made.
void Settings::InitializeFromRegistryValues() {
  Guard guard(Lock());
  State& s = S();
  Registry reg;
  LoadSoapHostSettings();
  if (s.dragAndDrop) {
    auto key = reg.OpenKey(RegHive::CurrentUser, kProductKey);
    if (!key) return;
    if (auto v = ReadNumber(*key, "Max Transfer Rate")) {
      s.maxTransferRate = *v;
    } else {
      WriteDword(*key, "Max Transfer Rate", s.maxTransferRate);
    }
    if (auto v = ReadNumber(*key, "FilenameEncodingMode")) {
      // The cast makes negative numbers large, so one comparison turns everything but 0 and 1 into
      // 0: -1 becomes 4294967295, which is over 1.
      s.filenameEncodingMode = static_cast<uint32_t>(*v) > 1u ? 0 : *v;
    } else {
      WriteDword(*key, "FilenameEncodingMode", 0);
    }
    auto timeout = ReadNumber(*key, "IP Retry Timeout");
    auto retry = ReadNumber(*key, "IP Retry");
    // The two values are taken as a pair. If either is missing, both members keep what they had,
    // at first 12 retries and 5000.
    if (timeout && retry) {
      s.ipRetryTimeout = *timeout;
      s.ipRetryCount = *retry;
    }
    if (auto v = ReadNumber(*key, "QTRef Check FileWrite")) s.qtRefCheckFileWrite = *v != 0;
    if (auto common = reg.OpenKey(RegHive::LocalMachine, kCommonKey)) {
      if (auto v = ReadNumber(*common, "FileWriter NoBuffering")) s.fileWriterNoBuffering = *v != 0;
    }
    if (auto framework = reg.OpenKey(RegHive::LocalMachine, kFrameworkKey)) {
      if (auto v = ReadNumber(*framework, "UseTbxReader")) s.useTbxReader = *v != 0;
    }
  }

  auto key = reg.OpenKey(RegHive::CurrentUser, kProductKey);
  if (!key) return;
  auto cacheSize = ReadNumber(*key, "FileCachingCacheSize");
  auto blockSize = ReadNumber(*key, "FileCachingBlockSize");
  // Both sizes are needed to create the cache, and this comes before the enabling below so that
  // the cache is set up first.
  if (cacheSize && blockSize) {
    if (s.hooks.CreateFileCache) {
      s.hooks.CreateFileCache(static_cast<uint32_t>(*cacheSize), static_cast<uint32_t>(*blockSize));
    }
    LOG4CXX_INFO(CoreLog(), "Create file cache : " << static_cast<uint32_t>(*cacheSize) << " "
                                                  << static_cast<uint32_t>(*blockSize));
  }
  if (auto enabled = ReadNumber(*key, "FileCachingEnabled")) {
    // Exactly 1 enables the cache; another number is only logged.
    if (*enabled == 1 && s.hooks.EnableFileCaching) s.hooks.EnableFileCaching();
    LOG4CXX_INFO(CoreLog(), "File cache status : " << *enabled);
  }
  std::string extensions = ReadRegistryString("Check Extensions", nullptr, *key);
  if (!extensions.empty()) {
    size_t begin = 0;
    while (true) {
      size_t end = extensions.find(';', begin);
      // For the last piece `end` is npos, which makes substr run to the end of the text. Empty
      // pieces are kept: "a;;b" adds "a", "" and "b".
      ExtensionsToCheck.push_back(extensions.substr(begin, end == std::string::npos ? end : end - begin));
      if (end == std::string::npos) break;
      begin = end + 1;
    }
  }
  if (auto v = ReadNumber(*key, "QTRef Guardband")) s.qtRefGuardband = *v;
  // Unlike the guard band above, which keeps its old value when none is stored, a missing priority
  // is set back to -1.
  s.backupPriority = ReadNumber(*key, "Backup Priority").value_or(-1);
  s.restorePriority = ReadNumber(*key, "Restore Priority").value_or(-1);
  // On unless the stored number is 0.
  s.safeTrainBackup = ReadNumber(*key, "Safe Train Backup").value_or(1) != 0;
  // The peers' waits: values under 1000 are seconds, larger ones milliseconds.
  const auto readWait = [&key](const char* name, uint32_t& ms) {
    if (auto v = ReadNumber(*key, name)) {
      const uint32_t t = static_cast<uint32_t>(*v);
      // 30 becomes 30000 and 999 becomes 999000, while 1000 stays 1000. 0 stays 0, and a missing
      // value leaves the default in place.
      ms = t < 1000 ? t * 1000 : t;
    }
  };
  readWait("TCExt TimeOut", s.tcExtTimeOutMs);
  readWait("Ovx Gateway TimeOut", s.ovxGatewayTimeOutMs);
  readWait("FTP TimeOut", s.ftpTimeOutMs);
  s.uuid = ReadRegistryString("QuorvaneUUID", "", *key);
  // The stored UUID lets the installation keep its identity over restarts. A missing, empty or
  // overlong value gets a new one, which is written back; the session UUID below is new on each
  // run and isn't stored.
  if (s.uuid.empty()) {
    s.uuid = MakeUuidString();
    key->SetString("QuorvaneUUID", s.uuid);
  }
  SessionUuid() = MakeUuidString();
  if (auto v = ReadNumber(*key, "EDL Backup Default Guardbands")) EDLBackupDefaultGuardbands = *v;
  if (auto v = ReadNumber(*key, "Passive FTP")) PassiveFTP = *v != 0;

  if (auto common = reg.OpenKey(RegHive::LocalMachine, kCommonKey)) {
    // A missing value gives 0; the initial 12001 stays only when the key can't be opened or the
    // method returned earlier.
    s.globalSerialNumber = ReadNumber(*common, "Global Serial Number").value_or(0);
  }
}

// Writes key by key and stops at the first one it can't get, so the order decides what is still
// stored. The program's own machine keys are created when missing, while the last key is only
// opened, so nothing is written where it doesn't exist. Retry values and the encoding mode aren't
// stored here.
void Settings::StoreSettingsToRegistry() {
  State& s = S();
  Registry reg;
  auto product = reg.OpenKey(RegHive::CurrentUser, kProductKey);
  if (!product) return;
  WriteDword(*product, "Max Transfer Rate", s.maxTransferRate);
  WriteDword(*product, "QTRef Check FileWrite", s.qtRefCheckFileWrite ? 1 : 0);
  if (s.hooks.SetQTRefCheckFileWrite) {
    s.hooks.SetQTRefCheckFileWrite(s.qtRefCheckFileWrite);
  } else {
    LOG4CXX_DEBUG(CoreLog(), "Settings: no QuickTime handler to take QTRef Check FileWrite=" << s.qtRefCheckFileWrite);
  }

  auto common = reg.CreateKey(RegHive::LocalMachine, kCommonKey);
  if (!common) return;
  WriteDword(*common, "FileWriter NoBuffering", s.fileWriterNoBuffering ? 1 : 0);
  // The configurator's file reader flag is kept in `useTbxReader`, so this one member feeds both
  // this value and "UseTbxReader" below.
  WriteDword(*common, "FileReader NoBuffering", s.useTbxReader ? 1 : 0);

  auto framework = reg.CreateKey(RegHive::LocalMachine, kFrameworkKey);
  if (!framework) return;
  WriteDword(*framework, "UseTbxReader", s.useTbxReader ? 1 : 0);

  auto avid = reg.OpenKey(RegHive::LocalMachine, kAvidKey);
  if (!avid) return;
  // The default goes into State too, not just into the registry. A later request that brings
  // 524288 then compares equal and doesn't count as a change.
  if (s.amtBufferSize <= 0) s.amtBufferSize = 524288;
  std::string text = std::to_string(s.amtBufferSize);
  if (auto rc = avid->SetString("BufferSize", text); !rc) {
    LOG4CXX_ERROR(CoreLog(), "Impossible to change AMT registry key BufferSize. Error "
                                << static_cast<int>(rc.status()) << " (" << rc.message() << ")");
  } else {
    LOG4CXX_INFO(CoreLog(), "AMT Registry key BufferSize changed to " << text);
  }
  if (s.amtReadBufferSize <= 0) s.amtReadBufferSize = 16777216;
  avid->SetString("ReadBufferSize", std::to_string(s.amtReadBufferSize));
}

bool Settings::IsDragAndDropMode() { return Copy(S().dragAndDrop); }

// The flag has no effect outside drag-and-drop mode; GetTestModeFlag gives it as it is.
bool Settings::IsTestMode() {
  Guard guard(Lock());
  return S().dragAndDrop && S().testMode;
}

bool Settings::GetTestModeFlag() { return Copy(S().testMode); }

void Settings::SetTestMode(bool on) {
  Guard guard(Lock());
  S().testMode = on;
}

void Settings::ToggleTestMode() {
  Guard guard(Lock());
  S().testMode = !S().testMode;
}

// Returning references is possible because the texts are static and constant, so they stay valid
// after the lock is released. Monitoring mode is tested first and hides the test flag.
const std::string& Settings::GetModeSuffix() {
  static const std::string test = " [TEST MODE (+jobsV2)] ";
  static const std::string dnd = " (+jobsV2)";
  static const std::string monitoring = " [MONITORING MODE] ";
  Guard guard(Lock());
  if (!S().dragAndDrop) return monitoring;
  return S().testMode ? test : dnd;
}

// In monitoring mode this turns true with the first accepted configuration and false again after a
// release.
bool Settings::CanProcessSoapJobs() {
  Guard guard(Lock());
  return S().dragAndDrop || S().remotelyConfigured;
}

int32_t Settings::GetMaxTransferRate() { return Copy(S().maxTransferRate); }
int32_t Settings::GetFilenameEncodingMode() { return Copy(S().filenameEncodingMode); }
int32_t Settings::GetIPRetryCount() { return Copy(S().ipRetryCount); }
int32_t Settings::GetIPRetryTimeout() { return Copy(S().ipRetryTimeout); }
bool Settings::GetQTRefCheckFileWrite() { return Copy(S().qtRefCheckFileWrite); }
bool Settings::GetFileWriterNoBuffering() { return Copy(S().fileWriterNoBuffering); }
bool Settings::GetUseTbxReader() { return Copy(S().useTbxReader); }
int32_t Settings::GetGlobalSerialNumber() { return Copy(S().globalSerialNumber); }
int32_t Settings::GetQTRefGuardband() { return Copy(S().qtRefGuardband); }

void Settings::ApplyQTRefSettings() {
  Guard guard(Lock());
  State& s = S();
  if (s.hooks.SetQTRefCheckFileWrite) {
    s.hooks.SetQTRefCheckFileWrite(s.qtRefCheckFileWrite);
  } else {
    LOG4CXX_DEBUG(CoreLog(), "Settings: no QuickTime handler to take QTRef Check FileWrite=" << s.qtRefCheckFileWrite);
  }
  // Also keeps a negative number from reaching the cast below, where -1 would become 4294967295.
  if (s.qtRefGuardband <= 0) return;
  if (s.hooks.SetQTRefGuardband) {
    s.hooks.SetQTRefGuardband(static_cast<uint32_t>(s.qtRefGuardband));
  } else {
    LOG4CXX_DEBUG(CoreLog(), "Settings: no QuickTime handler to take QTRef Guardband=" << s.qtRefGuardband);
  }
}
bool Settings::IsSafeTrainBackup() { return Copy(S().safeTrainBackup); }
uint32_t Settings::GetTCExtTimeOutMs() { return Copy(S().tcExtTimeOutMs); }
uint32_t Settings::GetOvxGatewayTimeOutMs() { return Copy(S().ovxGatewayTimeOutMs); }
uint32_t Settings::GetFtpTimeOutMs() { return Copy(S().ftpTimeOutMs); }

int32_t Settings::GetJobPriority(bool restore) {
  Guard guard(Lock());
  return restore ? S().restorePriority : S().backupPriority;
}

SettingsSnapshot Settings::Snapshot() {
  SettingsSnapshot snapshot;
  // Done before the lock is taken, because it reads the registry and may create a folder, and
  // other threads would have to wait for that.
  snapshot.logsFolder = GetLogsFolder("Quorvane");
  Guard guard(Lock());
  const State& s = S();
  snapshot.filenameEncodingMode = s.filenameEncodingMode;
  snapshot.extensionsToCheck = ExtensionsToCheck;
  snapshot.ipRetryCount = s.ipRetryCount;
  snapshot.ipRetryTimeoutMs = s.ipRetryTimeout;
  snapshot.backupPriority = s.backupPriority;
  snapshot.restorePriority = s.restorePriority;
  snapshot.maxTransferRate = s.maxTransferRate;
  snapshot.qtRefCheckFileWrite = s.qtRefCheckFileWrite;
  snapshot.safeTrainBackup = s.safeTrainBackup;
  snapshot.tcExtTimeOutMs = s.tcExtTimeOutMs;
  snapshot.ftpTimeOutMs = s.ftpTimeOutMs;
  snapshot.versionString = s.versionString;
  snapshot.machineName = s.machineName;
  snapshot.mxfTemplatesPath = GetMxfTemplatesPath();
  return snapshot;
}

std::string Settings::GetUUID() { return Copy(S().uuid); }
const std::string& Settings::GetSessionUUID() { return SessionUuid(); }

void Settings::SetMachineName(const std::string& name) {
  Guard guard(Lock());
  S().machineName = name;
}
std::string Settings::GetMachineName() { return Copy(S().machineName); }

void Settings::SetVersionString(const std::string& version) {
  Guard guard(Lock());
  S().versionString = version;
}
std::string Settings::GetVersionString() { return Copy(S().versionString); }

void Settings::SetApplicationFolder(const std::string& folder) {
  Guard guard(Lock());
  S().applicationFolder = folder;
}

// The folder is expected without a final separator: "D:\App" gives "D:\App\MXF Templates\". Before
// SetApplicationFolder has run, the result is just "\MXF Templates\".
std::string Settings::GetMxfTemplatesPath() {
  Guard guard(Lock());
  return S().applicationFolder + "\\MXF Templates\\";
}

// Both checks come before the first assignment, so a refused request leaves everything as it was.
// The first accepted host becomes the bound one, and from then on only an identical text is let
// through, case included. Returns whether any reporting value or setting differed from before.
bool Settings::ApplyRemoteConfiguration(const std::string& reportingSoapUri, bool fileWriterNoBuffering,
                                        bool fileReaderNoBuffering, bool qtRefCheckFileWrite,
                                        int32_t maxTransferRate, int32_t ipRetryCount, int32_t ipRetryTimeout,
                                        const std::string& reportingNickname, const std::string& reportingGroup,
                                        int32_t reportingFrequency, const std::string& configuratorHost,
                                        int32_t filenameEncodingMode, std::optional<int32_t> amtBufferSize,
                                        std::optional<int32_t> amtReadBufferSize) {
  Guard guard(Lock());
  State& s = S();
  if (configuratorHost.empty()) throw SettingsError(XStatus_MissingRequestElement, "MorvicHost", "");
  if (!s.configuratorHost.empty() && s.configuratorHost != configuratorHost) {
    throw SettingsError(XStatus_WrongConfigurator, s.configuratorHost, "");
  }

  bool changed = false;
  // Compares before it assigns, so repeating a request with the same values leaves `changed`
  // false.
  auto assign = [&changed](auto& member, const auto& value) {
    if (member != value) {
      member = value;
      changed = true;
    }
  };

  reporting::GetReportingSettings();
  reporting::ReportingSettings report;
  report.LoadCurrent();
  assign(report.ReportMode, 2);
  assign(report.SOAPBonjourEnabed, 0);
  assign(report.Nickname, reportingNickname);
  assign(report.Group, reportingGroup);
  assign(report.SOAPManualFrequency, static_cast<int>(reportingFrequency));
  assign(report.SOAPManualServer, reportingSoapUri);
  reporting::WriteReportingSettings(report);

  assign(s.fileWriterNoBuffering, fileWriterNoBuffering);
  assign(s.useTbxReader, fileReaderNoBuffering);
  assign(s.qtRefCheckFileWrite, qtRefCheckFileWrite);
  assign(s.maxTransferRate, maxTransferRate);
  assign(s.ipRetryCount, ipRetryCount);
  assign(s.ipRetryTimeout, ipRetryTimeout);
  assign(s.filenameEncodingMode, filenameEncodingMode);
  // A size the request doesn't carry keeps its earlier value.
  if (amtBufferSize) assign(s.amtBufferSize, *amtBufferSize);
  if (amtReadBufferSize) assign(s.amtReadBufferSize, *amtReadBufferSize);
  // While no host is bound this differs from the empty text, so a first request, or the first
  // after a release, returns true.
  assign(s.configuratorHost, configuratorHost);

  s.remotelyConfigured = true;
  // Runs even when nothing changed, which writes the registry values again and passes the
  // QuickTime flag to its hook again.
  StoreSettingsToRegistry();
  return changed;
}

// Without a remote configuration this returns quietly, whoever asks. Otherwise only the bound host
// may release; the check comes before the clearing, so a refusal keeps the binding. Afterwards
// another host can bind.
void Settings::ReleaseRemoteConfiguration(const std::string& requestingHost) {
  Guard guard(Lock());
  State& s = S();
  if (!s.remotelyConfigured) return;
  if (requestingHost != s.configuratorHost) throw SettingsError(XStatus_WrongConfigurator, s.configuratorHost, "");
  s.configuratorHost.clear();
  s.remotelyConfigured = false;
}

std::string Settings::GetConfiguratorHost() { return Copy(S().configuratorHost); }
bool Settings::IsRemotelyConfigured() { return Copy(S().remotelyConfigured); }

namespace {

// Adapts the static settings to the interface and turns SettingsError into a returned refusal;
// other exceptions pass through.
class SettingsRemoteConfiguration : public IRemoteConfiguration {
 public:
  bool IsRemotelyConfigured() override { return Settings::IsRemotelyConfigured(); }
  std::string ConfiguratorHost() override { return Settings::GetConfiguratorHost(); }
  bool Apply(const RemoteConfigurationValues& v, std::optional<RemoteConfigurationRefusal>& refusal) override {
    try {
      return Settings::ApplyRemoteConfiguration(v.reportingSoapUri, v.fileWriterNoBuffering, v.fileReaderNoBuffering,
                                                v.qtRefCheckFileWrite, v.maxTransferRate, v.ipRetryCount,
                                                v.ipRetryTimeout, v.reportingNickname, v.reportingGroup,
                                                v.reportingFrequency, v.configuratorHost, v.filenameEncodingMode,
                                                v.amtBufferSize, v.amtReadBufferSize);
    } catch (const SettingsError& e) {
      // False alone is ambiguous, since an accepted request that changed nothing returns it too.
      // Callers tell the two apart by `refusal`, which is left untouched on success.
      refusal = RemoteConfigurationRefusal{e.Code(), e.Subject(), e.Extra()};
      return false;
    }
  }
  std::optional<RemoteConfigurationRefusal> Release(const std::string& requestingHost) override {
    try {
      Settings::ReleaseRemoteConfiguration(requestingHost);
    } catch (const SettingsError& e) {
      return RemoteConfigurationRefusal{e.Code(), e.Subject(), e.Extra()};
    }
    return std::nullopt;
  }
  int64_t ShutdownSecurityCode() override { return Settings::GetShutdownSecurityCode(); }
  std::string SessionUuid() override { return Settings::GetSessionUUID(); }
};

}  // namespace

// Each call makes a new object, but it has no state of its own, so all of them act on the same
// settings.
std::shared_ptr<IRemoteConfiguration> ProgramRemoteConfiguration() {
  return std::make_shared<SettingsRemoteConfiguration>();
}

}  // namespace qvn
