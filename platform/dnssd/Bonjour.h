#pragma once

#include <dns_sd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Thread.h"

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
  using ChildCallback = std::function<void(Bonjour& child, void* user)>;
  using TxtCallback = std::function<void(Bonjour& child, const TxtMap& txt, void* user)>;
  // Browse: the first filter whose predicate is empty or accepts an
  // instance's TXT map has its action run.
  struct Filter {
    std::function<bool(const TxtMap& txt)> predicate;
    std::function<void(Bonjour& child, void* user)> action;
  };
  using ServiceMap = std::map<std::string, TxtMap>;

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
  void SetFoundCallback(ChildCallback callback, void* user);
  void SetRemovedCallback(ChildCallback callback, void* user);
  void SetTxtCallback(TxtCallback callback, void* user);

  // Resolves the named instance and waits for the answer: 0 with host,
  // port and TXT map filled, else the error (kTimedOut without answer).
  int32_t Resolve();
  // Browses the type until Stop; each instance found gets a child with its
  // own TXT query. The result of starting the browse.
  int32_t Browse(std::vector<Filter> filters = {});
  // Ends a browse and everything it started.
  void Stop();
  // Every instance of `type` with its TXT map, by instance name. The browse
  // ends about a second after the last answer once every instance found
  // answered its TXT query, and at most after the list bound (5 s).
  static int32_t ListServices(const std::string& domain, ServiceMap& result, const std::string& type);

  // DNS-SD presentation form of an instance name (dots and backslashes
  // escaped, control bytes as three decimal digits) and back.
  static std::string EscapeInstanceName(const std::string& name);
  // The instance name of a full service name: its first label, unescaped.
  static std::string InstanceNameOf(const std::string& fullName);
  // A TXT record's entries: key before the first "=", first entry of a key
  // wins, empty entries skipped, a truncated entry ends the walk.
  static TxtMap ParseTxt(const void* data, size_t length);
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
  void BrowseLoop();
  void AddChild(uint32_t interfaceIndex, const char* name, const char* type, const char* domain);
  void RemoveChild(const char* name);
  static void DNSSD_API OnResolveReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                       DNSServiceErrorType error, const char* fullName, const char* hostTarget,
                                       uint16_t port, uint16_t txtLen, const unsigned char* txt, void* context);
  static void DNSSD_API OnBrowseReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                      DNSServiceErrorType error, const char* name, const char* type,
                                      const char* domain, void* context);
  static void DNSSD_API OnQueryReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                     DNSServiceErrorType error, const char* fullName, uint16_t rrtype,
                                     uint16_t rrclass, uint16_t rdlen, const void* rdata, uint32_t ttl,
                                     void* context);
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

  // Browse state. The children are touched by the browse thread only while
  // browsing; Stop joins it before anything else.
  ChildCallback m_foundCallback;
  void* m_foundUser = nullptr;
  ChildCallback m_removedCallback;
  void* m_removedUser = nullptr;
  TxtCallback m_txtCallback;
  void* m_txtUser = nullptr;
  std::vector<Filter> m_filters;
  std::vector<std::unique_ptr<Bonjour>> m_children;
  bool m_answeredTxt = false;  // a child: its TXT record came
  std::mutex m_controlLock;
  qvn::platform::Thread m_browseThread;
  int m_wakePipe[2] = {-1, -1};
  // List mode.
  bool m_listMode = false;
  uint32_t m_pending = 0;
  std::chrono::steady_clock::time_point m_lastAnswer{};
  std::chrono::steady_clock::time_point m_listStart{};
  std::mutex m_listMutex;
  std::condition_variable m_listDoneSignal;
  bool m_listDone = false;
};
