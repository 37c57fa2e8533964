/*
 * Answers the SOAP operations with which a remote configurator sets the program's options,
 * releases them, shuts the program down or asks for its state. Configure and Release do their
 * checks and change the settings under m_configLock, and deal with the job reporter, the Bonjour
 * record and the change callback after letting it go. The recorded address of the last accepted
 * configurator decides who may configure, release or shut down while the program is remotely
 * configured. The shutdown callback and the wrong-code records have a lock of their own,
 * m_shutdownLock. A failed check is thrown as a ParsingError and becomes a fault on the SOAP
 * context, or SOAP_EOF when there is no context.
 */
#include "services/OvxGbConfigurationServer.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <type_traits>

#include "configH.h"
#include "jobs/handler/JobHandler.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/settings/reporting/ReportingSettings.h"

namespace jobsv2 {
namespace {

// This is 268435456, which fits an int32_t. The checks refuse only larger values, so exactly this
// size is accepted.
constexpr int32_t kMaxAmtBufferSize = 256 * 1024 * 1024;
constexpr const char* kRangeText = "Value exceeds acceptable range";
constexpr const char* kWrongCodeText = "Invalid shutdown security code";

// The numeric peer address the host recorded, IPv4-mapped IPv6 as IPv4.
std::string PeerAddress(const struct soap* context) {
  if (context == nullptr) return {};
  std::string address = context->host;
  // Drops the seven characters of the prefix; the test for a dot leaves a purely hexadecimal form
  // alone. The result is compared as text and used as a map key, so an IPv4 peer has to read the
  // same over either kind of socket.
  if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos) address = address.substr(7);
  return address;
}

// The response's context is preferred. Null comes back when neither side has one, and callers must
// then return an error code without a fault.
struct soap* ContextOf(struct soap* a, struct soap* b) { return a != nullptr ? a : b; }

// Text up to the last "." (all of it when there is none).
std::string VersionStem(const std::string& version) {
  const size_t dot = version.rfind('.');
  return dot == std::string::npos ? version : version.substr(0, dot);
}

bool SameCode(int64_t a, int64_t b) {
  // Every byte is looked at, whatever the first difference.
  uint64_t diff = static_cast<uint64_t>(a) ^ static_cast<uint64_t>(b);
  // The XOR is zero in every byte where the codes agree, and the OR collects what is left: 0x0102
  // and 0x0103 leave 0x01, so they differ.
  uint8_t any = 0;
  for (int i = 0; i < 8; ++i) any |= static_cast<uint8_t>(diff >> (8 * i));
  return any == 0;
}

bool IsHttpUrl(const std::string& url) {
  auto starts = [&url](const char* scheme) {
    const std::string s = scheme;
    if (url.size() <= s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
      // The cast is needed because tolower is undefined for negative char values, which bytes
      // above 127 can be.
      if (std::tolower(static_cast<unsigned char>(url[i])) != s[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

ParsingError FromRefusal(const qvn::RemoteConfigurationRefusal& r) { return ParsingError(r.code, r.subject, r.extra); }

}  // namespace

// The base class is built before any member, so it reads port and host before the options are
// moved into m_options.
COvxGbConfigurationServer::COvxGbConfigurationServer(COvxGbJobHandler& jobHandler,
                                                     std::function<void()> configurationChanged,
                                                     ConfigurationServiceOptions options)
    : WebService(options.port, "quorvane.config", options.host),
      m_jobHandler(jobHandler),
      m_configurationChanged(std::move(configurationChanged)),
      m_options(std::move(options)),
      m_logger(log4cxx::Logger::getLogger("quorvane.config")) {
  // The operations use the settings without a null test, so the object must not come into being
  // without them.
  if (!m_options.settings) throw std::invalid_argument("the configuration service needs the program's settings");
  // Made now, so that the code exists from the first start on.
  (void)m_options.settings->ShutdownSecurityCode();
}

COvxGbConfigurationServer::~COvxGbConfigurationServer() {
  // No worker may call into this object once its members go.
  EndServer();
  // Cleared only after the server has ended, because Configure and Release read this member
  // without a lock.
  m_configurationChanged = nullptr;
}

BonjourRegistration& COvxGbConfigurationServer::Registration() {
  return m_options.registration != nullptr ? *m_options.registration : BonjourRegistration::Instance();
}

// Lockout times come from this clock. The steady clock does not jump when the system time is
// changed.
std::chrono::steady_clock::time_point COvxGbConfigurationServer::Now() const {
  return m_options.now ? m_options.now() : std::chrono::steady_clock::now();
}

std::string COvxGbConfigurationServer::ConfiguratorAddress() const {
  std::lock_guard<std::mutex> lock(m_configLock);
  return m_configuratorAddress;
}

// Shutdown copies the callback under the same lock, so it can be replaced while the service runs.
// Until one is set, even a shutdown request with the right code is answered with a fault.
void COvxGbConfigurationServer::SetShutdownCallback(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(m_shutdownLock);
  m_shutdownCallback = std::move(callback);
}

// The request's own fields are all checked before the lock is taken, so a malformed request
// changes nothing. When Apply reports no change and the peer is the same as before, the job
// reporter is left alone, but m_configurationChanged is still called.
int COvxGbConfigurationServer::Configure(config::_config__Configure* request,
                                         config::_config__ConfigureResponse* response) {
  struct soap* context = ContextOf(response != nullptr ? response->soap : nullptr,
                                   request != nullptr ? request->soap : nullptr);
  LOG4CXX_INFO(m_logger, "Config request received, trying to validate...  (Quorvane compatible SchemaVersion = "
                             << kConfigSchemaVersion << ")");
  try {
    if (request == nullptr || request->request == nullptr || response == nullptr) {
      throw ParsingError(XStatus_RequestRefused, "Configure/request", "Request object could not be parsed");
    }
    const config::config__ConfigureRequest& r = *request->request;
    // These tests must come first, because the code below dereferences the pointers without
    // looking again. The fault names the first missing element in this order.
    const std::pair<const char*, bool> required[] = {
        {"MorvicHostName", r.MorvicHostName != nullptr},
        {"EnableRetry", r.EnableRetry != nullptr},
        {"FileReader", r.FileReader != nullptr},
        {"FileWriter", r.FileWriter != nullptr},
        {"IPRetry", r.IPRetry != nullptr},
        {"IPRetryTimeout", r.IPRetryTimeout != nullptr},
        {"SchemaVersion", true},  // read with its default when absent
        {"MaxLogSize", r.MaxLogSize != nullptr},
        {"MaxTransferRate", r.MaxTransferRate != nullptr},
        {"QTRef", r.QTRef != nullptr},
        {"ReportingFrequency", r.ReportingFrequency != nullptr},
        {"ReportingGroup", r.ReportingGroup != nullptr},
        {"ReportingNickname", r.ReportingNickname != nullptr},
        {"ReportingSoapUri", r.ReportingSoapUri != nullptr},
    };
    for (const auto& [name, present] : required) {
      if (!present) throw ParsingError(XStatus_MissingRequestElement, name, "");
    }
    // Only the last part of the version may differ: 1.04.00 and 1.04.7 both have the stem 1.04 and
    // match, while 1.05.00 does not.
    if (VersionStem(r.SchemaVersion) != VersionStem(kConfigSchemaVersion)) {
      throw ParsingError(XStatus_IncompatibleSchemaVersion, r.SchemaVersion, "");
    }
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // Both bounds are inclusive, so a ReportingFrequency of 180 passes and 181 is refused. An
    // upper bound of kMax can't be exceeded by an int32_t, which leaves the lower bound as the
    // real test for the other three.
    const std::tuple<const char*, int32_t, int32_t, int32_t> ranges[] = {
        {"MaxTransferRate", *r.MaxTransferRate, 0, kMax},
        {"IPRetry", *r.IPRetry, 1, kMax},
        {"IPRetryTimeout", *r.IPRetryTimeout, 1, kMax},
        {"ReportingFrequency", *r.ReportingFrequency, 1, 180},
    };
    for (const auto& [name, value, low, high] : ranges) {
      if (value < low || value > high) throw ParsingError(XStatus_InvalidRequestValue, name, kRangeText);
    }
    // Read as bytes: a value outside the enumeration is no valid enum load.
    int32_t encoding = 0;
    // An absent mode stays 0. The assertion stops the build if the enumeration's size ever differs
    // from the integer it is copied into.
    if (r.FilenameEncodingMode != nullptr) {
      static_assert(sizeof(*r.FilenameEncodingMode) == sizeof(encoding));
      std::memcpy(&encoding, r.FilenameEncodingMode, sizeof encoding);
    }
    if (encoding != 0 && encoding != 1)
      throw ParsingError(XStatus_InvalidRequestValue, "FilenameEncodingMode", kRangeText);
    if (r.AMTBufferSize != nullptr && *r.AMTBufferSize > kMaxAmtBufferSize) {
      throw ParsingError(XStatus_InvalidRequestValue, "AMTBufferSize", kRangeText);
    }
    if (r.AMTReadBufferSize != nullptr && *r.AMTReadBufferSize > kMaxAmtBufferSize) {
      throw ParsingError(XStatus_InvalidRequestValue, "AMTReadBufferSize", kRangeText);
    }
    // Reports go only to a web address.
    if (!IsHttpUrl(*r.ReportingSoapUri)) {
      throw ParsingError(XStatus_InvalidRequestValue, "ReportingSoapUri", "Only http and https addresses are accepted");
    }

    const std::string peer = PeerAddress(context);
    bool changed = false;
    {
      // The peer test, Apply and the recording of the address share one lock, so each Configure or
      // Release is done with settings and address before the next one looks at them.
      std::lock_guard<std::mutex> lock(m_configLock);
      // Another peer is refused only while an address is recorded and the settings are remotely
      // configured. After a Release has cleared the address, the next peer can take over.
      if (m_options.settings->IsRemotelyConfigured() && !m_configuratorAddress.empty() && peer != m_configuratorAddress) {
        throw ParsingError(XStatus_WrongConfigurator, m_options.settings->ConfiguratorHost(), "");
      }
      qvn::RemoteConfigurationValues values;
      values.reportingSoapUri = *r.ReportingSoapUri;
      values.fileWriterNoBuffering = *r.FileWriter;
      values.fileReaderNoBuffering = *r.FileReader;
      values.qtRefCheckFileWrite = *r.QTRef;
      values.maxTransferRate = *r.MaxTransferRate;
      values.ipRetryCount = *r.IPRetry;
      values.ipRetryTimeout = *r.IPRetryTimeout;
      values.reportingNickname = *r.ReportingNickname;
      values.reportingGroup = *r.ReportingGroup;
      values.reportingFrequency = *r.ReportingFrequency;
      values.configuratorHost = *r.MorvicHostName;
      values.filenameEncodingMode = encoding;
      // An absent buffer size leaves the field as the values object initialized it.
      if (r.AMTBufferSize != nullptr) values.amtBufferSize = *r.AMTBufferSize;
      if (r.AMTReadBufferSize != nullptr) values.amtReadBufferSize = *r.AMTReadBufferSize;
      std::optional<qvn::RemoteConfigurationRefusal> refusal;
      changed = m_options.settings->Apply(values, refusal);
      // Thrown before the address is recorded, so a refused configuration does not make its sender
      // the configurator.
      if (refusal) throw FromRefusal(*refusal);
      // A new peer counts as a change even when the values are the same. The comparison has to
      // come before the address is overwritten.
      changed = m_configuratorAddress != peer || changed;
      m_configuratorAddress = peer;
    }

    // Runs after m_configLock is released, so resetting the reporter does not hold up other
    // requests waiting for it. A failed load is only logged, and the reset goes on with the mode
    // the settings object then holds.
    if (changed) {
      reporting::ReportingSettings settings;
      if (!settings.LoadCurrent()) LOG4CXX_ERROR(m_logger, "An error occured while loading the configuration !");
      LOG4CXX_INFO(m_logger, "Resetting job reporter with mode : " << settings.ReportMode);
      const int32_t mode = settings.ReportMode;
      m_jobHandler.ResetJobReporter(&mode);
      Registration().ResetDetail(kTxtQuadrelHostname, *r.MorvicHostName);
    } else {
      LOG4CXX_WARN(m_logger, "No setting change");
    }
    LogRequest(r);
    if (m_configurationChanged) m_configurationChanged();
    LOG4CXX_INFO(m_logger, "Config request successful ---> return SOAP_OK");
    return SOAP_OK;
  } catch (const ParsingError& e) {
    LOG4CXX_ERROR(m_logger, "Config request failed, exception caught: " << e.what());
    // The fault needs a context to be written to; without one the bare error code is all that can
    // be returned.
    return context != nullptr ? BuildStatusFaultXml(e, context) : SOAP_EOF;
  } catch (...) {
    // Other exceptions stop here, so none passes into the SOAP dispatch that called the operation.
    // They set no fault of their own.
    LOG4CXX_ERROR(m_logger, "Config request failed, exception caught");
    return SOAP_EOF;
  }
}

void COvxGbConfigurationServer::LogRequest(const config::config__ConfigureRequest& r) {
  std::ostringstream text;
  // An absent value leaves its label with nothing after it, and a bool is written as 1 or 0.
  // SchemaVersion is passed by address because it is a plain member, while the others are already
  // pointers.
  auto item = [&text](const char* label, const auto* value) {
    text << "\r\n\t" << label << ": ";
    if (value == nullptr) return;
    if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, bool>) {
      text << (*value ? 1 : 0);
    } else {
      text << *value;
    }
  };
  text << "Received JobsV2 configuration request:";
  item("FileReader", r.FileReader);
  item("FileWriter", r.FileWriter);
  item("QTRef", r.QTRef);
  item("MaxTransferRate", r.MaxTransferRate);
  item("MaxLogSize", r.MaxLogSize);
  item("IPRetry", r.IPRetry);
  item("IPRetryTimeout", r.IPRetryTimeout);
  item("EnableRetry", r.EnableRetry);
  item("ReportingNickname", r.ReportingNickname);
  item("ReportingGroup", r.ReportingGroup);
  item("ReportingSoapUri", r.ReportingSoapUri);
  item("ReportingFrequency", r.ReportingFrequency);
  item("SchemaVersion", &r.SchemaVersion);
  item("MorvicHostname", r.MorvicHostName);
  text << "\r\n";
  LOG4CXX_INFO(m_logger, text.str());
}

// Releasing a program that is not remotely configured is no error: the peer and host checks are
// skipped, but the address is still cleared, the reporter stopped and the callback called.
int COvxGbConfigurationServer::Release(config::_config__Release* request, config::_config__ReleaseResponse* response) {
  struct soap* context = ContextOf(response != nullptr ? response->soap : nullptr,
                                   request != nullptr ? request->soap : nullptr);
  try {
    const std::string peer = PeerAddress(context);
    {
      std::lock_guard<std::mutex> lock(m_configLock);
      if (m_options.settings->IsRemotelyConfigured()) {
        if (!m_configuratorAddress.empty() && peer != m_configuratorAddress) {
          throw ParsingError(XStatus_WrongConfigurator, m_options.settings->ConfiguratorHost(), "");
        }
        // A release that names no host is no match for the recorded one.
        const std::string host =
            request != nullptr && request->morvicHostName != nullptr ? *request->morvicHostName : std::string();
        // A refusal is thrown before the address is cleared, so the present configurator stays
        // recorded.
        if (const auto refusal = m_options.settings->Release(host)) throw FromRefusal(*refusal);
      }
      m_configuratorAddress.clear();
    }
    // Empties the host name that Configure published.
    Registration().ResetDetail(kTxtQuadrelHostname, "");
    m_jobHandler.StopJobReporter(true);
    LOG4CXX_DEBUG(m_logger, "JobReporter stopped by config release");
    if (m_configurationChanged) m_configurationChanged();
    return SOAP_OK;
  } catch (const ParsingError& e) {
    LOG4CXX_ERROR(m_logger, e.what());
    return context != nullptr ? BuildStatusFaultXml(e, context) : SOAP_EOF;
  }
}

// The caller must hold m_shutdownLock. The lookup uses find, so asking about an address adds no
// entry for it.
bool COvxGbConfigurationServer::ShutdownLockedOut(const std::string& address) {
  auto it = m_shutdownAttempts.find(address);
  return it != m_shutdownAttempts.end() && Now() < it->second.lockedUntil;
}

// Counts wrong codes per address in a sliding window; the caller must hold m_shutdownLock. With a
// limit of 3 and a window of 60 seconds, errors at 0, 30 and 70 do not lock, because the first is
// dropped at 70. Another at 80 makes three within the window and locks the address until 140. The
// list is then cleared, so counting starts afresh.
void COvxGbConfigurationServer::NoteWrongShutdownCode(const std::string& address) {
  const auto now = Now();
  Attempts& a = m_shutdownAttempts[address];
  a.wrong.push_back(now);
  while (!a.wrong.empty() && now - a.wrong.front() >= m_options.shutdownWindow) a.wrong.pop_front();
  if (static_cast<int>(a.wrong.size()) >= m_options.shutdownAttempts) {
    a.lockedUntil = now + m_options.shutdownWindow;
    a.wrong.clear();
  }
}

int COvxGbConfigurationServer::Shutdown(config::_config__Shutdown* request, config::_config__ShutdownResponse* response) {
  struct soap* context = ContextOf(response != nullptr ? response->soap : nullptr,
                                   request != nullptr ? request->soap : nullptr);
  LOG4CXX_INFO(m_logger, "Config Shutdown request received");
  try {
    const std::string peer = PeerAddress(context);
    {
      std::lock_guard<std::mutex> lock(m_configLock);
      if (m_options.settings->IsRemotelyConfigured() && !m_configuratorAddress.empty() && peer != m_configuratorAddress) {
        throw ParsingError(XStatus_WrongConfigurator, m_options.settings->ConfiguratorHost(), "");
      }
    }
    std::function<void()> callback;
    {
      std::lock_guard<std::mutex> lock(m_shutdownLock);
      const int64_t code = m_options.settings->ShutdownSecurityCode();
      // Tested before the code is compared, so even the right code is refused during a lockout.
      // The text is the same as for a wrong code, so the answer does not tell the two apart. Such
      // an attempt is not counted and does not lengthen the lockout.
      if (ShutdownLockedOut(peer))
        throw ParsingError(XStatus_InvalidRequestValue, "Shutdown/@SecurityCode", kWrongCodeText);
      const int64_t given = request != nullptr ? request->SecurityCode : 0;
      // Zero means no code on either side: a missing request gives 0, and that must not match a
      // stored 0.
      if (code == 0 || given == 0 || !SameCode(given, code)) {
        NoteWrongShutdownCode(peer);
        throw ParsingError(XStatus_InvalidRequestValue, "Shutdown/@SecurityCode", kWrongCodeText);
      }
      // The right code wipes the address's earlier errors.
      m_shutdownAttempts.erase(peer);
      // Copied under the lock but called after it is released, so a callback that takes long or
      // sets a new callback can't block on m_shutdownLock.
      callback = m_shutdownCallback;
    }
    if (!callback) {
      LOG4CXX_ERROR(m_logger, "Config Shutdown request failed: no shutdown handler installed");
      return context != nullptr ? soap_receiver_fault(context, "Shutdown is not available", nullptr) : SOAP_EOF;
    }
    // Runs on the request's own thread, so the caller gets SOAP_OK only once the callback has
    // returned.
    callback();
    return SOAP_OK;
  } catch (const ParsingError& e) {
    LOG4CXX_ERROR(m_logger, "Config Shutdown request failed, exception caught: " << e.what());
    return context != nullptr ? BuildStatusFaultXml(e, context) : SOAP_EOF;
  }
}

int COvxGbConfigurationServer::IsAlive(config::_config__IsAlive*, config::_config__IsAliveResponse* response) {
  LOG4CXX_INFO(m_logger, "Config IsAlive request received");
  if (response == nullptr || response->soap == nullptr) return SOAP_EOF;
  // Allocated in the response's SOAP context, which frees it with its other managed data; it must
  // not be deleted here.
  bool* result = config::soap_new_bool(response->soap);
  if (result == nullptr) return SOAP_EOM;
  *result = m_alive;
  response->IsAliveResult = result;
  return SOAP_OK;
}

// While m_alive is false the answer is the nil UUID and not an error, so a client must compare the
// value.
int COvxGbConfigurationServer::GetCurrentSessionId(config::_config__GetCurrentSessionId*,
                                                   config::_config__GetCurrentSessionIdResponse* response) {
  LOG4CXX_INFO(m_logger, "Config GetCurrentSessionId request received");
  if (response == nullptr || response->soap == nullptr) return SOAP_EOF;
  std::string* result = config::soap_new_std__string(response->soap);
  if (result == nullptr) return SOAP_EOM;
  *result = m_alive ? m_options.settings->SessionUuid() : std::string(kNilUuid);
  response->GetCurrentSessionIdResult = result;
  return SOAP_OK;
}

void COvxGbConfigurationServer::OnServiceStatusChanged() {
  LOG4CXX_DEBUG(m_logger, "OnServiceStatusChanged");
  // Without a server object the address is an empty string.
  const std::string url = GetServer() != nullptr ? GetServer()->GetUrl() : std::string();
  if (IsRunning()) {
    LOG4CXX_DEBUG(m_logger, "OnServiceStatusChanged : IsRunning true Address " << url);
    Registration().ResetDetail(kTxtConfigSoapEndpoint, url);
  } else {
    LOG4CXX_DEBUG(m_logger, "OnServiceStatusChanged : IsRunning false Address " << url);
    // Withdraws the address, so that clients are not led to an endpoint that no longer answers.
    Registration().ResetDetail(kTxtConfigSoapEndpoint, "");
  }
}

}  // namespace jobsv2
