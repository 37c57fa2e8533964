#pragma once

#include "jobs/model/Log4cxxStream.h"
#include "platform/win32/Thread.h"
#include "reporting/engine/NotificationDiskCache.h"
#include "reporting/engine/NotificationsMap.h"
#include "mediavocab/settings/reporting/ReportingSettings.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class NotificationCenter;

namespace reporting {

// What the engine waits on and reads the time from; tests shorten or drive
// them.
struct EngineOptions {
  std::chrono::milliseconds period{250};
  std::chrono::milliseconds postPause{10};
  std::chrono::seconds stopTimeout{10};
  int clientTimeoutSeconds = 5;
  // Frequencies are counted on this clock; empty: steady_clock.
  std::function<std::chrono::steady_clock::time_point()> monotonicNow;
  // The settings of each cycle; empty: the process-wide store.
  std::function<ReportingSettings()> settings;
  // The disk cache's folder, clock and pause.
  DiskCacheOptions cache;
  // The center's service namespace; empty: the default.
  std::string serviceNamespace;
};

// The process-wide engine: one pending notification per job, posted to the
// notification center when due, cached on disk while the center is away.
class NotificationEngine : public log4cxxStream {
 public:
  using StatusCallback = std::function<void(const std::string& host, bool connected)>;

  static std::shared_ptr<NotificationEngine> Engine();

  explicit NotificationEngine(EngineOptions options = {});
  ~NotificationEngine() override;
  NotificationEngine(const NotificationEngine&) = delete;
  NotificationEngine& operator=(const NotificationEngine&) = delete;

  void Start(const std::string& senderName, StatusCallback callback);
  void Stop();
  void Add(const NotificationPtr& notification);
  bool IsRunning();

  // Replaces the cache before Start (tests); an empty pointer makes Start
  // create the disk cache.
  void SetCache(std::shared_ptr<NotificationCacheInterface> cache) { m_cache = std::move(cache); }
  std::size_t PendingCount();

  // Chunks of more than 50 notifications go out on up to 15 threads.
  void PostNotificationsAsynch(NotificationBatch::iterator first, NotificationBatch::iterator last,
                               const std::function<void(NotificationBatch::iterator, NotificationBatch::iterator)>& work);

 private:
  struct FailedList {
    std::mutex lock;
    NotificationBatch items;
  };

  void ProcessNotificationsLoop();
  bool RunCycle(bool& connected, std::chrono::steady_clock::time_point& lastDue);
  void RetrieveAddedNotifications(NotificationBatch& batch, bool takeAll);
  bool ProcessNotifications(NotificationBatch& batch, bool checkRunning);
  void SendNotification(NotificationBatch::iterator first, NotificationBatch::iterator last, bool checkRunning,
                        FailedList& failed);
  void StopThread(std::chrono::seconds timeout);
  void CreateNotificationCenter(const ReportingSettings& settings);
  void LogReportingSettings(const ReportingSettings& settings, const std::string& host, bool connected);
  static void LogNotificationsSequence(NotificationBatch::const_iterator first, NotificationBatch::const_iterator last,
                                       const std::string& label);
  ReportingSettings CurrentSettings() const;
  std::chrono::steady_clock::time_point MonotonicNow() const;
  void Status(const std::string& host, bool connected);
  // Lines of parallel workers stay whole.
  void LogLine(const std::string& line);
  // Older restored notifications merged with newer taken ones per job.
  static void MergeInOrder(NotificationBatch& batch);

  EngineOptions m_options;
  std::string m_endpoint;
  std::unique_ptr<NotificationCenter> notifCenter;
  std::string m_senderName;
  NotificationsMap m_pending;
  std::mutex m_pendingLock;
  NotificationBatch m_interrupted;
  std::mutex m_interruptedLock;
  bool m_running = false;
  std::mutex m_runningLock;
  std::shared_ptr<qvn::platform::Thread> m_thread;
  // The stop event: set by StopThread, waited on by the loop.
  std::mutex m_stopLock;
  std::condition_variable m_stopSignal;
  bool m_stopEvent = false;
  std::shared_ptr<NotificationCacheInterface> m_cache;
  // Whether the cache may hold batches not yet restored while connected:
  // while it does, nothing newer of a job goes out before them.
  bool m_cacheMayHold = true;
  bool m_bNeverAlive = true;
  bool m_firstLog = true;
  ReportingSettings m_lastSettings;
  bool m_lastConnected = false;
  StatusCallback m_statusCallback;
  std::mutex m_logLock;
  std::mutex m_workerLock;
  std::condition_variable m_workerDone;
  int m_workers = 0;
};

}  // namespace reporting
