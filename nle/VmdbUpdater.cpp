/*
 * Loads the database library on demand and runs insert, update and delete requests against it,
 * remembering for each media id what is registered and under which database id. A request is
 * either queued for the worker thread or run in the caller's thread; both ways end in
 * DoMediaUpdate, which holds a process-wide lock around the library calls. IsDLLLoaded must
 * succeed before a request is accepted, as it also starts the worker. The updater and its worker
 * share ownership of the state, so a worker that outlasts the destructor still has it.
 */
#include "nle/VmdbUpdater.h"

#include <log4cxx/logger.h>

#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "platform/win32/Thread.h"

#include "platform/plugin/LoadedModule.h"
#include "mediavocab/settings/UserSettings.h"

namespace {

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("vrknles.tolvo.database"); }

constexpr int kErrorSize = 1024;

const char* ActionName(int action) {
  switch (action) {
    case 0: return "Insert";
    case 1: return "Update";
    case 2: return "Delete";
    case 3: return "Insert and update";
    default: return "unknown action";
  }
}

// Owns copies of all its text, so the caller's pointers need to last only for the call that makes
// the request.
struct Request {
  int mediaId = 0;
  std::string highMedia, highXml, lowMedia, lowXml;
  int action = 0;
  std::string dsn, user, password;
};

// What the database is known to hold for one media id. Equal high and low ids mean that both share
// one database record.
struct MediaStatus {
  int highId = 0;
  int lowId = 0;
  bool high = false;
  bool low = false;
};

// Building a std::string from a null pointer is undefined, so null becomes empty text here.
std::string Text(const char* s) { return s != nullptr ? s : ""; }

std::mutex& ProcessUpdateLock() {
  // Deliberately not freed: a detached worker may still lock it while the process destroys its
  // static objects.
  static auto* lock = new std::mutex;
  return *lock;
}

}  // namespace

// Everything the updater shares with its worker. queueLock guards the queue, the status map,
// lastId and the two flags; loadLock covers loading the library and starting the worker, and is
// released before an update takes the other locks.
struct CVmdbUpdater::State {
  Options options;

  std::mutex loadLock;  // IsDLLLoaded, one caller at a time
  std::unique_ptr<qvn::platform::plugin::LoadedModule> module;
  VmdbComputeMediaEx computeEx = nullptr;
  VmdbComputeMedia compute = nullptr;

  // One database update at a time in the process, whichever updater runs
  // it; taken before queueLock.
  std::mutex& updateLock = ProcessUpdateLock();
  mutable std::mutex queueLock;
  std::list<std::unique_ptr<Request>> queue;
  std::map<int, MediaStatus> status;
  // The highest media id handed out or passed in so far.
  int lastId = 0;

  std::condition_variable wake;  // work or stop
  // Set when a request is queued and cleared by the worker once it finds or leaves the queue
  // empty, both under queueLock.
  bool work = false;
  bool stop = false;
  qvn::platform::Thread worker;

  bool Loaded() {
    std::lock_guard lock(loadLock);
    // module is set only after an entry point was found, so a failed load is tried again on the
    // next call.
    if (module != nullptr && (computeEx != nullptr || compute != nullptr)) return true;
    LOG4CXX_INFO(Log(), "Vmdb DLL not loaded yet. Trying to open...");
    qvn::platform::plugin::LoadError failure;
    auto opened = qvn::platform::plugin::LoadedModule::Open(
        {options.library, "media database", {}, {"ComputeMediaEx", "ComputeMedia"}, {}}, options.pluginFolders,
        failure);
    std::string error = failure.text;
    if (opened != nullptr) {
      // The extended entry is preferred because it also takes the XML path; the plain one is
      // looked up only when it is absent.
      computeEx = opened->EntryAs<VmdbComputeMediaEx>("ComputeMediaEx");
      if (computeEx != nullptr) {
        LOG4CXX_INFO(Log(), "GetProcAddress of ComputeMediaEx successfully.");
      } else {
        compute = opened->EntryAs<VmdbComputeMedia>("ComputeMedia");
        if (compute != nullptr) {
          LOG4CXX_INFO(Log(), "GetProcAddress of ComputeMedia successfully.");
        } else {
          LOG4CXX_ERROR(Log(), "Failed to GetProcAddress.");
          error = qvn::platform::plugin::MissingEntryText(options.library, "ComputeMedia");
        }
      }
    }
    if (computeEx == nullptr && compute == nullptr) {
      LOG4CXX_ERROR(Log(), "FAILED to Initialize VelmacutDB.dll" << (error.empty() ? "" : " [" + error + "]"));
      return false;
    }
    // Keeps the library loaded for as long as the entry points may be called.
    module = std::move(opened);
    LOG4CXX_INFO(Log(), "Vmdb DLL loaded successfully");
    return true;
  }

  void Pause() const {
    const std::chrono::milliseconds interval(options.retryIntervalMs);
    // A supplied pause function replaces the real sleep, so retries can run without waiting.
    if (options.pause) options.pause(interval);
    else std::this_thread::sleep_for(interval);
  }

  int Call(int action, const std::string& media, const std::string& xml, int databaseId, const Request& r,
           std::string& error) const {
    // Zeroed so that the error reads as empty when the library writes nothing.
    char text[kErrorSize] = {};
    // The plain entry has no XML parameter, so with it the description path is not passed on.
    const int result = computeEx != nullptr
                           ? computeEx(action, media.c_str(), xml.c_str(), databaseId, r.dsn.c_str(),
                                       r.user.c_str(), r.password.c_str(), text, kErrorSize)
                           : compute(action, media.c_str(), databaseId, r.dsn.c_str(), r.user.c_str(),
                                     r.password.c_str(), text, kErrorSize);
    // Ends the text even if the library fills all 1024 bytes.
    text[kErrorSize - 1] = '\0';
    error = text;
    return result;
  }

  // Attempts up to the retry count; the last result.
  int Attempts(int action, const std::string& media, const std::string& xml, int databaseId, const Request& r,
               const char* what, std::string& error) const {
    // A count of zero or less still gives one attempt. With a count of 3 and constant failure
    // there are three calls and two pauses, since none follows the last. DoMediaUpdate holds
    // updateLock throughout, so retries delay every other update in the process.
    const int count = std::max(1, options.retryCount);
    int result = -1;
    for (int n = 1; n <= count; ++n) {
      result = Call(action, media, xml, databaseId, r, error);
      if (result >= 0) break;
      LOG4CXX_WARN(Log(), "[" << r.mediaId << "] " << what << "[Attempt " << n << " on " << count
                              << "] : Request FAILED");
      if (n < count) Pause();
    }
    return result;
  }

  // Chooses the library's action from the one asked for and the current registration; -1 means no
  // call. An update of an unregistered media becomes 3, insert and update, while an insert of a
  // registered one or a delete of an unregistered one becomes -1.
  static int DatabaseAction(int action, bool registered) {
    switch (action) {
      case 0: return registered ? -1 : 0;
      case 1:
      case 3: return registered ? 1 : 3;
      case 2: return registered ? 2 : -1;
      default: return -1;
    }
  }

  // Runs the given request, or the first queued one when given is null. Returns 0 on success or
  // when nothing had to be done, and -1 when the library is missing or a call failed.
  int DoMediaUpdate(std::unique_ptr<Request> given) {
    if (!Loaded()) return -1;
    std::lock_guard update(updateLock);
    std::unique_lock queued(queueLock);
    // Must be read before the move, which leaves given null in either case.
    const bool fromQueue = !given;
    std::unique_ptr<Request> request = std::move(given);
    if (fromQueue) {
      // The flag can be set with nothing queued, for instance after ForgetMedia removed the last
      // request.
      if (queue.empty()) {
        work = false;
        return 0;
      }
      request = std::move(queue.front());
      queue.pop_front();
    }
    // A copy, because other threads may change the map once queueLock is released.
    MediaStatus entry;
    if (const auto it = status.find(request->mediaId); it != status.end()) entry = it->second;
    // Lets other threads queue requests and read statuses during slow library calls. updateLock
    // stays held, so no second update overlaps.
    queued.unlock();

    const Request& r = *request;
    LOG4CXX_INFO(Log(), "[" << r.mediaId << "] Media High : iAction [" << r.action << "] = [" << ActionName(r.action)
                            << "] ; media path [" << r.highMedia << "] ; XML file path [" << r.highXml
                            << "] ; MediaID [" << entry.highId << "]");
    if (!r.lowMedia.empty())
      LOG4CXX_INFO(Log(), "[" << r.mediaId << "] Media Low : iAction [" << r.action << "] = ["
                              << ActionName(r.action) << "] ; media path [" << r.lowMedia << "] ; XML file path ["
                              << r.lowXml << "] ; MediaID [" << entry.lowId << "]");
    int h = DatabaseAction(r.action, entry.high);
    int l = DatabaseAction(r.action, entry.low);
    if (r.action < 0 || r.action > 3)
      LOG4CXX_DEBUG(Log(), "[" << r.mediaId << "] pMedia->iInsertUpdateOrDelete has an unknown value [" << r.action
                               << "]");
    // With both media under one record, say id 42, a single delete covers them. The high side is
    // then cleared to 0 while the low side still says 42, and that difference is what makes the
    // status be erased below.
    if (h == 2 && l == 2 && entry.highId == entry.lowId) l = -1;

    int result = 0;
    std::string error;
    int highId = entry.highId, lowId = entry.lowId;
    if (h != -1) highId = Attempts(h, r.highMedia, r.highXml, entry.highId, r, "", error);
    std::string lowError;
    // After a failed high insert or update the low media is not tried, but a low delete runs even
    // if the high delete failed. With no high call needed, the low one goes ahead by itself.
    const bool lowRuns = l != -1 && !r.lowMedia.empty() && (h == -1 || highId >= 0 || l == 2);
    if (lowRuns) lowId = Attempts(l, r.lowMedia, r.lowXml, entry.lowId, r, "LOW : ", lowError);

    queued.lock();
    // Looked up again, since the map was unlocked during the calls.
    MediaStatus& stored = status[r.mediaId];
    if (h != -1) {
      // A failure leaves the stored id and flag as they were, so the next request starts from the
      // last known registration.
      if (highId < 0) {
        LOG4CXX_ERROR(Log(), "[" << r.mediaId << "] Media Update FAILED [error " << highId << ": " << error << "]");
        result = -1;
      } else if (h == 2) {
        stored.highId = 0;
        stored.high = false;
        LOG4CXX_INFO(Log(), "[" << r.mediaId << "] Media deleted [ID " << highId << "]");
      } else {
        stored.highId = highId;
        stored.high = true;
        LOG4CXX_INFO(Log(), "[" << r.mediaId << "] Media successfully updated [ID " << highId << "]");
      }
    }
    if (lowRuns) {
      if (lowId < 0) {
        LOG4CXX_ERROR(Log(), "[" << r.mediaId << "] LOW : Media Update FAILED [error " << lowId << ": " << lowError
                                 << "]");
        result = -1;
      } else if (l == 2) {
        stored.lowId = 0;
        stored.low = false;
        LOG4CXX_INFO(Log(), "[" << r.mediaId << "] LOW : Media deleted [ID " << lowId << "]");
      } else {
        stored.lowId = lowId;
        stored.low = true;
        LOG4CXX_INFO(Log(), "[" << r.mediaId << "] LOW : Media successfully updated [ID " << lowId << "]");
      }
    }
    // A deleted media is forgotten once its registrations are gone or its
    // low one went with the record it shared.
    if (r.action == kDelete && ((!stored.high && !stored.low) || stored.highId != stored.lowId))
      status.erase(r.mediaId);
    // Requests queued during the library calls keep the flag set, so the worker goes on without
    // needing another wake-up.
    if (fromQueue && queue.empty()) work = false;
    return result;
  }

  // The worker's loop. The inner block releases queueLock before DoMediaUpdate, which must take
  // updateLock first. A stop is noticed only between requests, so a running one first finishes its
  // retries.
  void Run() {
    for (;;) {
      {
        std::unique_lock lock(queueLock);
        // The condition covers spurious wake-ups and a notification sent before the wait began.
        wake.wait(lock, [this] { return stop || work; });
        if (stop) break;
      }
      DoMediaUpdate(nullptr);
    }
  }
};

CVmdbUpdater::Options CVmdbUpdater::OptionsFromRegistry() {
  Options options;
  const auto take = [](qvn::settings::CreatedOrRead read) {
    if (read.created) LOG4CXX_INFO(Log(), "Created key [" << read.name << "] with value [" << read.value << "]");
    return read.value;
  };
  options.retryCount = take(qvn::settings::TolvoRetryCount());
  options.retryIntervalMs = take(qvn::settings::TolvoRetryIntervalMs());
  return options;
}

namespace {
std::mutex g_instanceLock;
// One updater per list of plug-in folders asked for.
std::map<std::vector<std::filesystem::path>, std::unique_ptr<CVmdbUpdater>> g_instances;
}  // namespace

CVmdbUpdater& CVmdbUpdater::Instance(const std::vector<std::filesystem::path>& pluginFolders) {
  std::lock_guard lock(g_instanceLock);
  // The key is the ordered list, so the same folders in another order get another updater. If
  // construction throws, the slot stays null and the next call tries again.
  std::unique_ptr<CVmdbUpdater>& made = g_instances[pluginFolders];
  if (!made) {
    Options options = OptionsFromRegistry();
    options.pluginFolders = pluginFolders;
    made = std::make_unique<CVmdbUpdater>(std::move(options));
  }
  return *made;
}

// References obtained from Instance are invalid after this; a later Instance call makes a new
// updater.
void CVmdbUpdater::Shutdown() {
  std::map<std::vector<std::filesystem::path>, std::unique_ptr<CVmdbUpdater>> gone;
  {
    std::lock_guard lock(g_instanceLock);
    // Only the swap is done under the lock. The updaters are destroyed at the end of the function,
    // because each may wait for its worker up to its stop timeout.
    gone.swap(g_instances);
  }
}

CVmdbUpdater::CVmdbUpdater(Options options) : m_state(std::make_shared<State>()) {
  m_state->options = std::move(options);
}

CVmdbUpdater::~CVmdbUpdater() {
  State& s = *m_state;
  if (!s.worker.joinable()) return;
  {
    std::lock_guard lock(s.queueLock);
    // Set under queueLock so that the worker cannot miss it between testing its condition and
    // going to sleep. Requests not yet started are dropped.
    s.stop = true;
    s.queue.clear();
  }
  s.wake.notify_all();
  const auto ms = static_cast<uint32_t>(s.options.stopTimeout.count());
  if (s.worker.Join(ms) == qvn::platform::WaitStatus::Signaled) {
    s.module.reset();
    return;
  }
  // The worker keeps the state (and the library) alive until it ends.
  LOG4CXX_ERROR(Log(), "Vmdb worker did not stop within " << ms << " ms; left running");
  s.worker.detach();
}

bool CVmdbUpdater::IsDLLLoaded() {
  if (!m_state->Loaded()) return false;
  // Taken only after Loaded has released it, since a std::mutex cannot be locked twice by one
  // thread. It keeps two callers from both starting a worker.
  std::lock_guard lock(m_state->loadLock);
  if (!m_state->worker.joinable()) {
    // The thread captures the shared state and not this object, which may be destroyed first.
    std::shared_ptr<State> state = m_state;
    m_state->worker = qvn::platform::Thread(qvn::platform::Thread::Options{"vmdb-updater"}, [state] { state->Run(); });
  }
  return true;
}

int CVmdbUpdater::QueueMediaUpdate(int mediaId, bool wait, const char* highMedia, const char* lowMedia,
                                   const char* highXml, const char* lowXml, int action, const std::string& dsn,
                                   const std::string& user, const std::string& password) {
  if (!IsDLLLoaded()) return -1;
  auto request = std::make_unique<Request>();
  request->mediaId = mediaId;
  request->highMedia = Text(highMedia);
  request->lowMedia = Text(lowMedia);
  request->highXml = Text(highXml);
  request->lowXml = Text(lowXml);
  request->action = action;
  request->dsn = dsn;
  request->user = user;
  request->password = password;
  {
    std::lock_guard lock(m_state->queueLock);
    // Ids chosen by the caller also raise the counter: after id 7, NextMediaId gives 8 or more.
    if (mediaId > m_state->lastId) m_state->lastId = mediaId;
    // Keeps the status of a known id; a new one starts with nothing registered.
    m_state->status.try_emplace(mediaId);
    if (!wait) {
      m_state->queue.push_back(std::move(request));
      m_state->work = true;
    }
  }
  // A waited request never enters the queue, so it can overtake requests queued earlier for the
  // same id.
  if (wait) return m_state->DoMediaUpdate(std::move(request));
  m_state->wake.notify_all();
  return 0;
}

bool CVmdbUpdater::GetMediaStatus(int mediaId, bool low) const {
  std::lock_guard lock(m_state->queueLock);
  const auto it = m_state->status.find(mediaId);
  // An unknown or forgotten id counts as not registered.
  if (it == m_state->status.end()) return false;
  return low ? it->second.low : it->second.high;
}

int CVmdbUpdater::NextMediaId() {
  std::lock_guard lock(m_state->queueLock);
  // Incremented first, so numbering starts at 1 in a fresh updater.
  return ++m_state->lastId;
}

int CVmdbUpdater::ForgetMedia(int mediaId) {
  std::lock_guard lock(m_state->queueLock);
  // A request the worker has already taken is no longer in the queue and still runs.
  m_state->queue.remove_if([mediaId](const std::unique_ptr<Request>& r) { return r->mediaId == mediaId; });
  m_state->status.erase(mediaId);
  return 0;
}

std::size_t CVmdbUpdater::PendingRequests() const {
  std::lock_guard lock(m_state->queueLock);
  return m_state->queue.size();
}
