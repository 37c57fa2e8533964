/*
 * Announces, resolves and browses DNS-SD services through the Avahi compatibility library.
 * Register and Resolve start a request in m_ref and block while a short-lived thread processes it
 * until the static reply callback has run or time is up. Browse instead starts a lasting thread
 * whose BrowseLoop polls the browse request and one TXT query per found service; the replies
 * change m_children and run the user's callbacks on that thread. Stop joins it before children and
 * requests are released. ListServices wraps a browse that ends by itself.
 */
#include "platform/dnssd/Bonjour.h"
#include "platform/win32/Thread.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <chrono>

namespace {

// The compatibility library prints a notice on every first use unless told
// not to; set once, before any thread of ours calls it.
void QuietCompatibilityNotice() {
  // The static makes this run once even when several threads construct objects together. The last
  // argument 0 of setenv keeps a value the environment already has.
  static const bool done = [] {
    ::setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    return true;
  }();
  (void)done;
}

std::string OrLocal(const std::string& domain) { return domain.empty() ? "local." : domain; }

// The compatibility library is not safe for concurrent calls: every call of
// the wrapper takes this lock (recursive: callbacks run inside a
// processing call and may start queries).
std::recursive_mutex& DnssdLock() {
  static std::recursive_mutex lock;
  return lock;
}
using DnssdGuard = std::lock_guard<std::recursive_mutex>;

constexpr std::chrono::milliseconds kListQuiet{1000};
constexpr std::chrono::milliseconds kListLimit{5000};

constexpr uint16_t kTxtRecordType = 16;
constexpr uint16_t kInternetClass = 1;

}  // namespace

Bonjour::Bonjour(std::string type, std::string name, std::string domain)
    : m_domain(OrLocal(domain)), m_type(std::move(type)), m_name(std::move(name)) {
  QuietCompatibilityNotice();
}

Bonjour::~Bonjour() {
  Stop();
  ReleaseService();
}

// Can be called repeatedly: the record and the request are each released only while their flag or
// pointer is set. Deallocating m_ref also ends the registration, browse or query behind it. The
// browse thread polls m_ref, so an object that browses has to be stopped first.
void Bonjour::ReleaseService() {
  if (m_haveTxtRecord) {
    TXTRecordDeallocate(&m_txtRecord);
    m_haveTxtRecord = false;
  }
  if (m_ref != nullptr) {
    DnssdGuard guard(DnssdLock());
    DNSServiceRefDeallocate(m_ref);
    m_ref = nullptr;
  }
  m_registered = false;
  m_browsing = false;
}

// Stop comes first because the browse thread uses the callbacks and filters cleared below. Name,
// type and domain stay; Reset replaces them afterwards.
void Bonjour::Clear() {
  Stop();
  ReleaseService();
  m_foundCallback = nullptr;
  m_foundUser = nullptr;
  m_removedCallback = nullptr;
  m_removedUser = nullptr;
  m_txtCallback = nullptr;
  m_txtUser = nullptr;
  m_filters.clear();
  m_pending = 0;
  m_resolving = false;
  m_lastError = 0;
  m_answerError = 0;
  m_host.clear();
  m_port = 0;
  m_txtMap.clear();
  m_registeredCallback = nullptr;
  m_registeredUser = nullptr;
}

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

// Processes m_ref until a reply callback sets m_answered, and returns that callback's error, the
// library's processing error, errno from poll, or kTimedOut. The callbacks run inside
// DNSServiceProcessResult, so clearing m_answered here, after the request was started, loses no
// answer.
int32_t Bonjour::WaitForOneAnswer() {
  const int fd = m_ref != nullptr ? DNSServiceRefSockFD(m_ref) : -1;
  if (fd < 0) return kNotInitialized;
  // The compatibility library may need several rounds of processing before
  // the reply callback runs; the bound covers the whole wait.
  m_answered = false;
  m_answerError = 0;
  const auto deadline = std::chrono::steady_clock::now() + m_answerTimeout;
  for (;;) {
    // Recomputed each round, so extra rounds and interrupted polls do not lengthen the wait: with
    // a timeout of 3000 ms, a round that ends after 1200 ms leaves 1800 ms for the next poll.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return kTimedOut;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) {
      DNSServiceErrorType processed;
      {
        DnssdGuard guard(DnssdLock());
        processed = DNSServiceProcessResult(m_ref);
      }
      if (processed != kDNSServiceErr_NoError) return processed;
      if (m_answered) return m_answerError;
      continue;
    }
    if (n == 0) return kTimedOut;
    if (errno != EINTR) return errno;
  }
}

int32_t Bonjour::WaitOnOwnThread() {
  int32_t result = 0;
  // The reply callback, and with it the user's registered callback, runs on this thread while the
  // caller is blocked in join. The caller must not hold DnssdLock: it is recursive only within one
  // thread, so the waiter could not take it and join would not return.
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
  // The library may have picked the name or changed it after a conflict, so the announced one
  // replaces the requested one.
  if (name != nullptr) self->m_name = name;
  self->m_registered = true;
  if (self->m_registeredCallback) self->m_registeredCallback(*self, self->m_registeredUser);
}

int32_t Bonjour::Register(uint16_t port, const TxtMap& txt) {
  Stop();
  ReleaseService();
  m_txtMap.clear();
  // With no buffer given, the library allocates the record's storage itself. m_haveTxtRecord makes
  // ReleaseService free it; until then the record is kept so that UpdateTxtValue can change it.
  TXTRecordCreate(&m_txtRecord, 0, nullptr);
  m_haveTxtRecord = true;

  int32_t error = kDNSServiceErr_NoError;
  for (const auto& [key, value] : txt) {
    // A TXT string has a single length byte for key, '=' and value together. Pairs over the limit
    // are left out without failing the registration, whereas UpdateTxtValue answers them with
    // kBadParam.
    if (key.empty() || key.size() + value.size() > kMaxTxtPair) continue;
    error = TXTRecordSetValue(&m_txtRecord, key.c_str(), static_cast<uint8_t>(value.size()), value.data());
    if (error != kDNSServiceErr_NoError) break;
  }
  if (error == kDNSServiceErr_NoError) {
    DnssdGuard guard(DnssdLock());
    // A null name lets the library choose one, which OnRegisterReply then stores. The port goes in
    // network byte order: 8080 is 0x1F90 and is sent as the bytes 1F 90.
    error = DNSServiceRegister(&m_ref, 0, kDNSServiceInterfaceIndexAny, m_name.empty() ? nullptr : m_name.c_str(),
                               m_type.c_str(), m_domain.c_str(), nullptr, htons(port),
                               TXTRecordGetLength(&m_txtRecord), TXTRecordGetBytesPtr(&m_txtRecord),
                               &Bonjour::OnRegisterReply, this);
    if (error == kDNSServiceErr_NoError && m_ref == nullptr) error = kNotInitialized;
  }
  if (error == kDNSServiceErr_NoError) error = WaitOnOwnThread();
  m_lastError = error;
  if (error != kDNSServiceErr_NoError) {
    ReleaseService();
    return error;
  }
  char host[257] = {};
  // The array is zeroed and one byte longer than the size passed, so the name is terminated even
  // if it is cut.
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
      DnssdGuard guard(DnssdLock());
      // A null record reference means the service's own TXT record. The whole record is sent
      // again, not just the changed pair.
      error = DNSServiceUpdateRecord(m_ref, nullptr, 0, TXTRecordGetLength(&m_txtRecord),
                                     TXTRecordGetBytesPtr(&m_txtRecord), 0);
    }
  }
  m_lastError = error;
  return error;
}

// The browse thread reads the callbacks without a lock, so set them before Browse.
void Bonjour::SetFoundCallback(ChildCallback callback, void* user) {
  m_foundCallback = std::move(callback);
  m_foundUser = user;
}

void Bonjour::SetRemovedCallback(ChildCallback callback, void* user) {
  m_removedCallback = std::move(callback);
  m_removedUser = user;
}

void Bonjour::SetTxtCallback(TxtCallback callback, void* user) {
  m_txtCallback = std::move(callback);
  m_txtUser = user;
}

// ---- names and TXT records

std::string Bonjour::EscapeInstanceName(const std::string& name) {
  std::string out;
  // Turns an instance name into one DNS label in text form: "a.b" becomes "a\.b", and the byte 7
  // becomes "\007". Bytes from 0x80 up pass unchanged, so UTF-8 names stay intact. InstanceNameOf
  // undoes this.
  for (unsigned char c : name) {
    if (c == '.' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03u", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Bonjour::InstanceNameOf(const std::string& fullName) {
  std::string out;
  // Reads up to the first dot without a backslash and undoes the escapes:
  // "a\.b\032c._x._tcp.local." gives "a.b c", as \032 is decimal 0*100 + 3*10 + 2 = 32, a space. A
  // lone backslash at the end is dropped.
  for (size_t i = 0; i < fullName.size(); ++i) {
    const char c = fullName[i];
    if (c == '.') break;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 >= fullName.size()) break;
    if (i + 3 < fullName.size() && std::isdigit(static_cast<unsigned char>(fullName[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(fullName[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(fullName[i + 3]))) {
      const int value = (fullName[i + 1] - '0') * 100 + (fullName[i + 2] - '0') * 10 + (fullName[i + 3] - '0');
      // A number over 255 is no byte: for "\999" only the backslash goes and "999" remains.
      if (value <= 255) {
        out += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    out += fullName[i + 1];
    ++i;
  }
  return out;
}

Bonjour::TxtMap Bonjour::ParseTxt(const void* data, size_t length) {
  TxtMap map;
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t i = 0;
  // The data is a row of strings, each behind its length byte: 3 'a' '=' '1' gives key "a" with
  // value "1". Empty strings are skipped, and null data gives an empty map.
  while (bytes != nullptr && i < length) {
    const size_t n = bytes[i++];
    if (n == 0) continue;
    // The string claims more bytes than are left: parsing ends, and the entries read so far are
    // kept. i is at most length here, so the subtraction cannot wrap.
    if (n > length - i) break;
    const std::string entry(reinterpret_cast<const char*>(bytes + i), n);
    i += n;
    const size_t eq = entry.find('=');
    std::string key = entry.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
    // emplace does not overwrite, so the first of several equal keys wins. A string without '=' is
    // a key with an empty value.
    map.emplace(std::move(key), std::move(value));
  }
  return map;
}

// ---- resolution

void DNSSD_API Bonjour::OnResolveReply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType error,
                                       const char*, const char* hostTarget, uint16_t port, uint16_t txtLen,
                                       const unsigned char* txt, void* context) {
  auto* self = static_cast<Bonjour*>(context);
  self->m_answered = true;
  if (error != kDNSServiceErr_NoError) {
    self->m_answerError = error;
    return;
  }
  self->m_port = ntohs(port);
  self->m_host = hostTarget != nullptr ? hostTarget : "";
  if (self->m_resolving) self->m_txtMap = ParseTxt(txt, txtLen);
}

int32_t Bonjour::Resolve() {
  Stop();
  ReleaseService();
  m_resolving = true;
  int32_t error;
  {
    DnssdGuard guard(DnssdLock());
    error = DNSServiceResolve(&m_ref, 0, kDNSServiceInterfaceIndexAny, m_name.c_str(), m_type.c_str(),
                              m_domain.c_str(), &Bonjour::OnResolveReply, this);
  }
  // The request is released after one answer, since it would otherwise go on reporting. A timeout
  // or an answer with an error leaves the earlier host and port in place; a request that could not
  // be started clears them.
  if (error == kDNSServiceErr_NoError && m_ref != nullptr) {
    error = WaitOnOwnThread();
    ReleaseService();
  } else {
    if (error == kDNSServiceErr_NoError) error = kNotInitialized;
    ReleaseService();
    m_host.clear();
    m_port = 0;
  }
  m_resolving = false;
  m_lastError = error;
  return error;
}

// ---- browsing

int32_t Bonjour::Browse(std::vector<Filter> filters) {
  Stop();
  ReleaseService();
  m_filters = std::move(filters);
  // Taken only after Stop has returned, because Stop locks this same non-recursive mutex.
  std::lock_guard<std::mutex> control(m_controlLock);
  int32_t error;
  {
    DnssdGuard guard(DnssdLock());
    error = DNSServiceBrowse(&m_ref, 0, kDNSServiceInterfaceIndexAny, m_type.c_str(), m_domain.c_str(),
                             &Bonjour::OnBrowseReply, this);
  }
  if (error != kDNSServiceErr_NoError || m_ref == nullptr) {
    if (error == kDNSServiceErr_NoError) error = kNotInitialized;
    ReleaseService();
    m_lastError = error;
    return error;
  }
  // Stop writes to this pipe to end a poll that is waiting in BrowseLoop.
  if (::pipe(m_wakePipe) != 0) {
    error = errno;
    ReleaseService();
    m_lastError = error;
    return error;
  }
  m_listStart = m_lastAnswer = std::chrono::steady_clock::now();
  m_listDone = false;
  // Has to be set before the thread starts, or BrowseLoop could see false and end at once.
  m_browsing = true;
  m_browseThread = qvn::platform::Thread(qvn::platform::Thread::Options{"dnssd-browse"}, [this] { BrowseLoop(); });
  return 0;
}

void Bonjour::BrowseLoop() {
  while (m_browsing) {
    std::vector<pollfd> fds;
    // The order matters below: index 0 is the wake pipe, 1 the browse request, and from 2 on the
    // children's TXT queries. The list is rebuilt each round because replies change m_children.
    fds.push_back({m_wakePipe[0], POLLIN, 0});
    const int browseFd = m_ref != nullptr ? DNSServiceRefSockFD(m_ref) : -1;
    if (browseFd < 0) {
      m_lastError = kNotInitialized;
      break;
    }
    fds.push_back({browseFd, POLLIN, 0});
    for (auto& child : m_children)
      if (child->m_ref != nullptr) fds.push_back({DNSServiceRefSockFD(child->m_ref), POLLIN, 0});

    int timeoutMs = 5000;
    if (m_listMode) {
      const auto now = std::chrono::steady_clock::now();
      // A list ends early only when no child still owes its TXT record and nothing has arrived for
      // kListQuiet. kListLimit ends it even if a child stays silent.
      const bool quiet = m_pending == 0 && now - m_lastAnswer >= kListQuiet;
      if (quiet || now - m_listStart >= kListLimit) break;
      const auto untilQuiet = m_lastAnswer + kListQuiet - now;
      const auto untilLimit = m_listStart + kListLimit - now;
      // Started 1200 ms ago with the last answer 400 ms ago, the quiet time has 600 ms left and
      // the limit 3800, so poll gets 601. If the quiet time is over but a child is pending, only
      // the limit counts. The added 1 makes up for the cut fraction of a millisecond, so poll does
      // not wake just too early.
      const auto wait = std::min(untilQuiet.count() > 0 ? untilQuiet : untilLimit, untilLimit);
      timeoutMs = static_cast<int>(std::max<long long>(
          1, std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 1));
    }
    const int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n < 0 && errno != EINTR) {
      m_lastError = errno;
      break;
    }
    if (n <= 0) continue;
    if (fds[0].revents != 0) break;
    // Processing may add or remove children: match the ready sockets again.
    for (size_t i = 1; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      DNSServiceRef ref = nullptr;
      if (i == 1) {
        ref = m_ref;
      } else {
        for (auto& child : m_children)
          if (child->m_ref != nullptr && DNSServiceRefSockFD(child->m_ref) == fds[i].fd) ref = child->m_ref;
      }
      if (ref == nullptr) continue;
      DnssdGuard guard(DnssdLock());
      const DNSServiceErrorType processed = DNSServiceProcessResult(ref);
      if (processed != kDNSServiceErr_NoError) m_lastError = processed;
    }
  }
  // Reached from every exit of the loop, errors included, so ListServices does not wait forever.
  // Setting the flag under the mutex keeps the signal from falling between its check and its wait.
  if (m_listMode) {
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_listDone = true;
    m_listDoneSignal.notify_all();
  }
}

void Bonjour::AddChild(uint32_t interfaceIndex, const char* name, const char* type, const char* domain) {
  const std::string instance = name != nullptr ? name : "";
  // Children are told apart by instance name alone, so one reported again, for example on a second
  // interface, is ignored.
  for (auto& child : m_children)
    if (child->m_name == instance) return;
  auto child = std::make_unique<Bonjour>(type != nullptr ? type : m_type, instance,
                                         domain != nullptr ? domain : m_domain);
  // Only the dot after the instance is added here; the type has to end in its own. "a.b" with
  // "_x._tcp." and "local." gives "a\.b._x._tcp.local.".
  const std::string fullName = EscapeInstanceName(instance) + "." + child->m_type + child->m_domain;
  // Flags 0: the compatibility library refuses the long-lived query flag.
  DNSServiceErrorType error;
  {
    DnssdGuard guard(DnssdLock());
    // The context is the browsing object, not the child, so OnQueryReply has to find the child by
    // name.
    error = DNSServiceQueryRecord(&child->m_ref, 0, interfaceIndex, fullName.c_str(), kTxtRecordType,
                                  kInternetClass, &Bonjour::OnQueryReply, this);
  }
  if (error != kDNSServiceErr_NoError || child->m_ref == nullptr) return;
  // The reference stays valid after the move, as only the pointer changes its owner. The callback
  // thus finds the child already listed.
  Bonjour& added = *child;
  m_children.push_back(std::move(child));
  if (m_listMode) ++m_pending;
  m_lastAnswer = std::chrono::steady_clock::now();
  if (m_foundCallback) m_foundCallback(added, m_foundUser);
}

void Bonjour::RemoveChild(const char* name) {
  const std::string instance = name != nullptr ? name : "";
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    if ((*it)->m_name != instance) continue;
    // Taken out of the list but kept alive to the end of the scope, so the removed callback still
    // gets a usable object.
    std::unique_ptr<Bonjour> child = std::move(*it);
    m_children.erase(it);
    // A child that leaves before its TXT answer no longer counts as pending; otherwise the list
    // would run to its full limit.
    if (m_listMode && !child->m_answeredTxt && m_pending > 0) --m_pending;
    child->ReleaseService();
    if (m_removedCallback) m_removedCallback(*child, m_removedUser);
    return;
  }
}

void DNSSD_API Bonjour::OnBrowseReply(DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                      DNSServiceErrorType error, const char* name, const char* type,
                                      const char* domain, void* context) {
  auto* self = static_cast<Bonjour*>(context);
  if (error != kDNSServiceErr_NoError) return;
  if (flags & kDNSServiceFlagsAdd)
    self->AddChild(interfaceIndex, name, type, domain);
  else
    self->RemoveChild(name);
  self->m_lastAnswer = std::chrono::steady_clock::now();
}

void DNSSD_API Bonjour::OnQueryReply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType error,
                                     const char* fullName, uint16_t rrtype, uint16_t rrclass, uint16_t rdlen,
                                     const void* rdata, uint32_t, void* context) {
  auto* self = static_cast<Bonjour*>(context);
  if (error != kDNSServiceErr_NoError || rrtype != kTxtRecordType || rrclass != kInternetClass) return;
  // This return also skips the count of m_pending, so list mode relies on a TXT callback being
  // set, as ListServices does.
  if (!self->m_txtCallback && self->m_filters.empty()) return;
  const TxtMap txt = ParseTxt(rdata, rdlen);
  const std::string instance = InstanceNameOf(fullName != nullptr ? fullName : "");
  Bonjour* child = nullptr;
  for (auto& c : self->m_children)
    if (c->m_name == instance) child = c.get();
  if (child == nullptr) return;
  child->m_txtMap = txt;
  if (self->m_txtCallback) self->m_txtCallback(*child, txt, self->m_txtUser);
  // The first matching filter acts and the rest are not asked, so their order matters. A filter
  // without a predicate matches any record.
  for (const auto& filter : self->m_filters) {
    if (!filter.predicate || filter.predicate(txt)) {
      if (filter.action) filter.action(*child, nullptr);
      break;
    }
  }
  // Counts each child once; later changes of its TXT record still reach the callbacks above but
  // leave m_pending alone.
  if (!child->m_answeredTxt) {
    child->m_answeredTxt = true;
    if (self->m_pending > 0) --self->m_pending;
  }
  self->m_lastAnswer = std::chrono::steady_clock::now();
}

void Bonjour::Stop() {
  std::lock_guard<std::mutex> control(m_controlLock);
  // A thread whose loop has ended by itself is still joinable and has to be joined, so both
  // conditions are checked.
  if (!m_browsing && !m_browseThread.joinable()) return;
  m_browsing = false;
  if (m_wakePipe[1] >= 0) {
    const char c = 1;
    (void)!::write(m_wakePipe[1], &c, 1);
  }
  // The thread uses m_children, m_ref and the pipe without m_controlLock, so they are released
  // only after this join. For the same reason a callback that runs on the browse thread must not
  // call Stop.
  if (m_browseThread.joinable()) m_browseThread.join();
  m_pending = 0;
  for (auto& child : m_children) child->ReleaseService();
  m_children.clear();
  for (int& fd : m_wakePipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ReleaseService();
}

int32_t Bonjour::ListServices(const std::string& domain, ServiceMap& result, const std::string& type) {
  result.clear();
  Bonjour browser(type, "", domain);
  browser.m_listMode = true;
  // Runs on the browse thread and fills the caller's map without a lock. That works because the
  // caller reads it only after Stop has joined the thread. A service whose TXT record does not
  // arrive in time is left out.
  browser.SetTxtCallback([&result](Bonjour& child, const TxtMap& txt, void*) { result[child.Name()] = txt; },
                         nullptr);
  const int32_t error = browser.Browse();
  // If Browse failed, no thread is running that could signal the end, so there is nothing to wait
  // for.
  if (error == 0) {
    std::unique_lock<std::mutex> lock(browser.m_listMutex);
    browser.m_listDoneSignal.wait(lock, [&] { return browser.m_listDone; });
  }
  browser.Stop();
  return error;
}
