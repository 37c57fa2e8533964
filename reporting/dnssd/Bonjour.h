#pragma once

#include <dns_sd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

// One DNS-SD service of this program: its type, instance name and domain,
// and while registered the live service reference and its TXT record. Every
// call is synchronous: the DNS-SD answer is awaited on a thread of its own
// that the caller joins. One object does one thing at a time; it is not
// meant for concurrent calls from several threads (the flags alone may be
// read from any thread).
class Bonjour {
 public:
  using TxtMap = std::map<std::string, std::string>;
  using RegisteredCallback = std::function<void(Bonjour& service, void* user)>;

  // Result codes of the wait besides the library's own.
  static constexpr int32_t kTimedOut = 10060;
  static constexpr int32_t kNotInitialized = kDNSServiceErr_NotInitialized;  // -65545
  static constexpr int32_t kBadParam = kDNSServiceErr_BadParam;              // -65540
  // Longest key plus value of one TXT entry (one length byte holds key, "="
  // and value).
  static constexpr size_t kMaxTxtPair = 254;

  // An empty domain stands for "local.".
  Bonjour(std::string type, std::string name, std::string domain);
  virtual ~Bonjour();
  Bonjour(const Bonjour&) = delete;
  Bonjour& operator=(const Bonjour&) = delete;

  // Releases the service and forgets every result and callback; type, name
  // and domain stay.
  void Clear();
  // Clear, then the new identity.
  void Reset(const std::string& name, const std::string& domain, const std::string& type);

  // Advertises the service on every interface under this computer's host,
  // with a TXT record built from `txt` in key order (an empty key or a pair
  // longer than kMaxTxtPair is left out), and waits for the answer. 0 or
  // the error code; on failure nothing stays registered.
  int32_t Register(uint16_t port, const TxtMap& txt);
  // Replaces one value in the live TXT record; the TXT map is not changed.
  int32_t UpdateTxtValue(const std::string& key, const std::string& value);
  // Ends a registration: frees the TXT record and the service reference.
  void ReleaseService();

  void SetRegisteredCallback(RegisteredCallback callback, void* user);
  // How long one answer is awaited (5 s unless a test says otherwise).
  void SetAnswerTimeout(std::chrono::milliseconds timeout) { m_answerTimeout = timeout; }

  bool IsRegistered() const { return m_registered.load(); }
  bool IsResolving() const { return m_resolving.load(); }
  bool IsBrowsing() const { return m_browsing.load(); }
  int32_t LastError() const { return m_lastError.load(); }
  const std::string& Type() const { return m_type; }
  // After a registration: the name DNS-SD gave the service.
  const std::string& Name() const { return m_name; }
  const std::string& Domain() const { return m_domain; }
  const std::string& Host() const { return m_host; }
  uint16_t Port() const { return m_port; }
  const TxtMap& Txt() const { return m_txtMap; }

 private:
  // Waits for one answer on the service reference's socket and lets the
  // library run its callback; 0, the library's or the answer's error code,
  // kTimedOut or the socket error.
  int32_t WaitForOneAnswer();
  int32_t WaitOnOwnThread();
  static void DNSSD_API OnRegisterReply(DNSServiceRef ref, DNSServiceFlags flags, DNSServiceErrorType error,
                                        const char* name, const char* type, const char* domain, void* context);

  std::atomic<bool> m_resolving{false};
  std::atomic<bool> m_registered{false};
  std::atomic<bool> m_browsing{false};
  std::atomic<int32_t> m_lastError{0};
  int32_t m_answerError = 0;
  bool m_answered = false;
  DNSServiceRef m_ref = nullptr;
  TXTRecordRef m_txtRecord{};
  bool m_haveTxtRecord = false;
  std::string m_domain;
  std::string m_type;
  std::string m_name;
  std::string m_host;
  uint16_t m_port = 0;
  TxtMap m_txtMap;
  RegisteredCallback m_registeredCallback;
  void* m_registeredUser = nullptr;
  std::chrono::milliseconds m_answerTimeout{5000};
};
