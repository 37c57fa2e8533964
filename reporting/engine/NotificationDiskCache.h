#pragma once

#include "reporting/engine/Notification.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace reporting {

using NotificationBatch = std::vector<NotificationPtr>;

class NotificationCacheInterface {
 public:
  virtual ~NotificationCacheInterface() = default;
  virtual bool Initialize() = 0;
  virtual void Store(const NotificationBatch& batch) = 0;
  // Purges batches older than `limitMinutes`; when connected, appends every
  // stored notification to `batch`, merged per job.
  virtual void Restore(NotificationBatch& batch, bool connected, int64_t limitMinutes) = 0;
  virtual void Shutdown() = 0;
  virtual bool OldNotificationsPurged() { return m_purged; }
  virtual void SetOldNotificationsPurged(bool purged) { m_purged = purged; }

 protected:
  bool m_purged = false;
};

struct DiskCacheOptions {
  // Empty: the mapped "C:\Quorvane Notif Cache\notifications".
  std::filesystem::path cacheFolder;
  // UTC now; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> utcNow;
  // Pause after each file loaded.
  std::chrono::milliseconds filePause{10};
  // Notifications held in memory while no batch file can be written; past
  // it the oldest are dropped.
  std::size_t heldLimit = 10000;
};

// Batches on disk: one XML file per store, in folders of ten minutes
// ("batch_YYYY_MM_DD.HH.M0"). Folders are private to the process user and a
// file that is not the user's own, or that others may write, is moved to
// "errors" unread.
class NotificationDiskCache : public NotificationCacheInterface {
 public:
  using Options = DiskCacheOptions;


  NotificationDiskCache(std::string folderPattern, std::string filePattern, Options options = {});

  bool Initialize() override;
  void Store(const NotificationBatch& batch) override;
  void Restore(NotificationBatch& batch, bool connected, int64_t limitMinutes) override;
  void Shutdown() override;

  std::filesystem::path GetCacheFolder() const { return m_cacheFolder; }
  void WriteNotifications(const NotificationBatch& batch, std::ostream& out);

  // Entries of `folder` whose names match `pattern` ("prefix*suffix").
  static void ListFiles(std::vector<std::filesystem::path>& result, const std::filesystem::path& folder,
                        const std::string& pattern);
  static void MergeBySession(NotificationBatch::const_iterator first, NotificationBatch::const_iterator last,
                             NotificationBatch& batch);
  // The notifications of one batch file's text; unreadable elements are
  // skipped and logged. False when the text is not an XML document.
  static bool ReadBatch(const std::string& text, NotificationBatch& out);

  class GroupLoader {
   public:
    GroupLoader(std::vector<std::filesystem::path>::const_iterator first,
                std::vector<std::filesystem::path>::const_iterator last, NotificationDiskCache& cache)
        : m_first(first), m_last(last), m_cache(cache) {}
    void Load();
    NotificationBatch loaded;

   private:
    std::vector<std::filesystem::path>::const_iterator m_first, m_last;
    NotificationDiskCache& m_cache;
  };

 private:
  std::chrono::system_clock::time_point Now() const;
  void MoveToErrors(const std::filesystem::path& file);
  void PurgeFolder(const std::filesystem::path& folder);
  // Writes one batch file; false (nothing left on disk) when it cannot.
  bool WriteBatchFile(const NotificationBatch& batch);
  void Hold(const NotificationBatch& batch);

  std::string m_folderPattern;
  std::string m_filePattern;
  Options m_options;
  std::filesystem::path m_cacheFolder;
  // Stored notifications no batch file could take, oldest first; only the
  // engine's thread stores and restores.
  NotificationBatch m_held;
};

}  // namespace reporting
