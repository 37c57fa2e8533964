/*
 * Registers one DNS-SD service and keeps its reference and TXT record alive until release.
 * Register builds the record, starts the registration and blocks while a helper thread polls the
 * service socket; the library then runs OnRegisterReply on that thread, which records the outcome
 * in the object. Only after the join does Register store host, port and TXT map, or release
 * everything on an error.
 */
#include "reporting/dnssd/Bonjour.h"
#include "platform/win32/Thread.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>

namespace {

// The compatibility library prints a notice on every first use unless told
// not to; set once, before any thread of ours calls it.
void QuietCompatibilityNotice() {
  // The static initializer runs once even if several objects are constructed at the same time. The
  // final 0 passed to setenv keeps a value already present in the environment.
  static const bool done = [] {
    ::setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    return true;
  }();
  (void)done;
}

std::string OrLocal(const std::string& domain) { return domain.empty() ? "local." : domain; }

}  // namespace

Bonjour::Bonjour(std::string type, std::string name, std::string domain)
    : m_domain(OrLocal(domain)), m_type(std::move(type)), m_name(std::move(name)) {
  QuietCompatibilityNotice();
}

Bonjour::~Bonjour() { ReleaseService(); }

// Can be called repeatedly, since each resource is guarded by its own flag or pointer. Host, port,
// TXT map, last error and callback are kept.
void Bonjour::ReleaseService() {
  if (m_haveTxtRecord) {
    TXTRecordDeallocate(&m_txtRecord);
    m_haveTxtRecord = false;
  }
  if (m_ref != nullptr) {
    DNSServiceRefDeallocate(m_ref);
    m_ref = nullptr;
  }
  m_registered = false;
  m_browsing = false;
}

// This also drops the registered callback, so it has to be set again after Clear or Reset; the
// answer timeout stays.
void Bonjour::Clear() {
  ReleaseService();
  m_resolving = false;
  m_lastError = 0;
  m_answerError = 0;
  m_host.clear();
  m_port = 0;
  m_txtMap.clear();
  m_registeredCallback = nullptr;
  m_registeredUser = nullptr;
}

// The argument order is name, domain, type, unlike the constructor's type, name, domain; all are
// strings, so the compiler won't notice a swap.
void Bonjour::Reset(const std::string& name, const std::string& domain, const std::string& type) {
  Clear();
  m_name = name;
  m_domain = OrLocal(domain);
  m_type = type;
}

void Bonjour::SetRegisteredCallback(RegisteredCallback callback, void* user) {
  m_registeredCallback = std::move(callback);
  m_registeredUser = user;
}

int32_t Bonjour::WaitForOneAnswer() {
  const int fd = m_ref != nullptr ? DNSServiceRefSockFD(m_ref) : -1;
  if (fd < 0) return kNotInitialized;
  // The compatibility library may need several rounds of processing before
  // the reply callback runs; the bound covers the whole wait.
  m_answered = false;
  m_answerError = 0;
  // The deadline is fixed once: with 5000 ms allowed and a first round ending after 1200 ms, the
  // next poll waits at most 3800 ms.
  const auto deadline = std::chrono::steady_clock::now() + m_answerTimeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return kTimedOut;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) {
      // OnRegisterReply runs inside this call, on this thread, so m_answered can be tested right
      // after it.
      const DNSServiceErrorType processed = DNSServiceProcessResult(m_ref);
      if (processed != kDNSServiceErr_NoError) return processed;
      if (m_answered) return m_answerError;
      continue;
    }
    if (n == 0) return kTimedOut;
    // An interrupted poll loops again with the remaining time; other failures return errno.
    if (errno != EINTR) return errno;
  }
}

// The join makes the waiter's writes to result and the plain members visible to the caller, and
// keeps the captured reference valid.
int32_t Bonjour::WaitOnOwnThread() {
  int32_t result = 0;
  qvn::platform::Thread waiter([this, &result] { result = WaitForOneAnswer(); });
  waiter.join();
  return result;
}

void DNSSD_API Bonjour::OnRegisterReply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char* name,
                                        const char*, const char*, void* context) {
  auto* self = static_cast<Bonjour*>(context);
  self->m_answered = true;
  if (error != kDNSServiceErr_NoError) {
    // A refusal changes nothing but the result; it may come without a name.
    self->m_answerError = error;
    return;
  }
  // The library may have changed the name to resolve a conflict; a later Register then asks for
  // the new one.
  if (name != nullptr) self->m_name = name;
  self->m_registered = true;
  // Runs on the waiting thread, before Register has stored the new host, port and TXT map.
  if (self->m_registeredCallback) self->m_registeredCallback(*self, self->m_registeredUser);
}

int32_t Bonjour::Register(uint16_t port, const TxtMap& txt) {
  ReleaseService();
  m_txtMap.clear();
  // With no buffer supplied, the library allocates the record's storage itself, which is why
  // ReleaseService must deallocate it.
  TXTRecordCreate(&m_txtRecord, 0, nullptr);
  m_haveTxtRecord = true;

  int32_t error = kDNSServiceErr_NoError;
  for (const auto& [key, value] : txt) {
    // A pair of 254 bytes plus "=" makes 255, the most one length byte can hold; the limit also
    // keeps the size cast below from truncating.
    if (key.empty() || key.size() + value.size() > kMaxTxtPair) continue;
    error = TXTRecordSetValue(&m_txtRecord, key.c_str(), static_cast<uint8_t>(value.size()), value.data());
    if (error != kDNSServiceErr_NoError) break;
  }
  if (error == kDNSServiceErr_NoError) {
    // A null name lets the library choose the default one, and the port must be in network byte
    // order.
    error = DNSServiceRegister(&m_ref, 0, kDNSServiceInterfaceIndexAny, m_name.empty() ? nullptr : m_name.c_str(),
                               m_type.c_str(), m_domain.c_str(), nullptr, htons(port),
                               TXTRecordGetLength(&m_txtRecord), TXTRecordGetBytesPtr(&m_txtRecord),
                               &Bonjour::OnRegisterReply, this);
    if (error == kDNSServiceErr_NoError && m_ref == nullptr) error = kNotInitialized;
    if (error == kDNSServiceErr_NoError) error = WaitOnOwnThread();
  }
  m_lastError = error;
  if (error != kDNSServiceErr_NoError) {
    ReleaseService();
    return error;
  }
  // The buffer is zeroed and one byte longer than the size passed, so a truncated name still ends
  // in a null.
  char host[257] = {};
  if (::gethostname(host, 256) == 0) m_host = host;
  m_port = port;
  m_txtMap = txt;
  return error;
}

int32_t Bonjour::UpdateTxtValue(const std::string& key, const std::string& value) {
  int32_t error = kDNSServiceErr_NoError;
  if (!m_registered || m_ref == nullptr || !m_haveTxtRecord) {
    error = kNotInitialized;
  } else if (key.empty() || key.size() + value.size() > kMaxTxtPair) {
    error = kBadParam;
  } else {
    error = TXTRecordSetValue(&m_txtRecord, key.c_str(), static_cast<uint8_t>(value.size()), value.data());
    if (error == kDNSServiceErr_NoError) {
      // Length and pointer are fetched after the value is set, because setting it can change both.
      // The null record reference selects the service's own TXT record.
      error = DNSServiceUpdateRecord(m_ref, nullptr, 0, TXTRecordGetLength(&m_txtRecord),
                                     TXTRecordGetBytesPtr(&m_txtRecord), 0);
    }
  }
  m_lastError = error;
  return error;
}
