#include "reporting/notifcenter/NotificationCenter.h"

#include "notifBasicHttpBinding_USCOREINotificationCenterProxy.h"
#include "platform/dnssd/Bonjour.h"
#include "reporting/notifcenter/NotifNamespaces.h"
#include "platform/soap/AnswerLimits.h"

#include <log4cxx/logger.h>

#include <sstream>

namespace {

const log4cxx::LoggerPtr& ReportingLog() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.reporting");
  return logger;
}

bool IsWebUrl(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

}  // namespace

NotificationCenter::NotificationCenter(std::string server, std::ostream* log, std::string serviceNamespace)
    : m_server(std::move(server)),
      m_log(log),
      m_namespaces(std::make_unique<notif::NamespaceTable>(
          serviceNamespace.empty() ? std::string(notif::kDefaultServiceNamespace) : std::move(serviceNamespace))) {
  UpdateEndPoint();
}

NotificationCenter::~NotificationCenter() {
  if (m_proxy) m_proxy->destroy();
}

bool NotificationCenter::UpdateEndPoint() {
  bool changed = false;
  if (m_server.find("://") != std::string::npos) {
    if (m_endpoint.empty()) {
      m_endpoint = m_server;
      changed = true;
    }
  } else {
    if (m_server.empty()) searchNotificationCenterName();
    if (!m_server.empty()) {
      std::string url = getEndPoint();
      if (url != m_endpoint) {
        m_endpoint = url;
        changed = true;
      }
    }
  }
  if (m_endpoint.empty()) {
    // The proxy keeps no pointer into a text that may have moved.
    if (m_proxy) m_proxy->soap_endpoint = m_endpoint.c_str();
    return changed;
  }
  if (!m_proxy) {
    m_proxy = std::make_unique<notif::BasicHttpBinding_USCOREINotificationCenterProxy>();
    soap* ctx = m_proxy->soap;
    soap_set_namespaces(ctx, m_namespaces->Table());
    soap_set_imode(ctx, SOAP_C_UTFSTRING);
    soap_set_omode(ctx, SOAP_C_UTFSTRING);
    qvn::soapenv::LimitAnswers(ctx);
    ApplyTimeout();
  }
  m_proxy->soap_endpoint = m_endpoint.c_str();
  return changed;
}

void NotificationCenter::SetTimeout(std::chrono::milliseconds wait) {
  m_timeout = wait;
  if (m_proxy) ApplyTimeout();
}

void NotificationCenter::ApplyTimeout() {
  // The engine counts whole seconds as positive values, anything finer as
  // negative microseconds.
  const long long ms = m_timeout.count();
  const int value = ms % 1000 == 0 ? static_cast<int>(ms / 1000) : static_cast<int>(-ms * 1000);
  soap* ctx = m_proxy->soap;
  ctx->recv_timeout = ctx->send_timeout = ctx->connect_timeout = ctx->accept_timeout = value;
}

void NotificationCenter::searchNotificationCenterName() {
  Bonjour::ServiceMap services;
  if (Bonjour::ListServices("", services, kServiceType) != 0) {
    if (m_log) *m_log << "NotificationCenter::searchNotificationCenterName : Bonjour::ListServices error " << std::endl;
    return;
  }
  for (const auto& [name, txt] : services) {
    auto id = txt.find("ID");
    if (id != txt.end() && id->second == "NotificationCenter") {
      m_server = name;
      if (m_log) *m_log << "NotificationCenter::searchNotificationCenterName : found " << name << std::endl;
      return;
    }
  }
  if (m_log) *m_log << "NotificationCenter::searchNotificationCenterName : there is no notification center online" << std::endl;
}

std::string NotificationCenter::getEndPoint() {
  Bonjour service(kServiceType, m_server, "");
  const int32_t result = service.Resolve();
  const bool resolved = result == 0 && !service.Host().empty();
  auto address = service.Txt().find("Address");
  if (!resolved || address == service.Txt().end()) {
    if (m_log)
      *m_log << "NotificationCenter::getEndPoint : problem to find the NotificationCenter address ("
             << (resolved ? 0 : result) << ")" << std::endl;
    return {};
  }
  const std::string& value = address->second;
  if (value.find("://") != std::string::npos) {
    // An address from the network is taken only as a web URL.
    if (!IsWebUrl(value)) {
      LOG4CXX_WARN(ReportingLog(), "NotificationCenter::getEndPoint: ignoring the address " << value << " of "
                                       << m_server << ": only http and https are used");
      if (m_log) *m_log << "NotificationCenter::getEndPoint : ignoring a non-web address" << std::endl;
      return {};
    }
    LOG4CXX_INFO(ReportingLog(), "NotificationCenter::getEndPoint: " << m_server << " gives the URL " << value);
    return value;
  }
  std::string url =
      "http://" + service.Host() + ":" + std::to_string(service.Port()) + value + "/" + "NotificationCenter";
  LOG4CXX_INFO(ReportingLog(), "NotificationCenter::getEndPoint: " << m_server << " is at " << url);
  return url;
}

void NotificationCenter::WriteFault(const char* operation) {
  if (m_log && m_proxy) {
    // The engine's sign of a wait that passed: the end of the stream without a system error.
    const soap* ctx = m_proxy->soap;
    if (ctx->error == SOAP_EOF && ctx->errnum == 0)
      *m_log << "NotificationCenter::" << operation << " : no answer from " << m_endpoint << " within "
             << m_timeout.count() << " ms" << std::endl;
    std::ostringstream report;
    m_proxy->soap_stream_fault(report);
    *m_log << report.str();
    if (report.str().empty() || report.str().back() != '\n') *m_log << std::endl;
  }
}

bool NotificationCenter::IsAlive() {
  if (!m_proxy || m_proxy->soap_endpoint == nullptr || *m_proxy->soap_endpoint == '\0') {
    UpdateEndPoint();
    if (m_endpoint.empty() || !m_proxy) return false;
  }
  const std::string action = m_namespaces->Action("IsAlive");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    notif::_ns1__IsAlive request;
    notif::_ns1__IsAliveResponse response;
    if (m_proxy->IsAlive(nullptr, action.c_str(), &request, response) == SOAP_OK) {
      const bool alive = response.IsAliveResult != nullptr && *response.IsAliveResult;
      m_proxy->destroy();
      return alive;
    }
    WriteFault("IsAlive");
    m_proxy->destroy();
    if (!UpdateEndPoint()) break;
  }
  m_proxy->destroy();
  return false;
}

int NotificationCenter::PostNotification(const Entries& entries, const std::string& key, const std::string& sender) {
  if (!m_proxy || m_proxy->soap_endpoint == nullptr || *m_proxy->soap_endpoint == '\0') {
    UpdateEndPoint();
    if (m_endpoint.empty() || !m_proxy) return kNotPosted;
  }
  // The request points at the caller's texts; only the holders are ours.
  std::string name = kNotificationName;
  std::string keyText = key;
  std::string senderText = sender;
  std::vector<std::string> texts;
  texts.reserve(entries.size() * 2);
  std::vector<notif::ns1__Entry> items(entries.size());
  notif::ns1__ArrayOfEntry info;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    texts.push_back(entries[i].first);
    texts.push_back(entries[i].second);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    items[i].Key = &texts[2 * i];
    items[i].Value = &texts[2 * i + 1];
    info.Entry.push_back(&items[i]);
  }
  notif::_ns1__PostNotification request;
  request._USCOREName = &name;
  request._USCOREKey = &keyText;
  request._USCORESender = &senderText;
  request._USCOREInfo = &info;
  const std::string action = m_namespaces->Action("PostNotification");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    notif::_ns1__PostNotificationResponse response;
    if (m_proxy->PostNotification(nullptr, action.c_str(), &request, response) == SOAP_OK) {
      m_proxy->destroy();
      return kPosted;
    }
    WriteFault("PostNotification");
    m_proxy->destroy();
    if (!UpdateEndPoint()) break;
  }
  return kNotPosted;
}

std::string NotificationCenter::HostOf(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const auto start = scheme + 3;
  const auto end = url.find_first_of(":/", start);
  if (end == std::string::npos) return {};
  return url.substr(start, end - start);
}

std::string NotificationCenter::GetEndPointHost() const {
  if (!m_proxy || m_proxy->soap_endpoint == nullptr) return {};
  return HostOf(m_proxy->soap_endpoint);
}
