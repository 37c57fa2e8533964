#pragma once

// Registrations of media in the editing suite's database, through its
// library "VelmacutDB.dll" (an installed plug-in, found by that bare name).
// One worker thread runs the queued requests; a waited request runs at once.
// Database updates never overlap.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/settings/UserSettings.h"
#include "nle_export_export.h"

// The library's entry points (C linkage). The error text is written into
// `error` (at most `errorSize` bytes with its terminating zero) on failure.
// Results: the media's database id, negative on failure.
using VmdbComputeMediaEx = int (*)(int action, const char* media, const char* xml, int databaseId,
                                   const char* dsn, const char* user, const char* password, char* error,
                                   int errorSize);
using VmdbComputeMedia = int (*)(int action, const char* media, int databaseId, const char* dsn,
                                 const char* user, const char* password, char* error, int errorSize);

class NLE_EXPORT_API CVmdbUpdater {
 public:
  enum Action { kInsert = 0, kUpdate = 1, kDelete = 2, kInsertAndUpdate = 3 };

  struct Options {
    std::string library = "VelmacutDB.dll";
    // The plug-in folders the library is looked for in, in order (empty: the
    // process's).
    std::vector<std::filesystem::path> pluginFolders;
    int retryCount = qvn::settings::kDefaultTolvoRetryCount;
    int retryIntervalMs = qvn::settings::kDefaultTolvoRetryIntervalMs;
    // The pause between attempts; the system's sleep when empty.
    std::function<void(std::chrono::milliseconds)> pause;
    // How long the destructor waits for the worker before leaving it.
    std::chrono::milliseconds stopTimeout{10000};
  };

  // Retry count and interval from the registry ("Tolvo Retry Count",
  // "Tolvo Retry Interval" under HKCU "Software\Vrk Systems\Quorvane").
  static Options OptionsFromRegistry();
  // The process's updater for these plug-in folders, made on the first use
  // of this list with the registry's options; each list of folders has its
  // own (database updates still never overlap). Shutdown destroys them all.
  static CVmdbUpdater& Instance(const std::vector<std::filesystem::path>& pluginFolders);
  static void Shutdown();

  explicit CVmdbUpdater(Options options);
  ~CVmdbUpdater();
  CVmdbUpdater(const CVmdbUpdater&) = delete;
  CVmdbUpdater& operator=(const CVmdbUpdater&) = delete;

  // Loads the library (and starts the worker) on the first success.
  bool IsDLLLoaded();
  // -1 without the library. Waited: the request's result; else 0 once queued.
  int QueueMediaUpdate(int mediaId, bool wait, const char* highMedia, const char* lowMedia, const char* highXml,
                       const char* lowXml, int action, const std::string& dsn, const std::string& user,
                       const std::string& password);
  bool GetMediaStatus(int mediaId, bool low) const;
  int NextMediaId();
  // Drops the id's queued requests and its status. 0.
  int ForgetMedia(int mediaId);
  // Requests neither taken nor finished yet.
  std::size_t PendingRequests() const;

  struct State;

 private:
  std::shared_ptr<State> m_state;
};
