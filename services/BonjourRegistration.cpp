/*
 * Advertises the service over DNS-SD as soon as every required TXT value and a positive port are
 * set. The setters store their input and, once the conditions hold, start a thread that tries to
 * register until it succeeds or is no longer wanted; later value changes go straight into the live
 * record. m_lock guards the values, the port and the flags, while m_serviceLock is held around
 * registering, updating and releasing. The two are taken one after the other, not nested, so a
 * slow DNS-SD call does not block the setters of values.
 */
#include "services/BonjourRegistration.h"
#include "platform/win32/Thread.h"

#include <sstream>

namespace jobsv2 {

// Created on the first call, which C++ makes thread-safe, and kept until the program ends.
BonjourRegistration& BonjourRegistration::Instance() {
  static BonjourRegistration instance;
  return instance;
}

BonjourRegistration::BonjourRegistration(BonjourRegistrationOptions options)
    : m_service(kBonjourServiceType, kBonjourInstanceName, ""),
      m_options(options),
      m_logger(log4cxx::Logger::getLogger("quorvane.bonjour")) {
  m_service.SetAnswerTimeout(m_options.answerTimeout);
  LOG4CXX_DEBUG(m_logger, "BonjourRegistration initialized [ " << m_service.Domain() << " / " << m_service.Type()
                                                               << " / " << m_service.Name() << " ]");
  // Required keys: Initialized() stays false until each has a value that is not empty.
  for (const char* key : {kTxtConfigSoapEndpoint, kTxtJobsSoapEndpoint, kTxtProcessorHostname, kTxtProcessorName,
                          kTxtProcessorSerialNumber, kTxtProcessorSessionUuid, kTxtProcessorUuid,
                          kTxtProcessorVersion}) {
    Declare(key, true);
  }
  // Optional: it may stay empty without holding back the registration.
  Declare(kTxtQuadrelHostname, false);
  // These two of the eight required values are known here. The other six are still missing, so
  // neither call can start the thread from the constructor.
  ResetDetail(kTxtProcessorVersion, kProcessorVersion);
  ResetDetail(kTxtProcessorName, kBonjourInstanceName);
}

// The order matters: the flags end the thread's loop, the join waits for it, and only then is the
// service released, since the thread could still complete a registration until it has ended.
BonjourRegistration::~BonjourRegistration() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopping = true;
    m_registering = false;
    m_statusCallback = nullptr;
  }
  m_wake.notify_all();
  // The thread's retry wait ends on the signal and its DNS-SD wait is
  // bounded, so the join always returns soon.
  if (m_thread.joinable()) m_thread.join();
  Unregister(false);
}

void BonjourRegistration::Declare(const std::string& key, bool required) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_declared[key] = required;
}

// Stores a value and then updates the live record, starts the registration or withdraws the
// service, depending on the state. Keys that were not declared are dropped without a message.
void BonjourRegistration::ResetDetail(const std::string& key, const std::string& value) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_declared.find(key) == m_declared.end()) return;
    auto it = m_values.find(key);
    // A key never set counts as empty, so setting it to "" takes the branch for equal values.
    const std::string current = it != m_values.end() ? it->second : std::string();
    if (current == value) {
      if (!value.empty()) {
        LOG4CXX_DEBUG(m_logger, "BonjourRegistration [" << key << "] = [" << value << "] send twice !");
      } else {
        LOG4CXX_DEBUG(m_logger, "BonjourRegistration [" << key << "] empty value replacing empty value.");
        // Creates the entry if there is none, so that Values() lists the key with an empty value.
        m_values[key];
      }
      return;
    }
    m_values[key] = value;
  }
  if (!value.empty()) {
    LOG4CXX_DEBUG(m_logger, "BonjourRegistration [" << key << "] = [" << value << "]");
  } else {
    LOG4CXX_DEBUG(m_logger, "BonjourRegistration [" << key << "] value was removed");
  }
  if (m_service.IsRegistered()) {
    int32_t code = 0;
    {
      // m_lock was released above, so other threads can read and set values while this update is
      // under way.
      std::lock_guard<std::mutex> service(m_serviceLock);
      code = m_service.UpdateTxtValue(key, value);
    }
    if (code != 0) LOG4CXX_DEBUG(m_logger, "BonjourRegistration error");
    return;
  }
  if (Initialized()) {
    StartRegistration();
  } else if (IsRegistered()) {
    Unregister(true);
  }
}

// Setting the same port again does nothing. With 0 or a negative port Initialized() is false, so a
// registered service is withdrawn.
void BonjourRegistration::SetServicePort(int port) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (port == m_port) return;
    m_port = port;
  }
  LOG4CXX_DEBUG(m_logger, "BonjourRegistration [SERVICE PORT] = " << port);
  if (Initialized()) {
    StartRegistration();
  } else if (IsRegistered()) {
    Unregister(true);
  }
}

void BonjourRegistration::SetServiceName(const std::string& name) {
  std::lock_guard<std::mutex> service(m_serviceLock);
  // The name can change only while the service is not registered; otherwise the call has no
  // effect.
  if (m_service.IsRegistered()) return;
  m_service.Reset(name, m_service.Domain(), m_service.Type());
  m_service.SetAnswerTimeout(m_options.answerTimeout);
}

// The callback gets the outcome of every attempt from then on, failed retries included. It runs on
// the registration thread.
void BonjourRegistration::SetStatusCallback(std::function<void(bool)> callback) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_statusCallback = std::move(callback);
}

// Takes no lock itself, so the caller must hold m_lock. An absent value and an empty one both
// count as missing, and `key` gets the first such name in map order.
bool BonjourRegistration::MissingRequired(std::string* key) const {
  for (const auto& [name, required] : m_declared) {
    if (!required) continue;
    auto it = m_values.find(name);
    if (it == m_values.end() || it->second.empty()) {
      if (key != nullptr) *key = name;
      return true;
    }
  }
  return false;
}

// The answer holds only for the moment of the call, which is why the thread checks the conditions
// again before and after registering.
bool BonjourRegistration::Initialized() {
  std::lock_guard<std::mutex> lock(m_lock);
  std::string key;
  if (MissingRequired(&key)) {
    LOG4CXX_DEBUG(m_logger, "BonjourRegistration Initialized : " << key << " is still empty.");
    return false;
  }
  if (m_port <= 0) {
    LOG4CXX_DEBUG(m_logger, "BonjourRegistration Initialized : trying to use port " << m_port);
    return false;
  }
  return true;
}

void BonjourRegistration::StartRegistration() {
  std::lock_guard<std::mutex> lock(m_lock);
  // A thread that is still retrying reads the new values on its next attempt, so no second one is
  // needed.
  if (m_registering || m_stopping) return;
  // Set before the thread exists, because its loop ends at once when the flag is false.
  m_registering = true;
  // A thread that is no longer wanted has cleared m_registering as its last
  // step under the lock, so joining it here cannot wait on this lock.
  if (m_thread.joinable()) m_thread.join();
  m_thread = qvn::platform::Thread([this] { RegistrationThread(); });
}

void BonjourRegistration::RegistrationThread() {
  std::unique_lock<std::mutex> lock(m_lock);
  while (m_registering && !m_registered) {
    // A value emptied or the port dropped while retrying: nothing to
    // advertise until the conditions hold again.
    if (MissingRequired(nullptr) || m_port <= 0) break;
    // Copies, so that Register runs without m_lock and the result can afterwards be compared with
    // what has changed meanwhile.
    const auto values = m_values;
    const int port = m_port;
    lock.unlock();

    int32_t code = 0;
    {
      std::lock_guard<std::mutex> service(m_serviceLock);
      code = m_service.Register(static_cast<uint16_t>(port), values);
    }
    std::function<void(bool)> callback;
    {
      std::lock_guard<std::mutex> relock(m_lock);
      callback = m_statusCallback;
    }
    // Called on a copy and with no lock held, so the callback may use methods such as Values()
    // without a deadlock.
    if (callback) callback(code == 0);
    std::ostringstream text;
    text << "BonjourRegistration: Registered with Bonjour\n\t[SERVICE PORT] = " << port << "\n";
    for (const auto& [key, value] : values) text << "\t[" << key << "] = [" << value << "]\n";
    text << "Registration performed with exit code: " << code;
    LOG4CXX_DEBUG(m_logger, text.str());

    lock.lock();
    // Example: registered with port 8080 while the port became 9090, the loop goes round and
    // registers 9090; if it became 0, the service is released and the thread ends.
    if (code == 0 && (m_port != port || MissingRequired(nullptr))) {
      // The port or a required value changed during the registration.
      if (m_port > 0 && !MissingRequired(nullptr) && m_registering) continue;  // again, with the new values
      lock.unlock();
      {
        std::lock_guard<std::mutex> service(m_serviceLock);
        // Released directly, since m_registered is still false and Unregister() would return
        // without doing anything.
        m_service.ReleaseService();
      }
      lock.lock();
      break;
    }
    if (code == 0) {
      m_registered = true;
      if (m_failedAttempts > 0) {
        LOG4CXX_INFO(m_logger, "Registered with Bonjour after " << m_failedAttempts << " failed attempt(s)");
        m_failedAttempts = 0;
      }
      // Values that changed while the registration was under way go into the
      // live record now.
      std::map<std::string, std::string> changed;
      // Example: registered with {a=1} while the values are now {a=2, b=3}, both a and b are sent.
      // Entries are emptied but not erased, so there are no removed keys to look for.
      for (const auto& [key, value] : m_values) {
        auto it = values.find(key);
        if (it == values.end() || it->second != value) changed[key] = value;
      }
      // The updates may be slow, so m_lock is given up for them and taken again before the loop is
      // left.
      lock.unlock();
      for (const auto& [key, value] : changed) {
        std::lock_guard<std::mutex> service(m_serviceLock);
        if (m_service.UpdateTxtValue(key, value) != 0) LOG4CXX_DEBUG(m_logger, "BonjourRegistration error");
      }
      lock.lock();
      break;
    }
    // DNS-SD is optional (no daemon on many hosts): said once, then the
    // retries stay in the debug log until one succeeds.
    if (m_failedAttempts++ == 0) {
      LOG4CXX_INFO(m_logger, "Can't register Bonjour : error " << code << " (is a DNS-SD daemon running?); the "
                                                                  "service is not advertised, retrying every "
                                                                  << m_options.retryInterval.count() << " ms");
    } else {
      // The test above has already counted this failure, so the first line written here says
      // attempt 2.
      LOG4CXX_DEBUG(m_logger, "Bonjour registration attempt " << m_failedAttempts << " failed: error " << code);
    }
    // The wait gives up m_lock, so setters can go on. It ends early only on a stop; a new value is
    // picked up when the interval has passed.
    m_wake.wait_for(lock, m_options.retryInterval, [this] { return m_stopping || !m_registering; });
  }
  // Each way out of the loop arrives here with m_lock held, which the join in StartRegistration()
  // relies on.
  m_registering = false;
}

// Does nothing unless the thread has marked the service as registered. The flag is cleared after
// the release, so IsRegistered() stays true until the service is gone.
void BonjourRegistration::Unregister(bool log) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_registered) return;
  }
  {
    std::lock_guard<std::mutex> service(m_serviceLock);
    if (m_service.IsRegistered()) m_service.ReleaseService();
  }
  if (log) LOG4CXX_DEBUG(m_logger, "BonjourRegistration: Unregistered with Bonjour");
  std::lock_guard<std::mutex> lock(m_lock);
  m_registered = false;
}

bool BonjourRegistration::IsRegistered() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_registered;
}

std::string BonjourRegistration::ServiceName() const {
  // Needs m_serviceLock, so the call can wait for a registration attempt in progress; Values()
  // takes only m_lock and does not.
  std::lock_guard<std::mutex> service(m_serviceLock);
  return m_service.Name();
}

std::map<std::string, std::string> BonjourRegistration::Values() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_values;
}

}  // namespace jobsv2
