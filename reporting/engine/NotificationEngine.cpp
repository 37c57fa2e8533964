/*
 * Collects job notifications from callers and posts them to a notification center from a worker
 * thread, with a cache as the way out while the center does not answer. Add merges into a pending
 * map; each cycle takes back what the cache has, joins the pending ones that are ready, posts the
 * batch in chunks and stores what failed. The pending map, the running flag, the stop event and
 * the interrupted list each have their own lock, because callers, the worker and posting threads
 * meet there. Stop ends the worker first and only then sends or caches what is left.
 */
#include "reporting/engine/NotificationEngine.h"

#include "reporting/engine/AsyncProcessor.h"
#include "reporting/engine/ReportingLog.h"
#include "reporting/notifcenter/NotificationCenter.h"

#include <sstream>
#include <thread>

namespace reporting {

namespace {

// A batch of up to 50 is posted on the calling thread. A larger one is cut into runs of 50, with
// at most 15 posting at once, so one full wave carries 750 notifications.
constexpr std::size_t kChunk = 50;
constexpr std::size_t kPostingThreads = 15;

// Only the starting value of m_endpoint: the first CreateNotificationCenter call finds no client
// and takes the address from the settings.
const char* kLocalCenter = "http://localhost:48888/Services/Notification/NotificationCenter";

// In seconds. It spaces the cycles that take everything pending and probe an idle center, and it
// also serves as the time-out when the worker stops itself.
int ActiveFrequency(const ReportingSettings& s) {
  return s.SOAPBonjourEnabed != 0 ? s.SOAPBonjourFrequency : s.SOAPManualFrequency;
}

}  // namespace

std::shared_ptr<NotificationEngine> NotificationEngine::Engine() {
  static std::mutex lock;
  // Never destroyed: at exit the logging it uses may already be gone. The
  // reporter's destruction has stopped it and flushed what was pending.
  static auto* engine = new std::shared_ptr<NotificationEngine>();
  std::lock_guard<std::mutex> guard(lock);
  LOG4CXX_TRACE(ReportingLog(), "NotificationEngine Get instance");
  if (!*engine) *engine = std::make_shared<NotificationEngine>();
  return *engine;
}

NotificationEngine::NotificationEngine(EngineOptions options)
    : log4cxxStream("quorvane.reporting", "Notification Engine "), m_options(std::move(options)),
      m_endpoint(kLocalCenter) {
  // The client for the local center is made on the worker's first cycle:
  // building it here would block the caller on the network.
  LOG4CXX_INFO(ReportingLog(), "NotificationEngine Creating instance");
}

NotificationEngine::~NotificationEngine() {
  LOG4CXX_INFO(ReportingLog(), "Stopping NotificationEngine");
  try {
    // An exception leaving a destructor would end the process, so a failed flush is swallowed
    // here.
    Stop();
  } catch (...) {
  }
  // A worker left behind by a stop time-out still uses this object.
  std::unique_lock<std::mutex> lock(m_workerLock);
  m_workerDone.wait(lock, [this] { return m_workers == 0; });
  lock.unlock();
  LOG4CXX_INFO(ReportingLog(), "NotificationEngine Stopped");
}

// Returns a copy taken under the store's lock, so one cycle or one chunk works with a consistent
// set of values even while they are being changed.
ReportingSettings NotificationEngine::CurrentSettings() const {
  if (m_options.settings) return m_options.settings();
  ReportingSettingsStore& store = GetReportingSettings();
  std::lock_guard<std::mutex> lock(store.lock);
  return store.settings;
}

std::chrono::steady_clock::time_point NotificationEngine::MonotonicNow() const {
  return m_options.monotonicNow ? m_options.monotonicNow() : std::chrono::steady_clock::now();
}

bool NotificationEngine::IsRunning() {
  std::lock_guard<std::mutex> lock(m_runningLock);
  return m_running;
}

std::size_t NotificationEngine::PendingCount() {
  std::lock_guard<std::mutex> lock(m_pendingLock);
  return m_pending.size();
}

void NotificationEngine::LogLine(const std::string& line) {
  // Posting threads share this object's stream; the lock keeps their lines from mixing.
  std::lock_guard<std::mutex> lock(m_logLock);
  *this << line << std::endl;
}

void NotificationEngine::Status(const std::string& host, bool connected) {
  if (m_statusCallback) m_statusCallback(host, connected);
}

void NotificationEngine::Add(const NotificationPtr& notification) {
  // A notification without a state is dropped silently, just like an empty pointer.
  if (!notification || notification->report.state == kStateNotSet) return;
  try {
    notification->DumpToFile(kDumpAdded);
    NotificationPtr held;
    {
      std::lock_guard<std::mutex> lock(m_pendingLock);
      // insert returns the notification the map now holds: the same one when the job was new,
      // another when this one was merged into it. Dumping is done outside the lock to keep callers
      // from waiting on it.
      held = m_pending.insert(notification);
    }
    if (held != notification) held->DumpToFile(kDumpMerged);
  } catch (const std::exception& e) {
    // Callers of Add are not told of the failure; it ends in the log.
    LOG4CXX_ERROR(ReportingLog(), "Error occurred when adding notification for job "
                                      << notification->report.jobid_morvic << ": " << e.what());
  }
}

void NotificationEngine::Start(const std::string& senderName, StatusCallback callback) {
  LOG4CXX_DEBUG(ReportingLog(), "Start");
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    if (m_running) {
      LOG4CXX_DEBUG(ReportingLog(), "Already runnin");
      return;
    }
    // The flag is claimed under the lock before anything is set up, so of two calls at the same
    // time only one goes on.
    m_running = true;
  }
  m_statusCallback = std::move(callback);
  m_senderName = senderName;
  LOG4CXX_INFO(ReportingLog(), "Creating cache interface ...");
  if (!m_cache) m_cache = std::make_shared<NotificationDiskCache>("batch_*", "*.xml", m_options.cache);
  if (!m_cache) {
    LOG4CXX_INFO(ReportingLog(), "Notification caching will be disabled.");
  } else if (!m_cache->Initialize()) {
    LOG4CXX_ERROR(ReportingLog(), "Error initializing notification caching. Caching will be disabled.");
    m_cache->Shutdown();
    m_cache.reset();
  }
  // Files from an earlier run may be waiting, so a fresh start assumes the cache holds something
  // until a connected restore has emptied it.
  m_cacheMayHold = m_cache != nullptr;
  LOG4CXX_INFO(ReportingLog(), "Starting NotificationEngine ...");
  {
    std::lock_guard<std::mutex> lock(m_stopLock);
    // A stop event left over from an earlier run would end the new loop at its first wait.
    m_stopEvent = false;
  }
  m_firstLog = true;
  m_lastSettings = CurrentSettings();
  m_lastConnected = false;
  {
    std::lock_guard<std::mutex> lock(m_workerLock);
    // Counted before the thread exists, so the destructor cannot see 0 while a worker is just
    // starting.
    ++m_workers;
  }
  // What the worker reads without a lock, such as the callback, the sender name and the cache, has
  // to be set before this line.
  m_thread = std::make_shared<qvn::platform::Thread>(qvn::platform::Thread::Options{"qvn-notif-engine"}, [this] {
    ProcessNotificationsLoop();
    // The count drops and the signal is given under the lock, so the destructor cannot go on and
    // destroy the condition variable while it is still being notified.
    std::lock_guard<std::mutex> lock(m_workerLock);
    --m_workers;
    m_workerDone.notify_all();
  });
}

void NotificationEngine::CreateNotificationCenter(const ReportingSettings& settings) {
  const std::string wanted = settings.GetNotificationCenterUrl();
  // The client is kept from cycle to cycle and rebuilt only when the configured address differs
  // from the one in use.
  if (notifCenter && wanted == m_endpoint) return;
  m_endpoint = wanted;
  auto center = std::make_unique<NotificationCenter>(m_endpoint, this, m_options.serviceNamespace);
  center->SetTimeout(m_options.clientTimeoutSeconds);
  notifCenter = std::move(center);
}

namespace {

// The fault of a cycle is told without letting the telling end the thread
// (a log that cannot be written is what often failed the cycle).
void LogCycleFault(const std::string& text) {
  try {
    LOG4CXX_ERROR(ReportingLog(), text);
    LOG4CXX_ERROR(ReportingLog(), "Restarting the processing loop");
  } catch (...) {
  }
}

}  // namespace

void NotificationEngine::ProcessNotificationsLoop() {
  // The first due cycle comes one full frequency after this moment; until then the result of the
  // probe below stands, unless a post changes it.
  auto lastDue = MonotonicNow();
  CreateNotificationCenter(CurrentSettings());
  bool connected = notifCenter->IsAlive();
  Status(notifCenter->GetEndPointHost(), connected);
  // The probe can take long, and a stop may have come in the meantime.
  if (!IsRunning()) {
    LOG4CXX_DEBUG(ReportingLog(), "Processing loop: notifCenter.IsAlive() ---> TIMEOUT, IsRunning=FALSE ---> return");
    return;
  }
  while (IsRunning()) {
    bool leave = false;
    try {
      leave = RunCycle(connected, lastDue);
    } catch (const std::exception& e) {
      LogCycleFault(std::string("Error occurred in reporting::NotificationEngine::ProcessNotificationsLoop: ") +
                    e.what());
    } catch (...) {
      LogCycleFault("Unknown error occurred in reporting::NotificationEngine::ProcessNotificationsLoop. "
                    "Possible memory corruption.");
    }
    if (leave) return;
    // Also after a failed cycle: a fault that repeats must not spin.
    std::unique_lock<std::mutex> lock(m_stopLock);
    // A stop ends the wait at once instead of after a full period. The predicate also covers a
    // stop that came before the wait and wake-ups without a signal.
    if (m_stopSignal.wait_for(lock, m_options.period, [this] { return m_stopEvent; })) {
      LOG4CXX_INFO(ReportingLog(),
                   "Processing loop: WaitForSingleObject(m_stopEvent) ---> StopEvent set ---> exit Loop");
      return;
    }
  }
}

// One cycle; true when the loop must end.
bool NotificationEngine::RunCycle(bool& connected, std::chrono::steady_clock::time_point& lastDue) {
  const ReportingSettings settings = CurrentSettings();
  // The settings are read anew in each cycle, so switching the mode away from 2 ends the worker
  // from within; StopThread notices this and does not wait for its own thread.
  if (settings.ReportMode != 2) {
    StopThread(std::chrono::seconds(ActiveFrequency(settings)));
    return true;
  }
  CreateNotificationCenter(settings);
  const std::string host = notifCenter->GetEndPointHost();
  // Lets Stop know that the center has answered at least once, so that a last probe is worth its
  // time.
  if (connected) m_bNeverAlive = false;
  LogReportingSettings(settings, host, connected);

  NotificationBatch batch;
  if (m_cache) {
    // Also called while disconnected, because old batches are purged then too; `batch` stays empty
    // in that case.
    m_cache->Restore(batch, connected, settings.CacheTimeLimit);
    if (connected) m_cacheMayHold = false;
    if (m_cache->OldNotificationsPurged()) {
      LOG4CXX_WARN(ReportingLog(), "Old notifications purged !");
      m_cache->SetOldNotificationsPurged(false);
    }
  }
  bool due = false;
  const auto now = MonotonicNow();
  // Whole seconds are compared: with a frequency of 60, a cycle at 59.9 s counts 59 and is not
  // due, while one at 60.0 s is.
  if (std::chrono::duration_cast<std::chrono::seconds>(now - lastDue).count() >= ActiveFrequency(settings)) {
    due = true;
    lastDue = now;
  }
  const std::size_t restored = batch.size();
  RetrieveAddedNotifications(batch, due);
  // Restored and pending notifications are each merged already, so a second merge is needed only
  // when both are present. The restored ones come first and count as the older.
  if (restored > 0 && batch.size() > restored) MergeInOrder(batch);

  if (!batch.empty() && !connected && m_cacheMayHold && m_cache) {
    // Batches of an earlier failure wait in the cache: what is newer joins
    // them, so that nothing overtakes them once the center answers.
    LogNotificationsSequence(batch.begin(), batch.end(), "Caching:");
    m_cache->Store(batch);
    batch.clear();
    // While disconnected the center is probed only in due cycles. A success takes effect in the
    // next cycle, which restores the cache and sends everything in order.
    if (due) {
      connected = notifCenter->IsAlive();
      Status(host, connected);
    }
    return false;
  }
  if (!batch.empty()) {
    if (ProcessNotifications(batch, true)) {
      // A batch that went through proves that the center answers, so no separate probe is made.
      connected = true;
      Status(host, true);
    } else {
      connected = false;
      if (m_cache) m_cacheMayHold = true;
      // With a stop under way no status is reported; Stop deals with what is left.
      if (!IsRunning()) return true;
      Status(host, false);
    }
  } else if (due) {
    connected = notifCenter->IsAlive();
    Status(host, connected);
  }
  return false;
}

void NotificationEngine::MergeInOrder(NotificationBatch& batch) {
  NotificationBatch merged;
  NotificationDiskCache::MergeBySession(batch.begin(), batch.end(), merged);
  batch.swap(merged);
}

void NotificationEngine::RetrieveAddedNotifications(NotificationBatch& batch, bool takeAll) {
  std::lock_guard<std::mutex> lock(m_pendingLock);
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    const ReportData& r = it->second->report;
    // Started and finished reports go out at once, and so do processing ones with a start time.
    // The others wait for a due cycle, and until then newer reports of the same job can merge into
    // them. With `takeAll` nothing stays behind.
    const bool now = takeAll || r.state == kStateStarted || r.state == kStateFinished ||
                     (r.state == kStateProcessing && !r.status_start_datetime.empty());
    if (now) {
      batch.push_back(it->second);
      it = m_pending.erase(it);
    } else {
      ++it;
    }
  }
}

bool NotificationEngine::ProcessNotifications(NotificationBatch& batch, bool checkRunning) {
  // Shared by all chunks of this batch and read only after they are done. Notifications set aside
  // because of a stop go to m_interrupted instead and do not turn the result false.
  FailedList failed;
  auto work = [this, checkRunning, &failed](NotificationBatch::iterator first, NotificationBatch::iterator last) {
    SendNotification(first, last, checkRunning, failed);
  };
  if (batch.size() <= kChunk)
    work(batch.begin(), batch.end());
  else
    PostNotificationsAsynch(batch.begin(), batch.end(), work);
  std::lock_guard<std::mutex> lock(failed.lock);
  if (failed.items.empty()) return true;
  LogNotificationsSequence(failed.items.begin(), failed.items.end(), "Caching:");
  if (m_cache) m_cache->Store(failed.items);
  LOG4CXX_INFO(ReportingLog(), "Caching done");
  return false;
}

void NotificationEngine::PostNotificationsAsynch(
    NotificationBatch::iterator first, NotificationBatch::iterator last,
    const std::function<void(NotificationBatch::iterator, NotificationBatch::iterator)>& work) {
  LOG4CXX_INFO(ReportingLog(), "Starting parallel processing for " << (last - first) << " notifications ...");
  AsyncProcessor processor(kPostingThreads);
  // The test is "greater than", so the last run is never empty: 120 gives 50, 50 and 20, and 100
  // gives 50 and 50.
  while (static_cast<std::size_t>(last - first) > kChunk) {
    // `first` is copied into the task before it moves on; a reference would let tasks see a later
    // position.
    processor.Post([work, first] { work(first, first + kChunk); });
    first += kChunk;
  }
  if (first != last) processor.Post([work, first, last] { work(first, last); });
  // The tasks use iterators into the caller's batch and its failed list, so none may still run
  // when this returns.
  processor.JoinAll();
  LOG4CXX_INFO(ReportingLog(), "Finished parallel processing.");
}

void NotificationEngine::SendNotification(NotificationBatch::iterator first, NotificationBatch::iterator last,
                                          bool checkRunning, FailedList& failed) {
  const ReportingSettings settings = CurrentSettings();
  // Each chunk has its own client and log stream, since several chunks run at the same time.
  log4cxxStream workerLog("quorvane.reporting", "Notification Engine ");
  NotificationCenter center(settings.GetNotificationCenterUrl(), &workerLog, m_options.serviceNamespace);
  center.SetTimeout(m_options.clientTimeoutSeconds);
  auto it = first;
  for (; it != last; ++it) {
    // Stop passes false for its final flush: the engine no longer counts as running then, and with
    // the check nothing would be sent.
    if (checkRunning && !IsRunning()) {
      std::lock_guard<std::mutex> lock(m_interruptedLock);
      // The unsent rest is kept for Stop, which sends it before anything else.
      m_interrupted.insert(m_interrupted.end(), it, last);
      LogNotificationsSequence(first, it, "Sent:");
      return;
    }
    {
      std::lock_guard<std::mutex> lock(failed.lock);
      // Once one chunk has failed, the others give up before their next post instead of each
      // waiting for a time-out; their unsent rest joins the failed list.
      if (!failed.items.empty()) break;
    }
    KeyValues pairs;
    (*it)->GetKeyValues(pairs);
    const int result = center.PostNotification(pairs, (*it)->report.jobid_morvic, m_senderName);
    if (result != 0) {
      LogLine("Can't send notification, retval = " + std::to_string(result));
      // `it` stays on the notification that failed, so that one is stored too: in a chunk of 50
      // failing at index 12, 12 are logged as sent and 38 are kept.
      break;
    }
    (*it)->DumpToFile(kDumpPosted);
    if (m_options.postPause.count() > 0) std::this_thread::sleep_for(m_options.postPause);
  }
  LogNotificationsSequence(first, it, "Sent:");
  if (it != last) {
    std::lock_guard<std::mutex> lock(failed.lock);
    failed.items.insert(failed.items.end(), it, last);
  }
}

void NotificationEngine::StopThread(std::chrono::seconds timeout) {
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    if (!m_running) return;
    // Cleared before the stop event is set, so a worker that is woken up, or is between two posts,
    // already sees it. A second caller returns above without waiting.
    m_running = false;
  }
  LOG4CXX_INFO(ReportingLog(), "Stopping NotificationEngine ... (timeout=" << timeout.count() << " seconds)");
  {
    std::lock_guard<std::mutex> lock(m_stopLock);
    // Set under the lock the worker waits with, so the signal cannot fall between its test of the
    // flag and its sleep.
    m_stopEvent = true;
  }
  m_stopSignal.notify_all();
  std::shared_ptr<qvn::platform::Thread> thread = std::move(m_thread);
  if (thread && thread->joinable()) {
    // A thread cannot join itself; this is the case when RunCycle finds another report mode.
    if (thread->IsCurrent()) {
      // The worker stopping itself: it ends on return, nothing to wait for.
      thread->detach();
    } else if (thread->Join(static_cast<uint32_t>(timeout.count() * 1000)) != qvn::platform::WaitStatus::Signaled) {
      // It leaves at its next running check; the destructor waits for that.
      thread->detach();
    }
  }
  LOG4CXX_INFO(ReportingLog(), "NotificationEngine Stopped");
}

void NotificationEngine::Stop() {
  LOG4CXX_DEBUG(ReportingLog(), "Stop");
  const ReportingSettings settings = CurrentSettings();
  // Returns at once when the worker has already ended itself; the flush below still runs.
  StopThread(m_options.stopTimeout);
  if (settings.ReportMode == 2) {
    CreateNotificationCenter(settings);
    NotificationBatch taken;
    {
      std::lock_guard<std::mutex> lock(m_interruptedLock);
      taken.swap(m_interrupted);
    }
    bool connected = false;
    if (!m_bNeverAlive) {
      LOG4CXX_DEBUG(ReportingLog(), "Before notifCenter.IsAlive()");
      // Interrupted notifications mean that a batch was being posted when the stop came, which is
      // taken as a sign that the center answers, and the probe is spared.
      connected = !taken.empty() || notifCenter->IsAlive();
      LOG4CXX_DEBUG(ReportingLog(), "connected=" << (connected ? 1 : 0));
    } else {
      LOG4CXX_DEBUG(ReportingLog(), "m_bNeverAlive=true ---> connected=0");
    }
    if (!taken.empty()) {
      LogNotificationsSequence(taken.begin(), taken.end(), "Interrupted:");
      // These were taken earlier than what is pending now, so they go first. If they fail they are
      // in the cache already, and the pending ones follow them there below.
      if (!ProcessNotifications(taken, false)) connected = false;
      taken.clear();
    }
    NotificationBatch batch;
    if (connected) {
      LOG4CXX_DEBUG(ReportingLog(), "Restore from cache");
      if (m_cache) m_cache->Restore(batch, true, settings.CacheTimeLimit);
      LOG4CXX_DEBUG(ReportingLog(), "Before RetrieveAddedNotifications");
      const std::size_t restored = batch.size();
      RetrieveAddedNotifications(batch, true);
      if (restored > 0 && batch.size() > restored) MergeInOrder(batch);
      LOG4CXX_DEBUG(ReportingLog(), "Before ProcessNotifications");
      if (!batch.empty()) ProcessNotifications(batch, false);
    } else if (m_cache) {
      LOG4CXX_DEBUG(ReportingLog(), "Add notifs to cache");
      LOG4CXX_DEBUG(ReportingLog(), "Before RetrieveAddedNotifications");
      // Everything pending is taken, ready or not, as no later cycle will come for it.
      RetrieveAddedNotifications(batch, true);
      LOG4CXX_DEBUG(ReportingLog(), "Before m_cache->Store");
      // Called even with an empty batch, which gives notifications held in memory a last chance to
      // reach the disk before Shutdown drops them.
      m_cache->Store(batch);
      LOG4CXX_DEBUG(ReportingLog(), "After m_cache->Store");
    }
  }
  if (m_cache) {
    LOG4CXX_DEBUG(ReportingLog(), "Before m_cache->Shutdown");
    m_cache->Shutdown();
    // A later Start then builds and initializes a new cache.
    m_cache.reset();
  }
  LOG4CXX_DEBUG(ReportingLog(), "End");
}

void NotificationEngine::LogReportingSettings(const ReportingSettings& settings, const std::string& host,
                                              bool connected) {
  // The state is logged on the first cycle and after that only when it changes, so a center that
  // stays away does not fill the log in each period.
  if (m_firstLog || connected != m_lastConnected) {
    if (connected)
      LOG4CXX_INFO(ReportingLog(), "Now reporting to NotificationCenter at " << host);
    else
      LOG4CXX_WARN(ReportingLog(), "NotificationCenter at " << host << " is inaccessible at this time.");
    m_lastConnected = connected;
  }
  if (m_firstLog || !(settings == m_lastSettings)) {
    LOG4CXX_INFO(ReportingLog(), "Reporting settings: \n" << settings.Describe(host));
    m_lastSettings = settings;
  }
  m_firstLog = false;
}

void NotificationEngine::LogNotificationsSequence(NotificationBatch::const_iterator first,
                                                  NotificationBatch::const_iterator last, const std::string& label) {
  // An empty range writes no line; otherwise the labels go into one line, such as "Sent: 17s 18f
  // ".
  if (first == last) return;
  std::ostringstream line;
  line << label << " ";
  for (auto it = first; it != last; ++it) line << (*it)->GetSequenceLabel() << " ";
  LOG4CXX_INFO(ReportingLog(), line.str());
}

}  // namespace reporting
