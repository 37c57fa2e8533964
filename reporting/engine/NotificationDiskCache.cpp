/*
 * Keeps notifications that could not be sent as XML batch files and hands them back later, merged
 * per job. A store joins what earlier stores could not write with the new batch and writes one
 * file into the folder of the current ten minutes; if that fails, the batch waits in memory. A
 * restore first purges folders by age and then, when connected, reads the remaining files in name
 * order and removes each one it has read. Loaders on several threads fill lists of their own,
 * while the held list has no lock, so storing and restoring must not run at the same time.
 * Shutdown comes last, because it discards what is still in memory.
 */
#include "reporting/engine/NotificationDiskCache.h"

#include "platform/paths/paths.h"
#include "reporting/engine/AsyncProcessor.h"
#include "reporting/engine/NotificationsMap.h"
#include "reporting/engine/ReportingLog.h"
#include "toolbox/xmlpp/xmlwrapper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

namespace reporting {

namespace fs = std::filesystem;

namespace {

// With fewer than 25 files the calling thread loads them itself. From 25 on each loader gets a run
// of up to 25, so 60 files make loaders of 25, 25 and 10, with at most 20 running at once.
constexpr std::size_t kFilesPerLoader = 25;
constexpr std::size_t kLoaderThreads = 20;

// Folder and file names are built from UTC, which lets Restore turn them back with timegm and
// keeps them in order across changes of local time.
std::tm Utc(std::chrono::system_clock::time_point t) {
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  return tm;
}

std::string Two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string Stamp(const std::tm& tm) {
  return std::to_string(tm.tm_year + 1900) + "/" + Two(tm.tm_mon + 1) + "/" + Two(tm.tm_mday) + " " +
         Two(tm.tm_hour) + "h" + Two(tm.tm_min) + "m";
}

// Only the first "*" is a wildcard. The length test keeps prefix and suffix from sharing
// characters: "ab*ba" refuses "aba", as 3 < 4, and it also keeps the subtraction below from
// wrapping.
bool Matches(const std::string& name, const std::string& pattern) {
  const auto star = pattern.find('*');
  if (star == std::string::npos) return name == pattern;
  const std::string prefix = pattern.substr(0, star);
  const std::string suffix = pattern.substr(star + 1);
  return name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A private folder of the process user: created 0700, and refused when it
// is a link or someone else's.
bool PrivateFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  struct stat st {};
  // The result of create_directories is not looked at, since this test decides: lstat reports a
  // link as a link instead of following it, so only a real folder passes.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // A folder that already existed with other rights is brought to 0700.
  if ((st.st_mode & 0777) != 0700) ::chmod(folder.c_str(), 0700);
  return true;
}

// Reads a batch file only when it is a plain file of the process user that
// no one else may write.
bool ReadTrusted(const fs::path& file, std::string& text) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The checks go through the open descriptor, so they describe the very file that is read below,
  // even if its name is given to another file meanwhile.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (ok) {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    // The loop ends with 0 at the end of the file and with a negative value on an error. Only the
    // first counts as success, so a text cut short is never parsed.
    ok = n == 0;
  }
  ::close(fd);
  return ok;
}

// Parses "YYYY_MM_DD.HH.MM"; false when it is not one.
bool ParseStamp(const std::string& s, std::tm& tm) {
  if (s.size() != 16) return false;
  auto num = [&](std::size_t at, std::size_t len, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi;
  // The offsets follow the layout: in "2024_03_07.14.20" the year starts at 0, the month at 5, the
  // day at 8, the hour at 11 and the minute at 14.
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi)) return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59) return false;
  tm = {};
  // The tm structure counts years from 1900 and months from 0, so 2024 is kept as 124 and March as
  // 2.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  return true;
}

}  // namespace

NotificationDiskCache::NotificationDiskCache(std::string folderPattern, std::string filePattern, Options options)
    : m_folderPattern(std::move(folderPattern)), m_filePattern(std::move(filePattern)), m_options(std::move(options)) {
  m_cacheFolder = m_options.cacheFolder.empty()
                      ? qvn::platform::MapWindowsPath("C:\\Quorvane Notif Cache\\notifications")
                      : m_options.cacheFolder;
}

std::chrono::system_clock::time_point NotificationDiskCache::Now() const {
  return m_options.utcNow ? m_options.utcNow() : std::chrono::system_clock::now();
}

bool NotificationDiskCache::Initialize() {
  std::error_code ec;
  // The parents get default rights; only the cache folder itself has to be private. A false result
  // makes the engine's Start drop the cache and run without one.
  fs::create_directories(m_cacheFolder.parent_path(), ec);
  if (!PrivateFolder(m_cacheFolder)) {
    LOG4CXX_ERROR(ReportingLog(), "reporting::NotificationDiskCache::Initialize: cannot use " << m_cacheFolder.string()
                                      << " as a private folder of this user: caching is off");
    return false;
  }
  LOG4CXX_INFO(ReportingLog(), "Caching will be done in directory: " << m_cacheFolder.string());
  return true;
}

void NotificationDiskCache::WriteNotifications(const NotificationBatch& batch, std::ostream& out) {
  std::ostringstream body;
  Notification::WriteDocumentHead(body);
  for (const auto& n : batch) {
    n->WriteXml(body);
    n->DumpToFile(kDumpStored);
  }
  Notification::WriteDocumentTail(body);
  // Text mode of the system the files come from: CR LF line ends.
  for (char c : body.str()) {
    if (c == '\n') out << '\r';
    out << c;
  }
}

void NotificationDiskCache::Store(const NotificationBatch& batch) {
  LOG4CXX_INFO(ReportingLog(), "Caching " << batch.size() << " notifications.");
  // An empty batch still goes on when notifications are held, which makes such a call a new
  // attempt to write them. With nothing at all, no empty file is made.
  if (batch.empty() && m_held.empty()) return;
  // What an earlier store could not write goes first, so that the batches
  // keep their order once they are on disk.
  NotificationBatch all;
  all.reserve(m_held.size() + batch.size());
  all.insert(all.end(), m_held.begin(), m_held.end());
  all.insert(all.end(), batch.begin(), batch.end());
  if (WriteBatchFile(all)) {
    if (!m_held.empty()) LOG4CXX_INFO(ReportingLog(), m_held.size() << " notifications kept in memory are now cached.");
    m_held.clear();
    return;
  }
  // The held ones are still in m_held after a failed write, so only the new batch is added; adding
  // the joined list would double them.
  if (!batch.empty()) Hold(batch);
}

// No write is tried here, so the last attempt to save held notifications is the Store call before
// it.
void NotificationDiskCache::Shutdown() {
  if (m_held.empty()) return;
  LOG4CXX_ERROR(ReportingLog(), "reporting::NotificationDiskCache::Shutdown: " << m_held.size()
                                    << " notifications held in memory could not be cached and are lost");
  m_held.clear();
}

void NotificationDiskCache::Hold(const NotificationBatch& batch) {
  m_held.insert(m_held.end(), batch.begin(), batch.end());
  LOG4CXX_WARN(ReportingLog(), "reporting::NotificationDiskCache::Store: " << batch.size()
                                   << " notifications kept in memory until they can be cached or sent ("
                                   << m_held.size() << " held)");
  // Drops from the front, where the oldest are, until the limit is met: with a limit of 10000,
  // 9990 held and 30 new ones make 10020, and 20 are dropped.
  while (m_held.size() > m_options.heldLimit) {
    // This reference ends with the erase below, so the log line has to be written first.
    const NotificationPtr& oldest = m_held.front();
    LOG4CXX_ERROR(ReportingLog(), "reporting::NotificationDiskCache::Store: no room left for notifications: the "
                                      "oldest held one is dropped (job "
                                      << oldest->report.jobid_morvic << ", " << oldest->GetSequenceLabel() << ")");
    m_held.erase(m_held.begin());
  }
}

// Success means that the whole batch is on disk under its final name. Each step runs only while no
// error has been recorded, and the first error is the one logged.
bool NotificationDiskCache::WriteBatchFile(const NotificationBatch& batch) {
  const std::tm tm = Utc(Now());
  const std::string date = std::to_string(tm.tm_year + 1900) + "_" + Two(tm.tm_mon + 1) + "_" + Two(tm.tm_mday);
  // Integer division rounds the minute down to its ten: 14:27 gives 27 / 10 * 10 = 20, so the
  // folder ends in ".14.20" and takes the stores of 14:20 to 14:29.
  const fs::path folder =
      m_cacheFolder / ("batch_" + date + "." + Two(tm.tm_hour) + "." + Two(tm.tm_min / 10 * 10));
  if (!PrivateFolder(folder)) {
    LOG4CXX_ERROR(ReportingLog(), "reporting::NotificationDiskCache::Store: cannot use " << folder.string());
    return false;
  }
  const std::string base = "notification." + std::to_string(tm.tm_year + 1900) + "." + Two(tm.tm_mon + 1) + "." +
                           Two(tm.tm_mday) + "." + Two(tm.tm_hour) + "." + Two(tm.tm_min) + "." + Two(tm.tm_sec);
  // The batch is written whole under a name no load looks at, then linked to
  // its name: a load never meets a part of a batch, and a failed store
  // leaves nothing behind.
  const fs::path partial = folder / ("." + base + ".part");
  // Mode 0600 is what ReadTrusted later demands, as it refuses files that group or others may
  // write. O_TRUNC empties a part file left under the same name by an interrupted store.
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    LOG4CXX_ERROR(ReportingLog(), "reporting::NotificationDiskCache::Store: cannot create a batch file in "
                                      << folder.string() << ": " << std::strerror(errno));
    return false;
  }
  std::ostringstream text;
  WriteNotifications(batch, text);
  const std::string bytes = text.str();
  std::size_t done = 0;
  int error = 0;
  // One write may take only some of the bytes, so the loop goes on from where it stopped. A signal
  // only repeats the call; a result of 0 sets no errno and is reported as a full disk.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data is forced to disk before the file gets its final name, so that the name does not
  // outlive a crash that loses the content.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  // A store never replaces a batch: a name taken in the same second gets a
  // counter, written so that the names still sort in the order of storing.
  fs::path file;
  // link fails when the name exists, where rename would replace the file. The first try ends in
  // "05.xml", the next in "05~0001.xml"; "." sorts before "~", so the plain name stays first.
  for (int n = 0; error == 0 && n < 10000; ++n) {
    char counter[8];
    std::snprintf(counter, sizeof counter, "~%04d", n);
    file = folder / (base + (n == 0 ? std::string() : std::string(counter)) + ".xml");
    if (::link(partial.c_str(), file.c_str()) == 0) break;
    // A taken name leads to the next counter. Any other failure ends the loop through its
    // condition, and so does a taken name at 9999, so running out of names counts as a failed
    // store.
    if (errno != EEXIST || n == 9999) error = errno;
  }
  ::unlink(partial.c_str());
  // The part name is gone in both cases; after a successful link the data lives on under the final
  // name. The cause was saved in `error`, since the unlink may change errno.
  if (error != 0) {
    LOG4CXX_ERROR(ReportingLog(), "reporting::NotificationDiskCache::Store: writing " << partial.string()
                                      << " failed: " << std::strerror(error));
    return false;
  }
  return true;
}

void NotificationDiskCache::ListFiles(std::vector<fs::path>& result, const fs::path& folder,
                                      const std::string& pattern) {
  // Matches are appended in whatever order the system lists them, without going into subfolders. A
  // folder that is missing or cannot be read adds nothing and raises no error.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == "." || name == "..") continue;
    if (Matches(name, pattern)) result.push_back(it->path());
  }
}

void NotificationDiskCache::MergeBySession(NotificationBatch::const_iterator first,
                                           NotificationBatch::const_iterator last, NotificationBatch& batch) {
  // The map starts empty, so only the given range is merged and entries already in `batch` are
  // left alone. Callers pass older notifications before newer ones.
  NotificationsMap map;
  for (auto it = first; it != last; ++it) {
    try {
      // A notification that cannot be merged is logged and the loop goes on, so one of them does
      // not cost the rest of the range.
      map.insert(*it);
    } catch (const std::exception&) {
      LOG4CXX_ERROR(ReportingLog(), "reporting::NotificationDiskCache::MergeBySession: merging failed for job "
                                        << (*it)->report.jobid_morvic);
    }
  }
  for (auto& [job, n] : map) batch.push_back(n);
}

bool NotificationDiskCache::ReadBatch(const std::string& text, NotificationBatch& out) {
  MSXMLWrapper2::CXml xml;
  if (!xml.LoadXml(text.c_str())) return false;
  auto nodes = xml.SelectNodes("//notifications/notification");
  for (std::size_t i = 0; nodes && i < nodes->GetLength(); ++i) {
    try {
      // Each element is read within its own try block, so a bad one is skipped while its
      // neighbours are kept. It joins `out` only after ReadXml has returned, so a half-read
      // notification is not passed on.
      NotificationPtr n = Notification::Create();
      if (!n) continue;
      auto node = nodes->GetItem(i);
      n->ReadXml(node.get());
      out.push_back(n);
      n->DumpToFile(kDumpLoaded);
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(ReportingLog(), "Error occurred while loading cached notification: " << e.what());
    }
  }
  return true;
}

void NotificationDiskCache::MoveToErrors(const fs::path& file) {
  const fs::path errors = m_cacheFolder / "errors";
  PrivateFolder(errors);
  fs::path target = errors / file.filename();
  std::error_code ec;
  // A rename would replace a file of the same name, so a free one is looked for: after "a.xml"
  // comes "a.1.xml", then "a.2.xml".
  for (int n = 1; fs::exists(target, ec) && n < 10000; ++n)
    target = errors / (file.stem().string() + "." + std::to_string(n) + file.extension().string());
  fs::rename(file, target, ec);
  // On failure the file stays in its batch folder. Restore then cannot remove that folder, and a
  // later connected restore meets the file again.
  if (ec) {
    LOG4CXX_ERROR(ReportingLog(), "Moving " << file.string() << " to " << target.string() << " failed: " << ec.message());
    return;
  }
  LOG4CXX_INFO(ReportingLog(), "The file was moved to " << target.string());
}

// Runs on a pool thread or on the caller. It writes only to this loader's own `loaded` and to
// files of its own range, so loaders need no lock among themselves.
void NotificationDiskCache::GroupLoader::Load() {
  for (auto it = m_first; it != m_last; ++it) {
    std::string text;
    NotificationBatch read;
    if (ReadTrusted(*it, text) && ReadBatch(text, read)) {
      loaded.insert(loaded.end(), read.begin(), read.end());
      std::error_code ec;
      // From here on these notifications exist only in memory, and whoever receives the restored
      // batch must send or store them again.
      fs::remove(*it, ec);
    } else {
      LOG4CXX_ERROR(ReportingLog(), "Error reading file: " << it->string());
      m_cache.MoveToErrors(*it);
    }
    if (m_cache.m_options.filePause.count() > 0) std::this_thread::sleep_for(m_cache.m_options.filePause);
  }
  LOG4CXX_INFO(ReportingLog(), "Parallel processing: Loaded " << loaded.size() << " notifications.");
}

void NotificationDiskCache::PurgeFolder(const fs::path& folder) {
  LOG4CXX_INFO(ReportingLog(), "Removing     [" << folder.string() << "]");
  std::vector<fs::path> files;
  ListFiles(files, folder, m_filePattern);
  int count = 0;
  for (const auto& f : files) {
    std::error_code ec;
    if (fs::remove(f, ec)) ++count;
  }
  std::error_code ec;
  // remove deletes a folder only when it is empty, so an entry that does not match the file
  // pattern keeps the folder and leads to the FAILED line.
  if (fs::remove(folder, ec))
    LOG4CXX_INFO(ReportingLog(), "Removing     [" << folder.string() << "] successful (" << count << " files deleted)");
  else
    LOG4CXX_ERROR(ReportingLog(), "Removing     [" << folder.string() << "] FAILED (" << count << " files deleted)");
  // Stays set until the engine has reported the purge and clears it.
  m_purged = true;
}

void NotificationDiskCache::Restore(NotificationBatch& batch, bool connected, int64_t limitMinutes) {
  const auto now = Now();
  const std::tm nowTm = Utc(now);
  std::vector<fs::path> folders;
  ListFiles(folders, m_cacheFolder, m_folderPattern);
  std::vector<fs::path> remaining;
  for (const auto& folder : folders) {
    const std::string name = folder.filename().string();
    // A folder that matches the pattern but has no readable stamp keeps age 0: it is never purged
    // for age, but its files are still loaded.
    const std::string stamp = name.rfind("batch_", 0) == 0 ? name.substr(6) : std::string();
    std::tm tm{};
    int64_t age = 0;
    bool tooOld = false;
    const bool stamped = ParseStamp(stamp, tm);
    if (stamped) {
      const auto then = std::chrono::system_clock::from_time_t(timegm(&tm));
      // A stamp in the future, as after the clock was set back, also leaves the age at 0.
      if (now > then) {
        age = std::chrono::duration_cast<std::chrono::minutes>(now - then).count();
        // Age runs from the start of the ten-minute slot in whole minutes. With a limit of 60,
        // folder "14.20" is kept at 15:20:59, where the age is 60, and purged from 15:21, where it
        // is 61.
        tooOld = age > limitMinutes;
      }
    }
    LOG4CXX_INFO(ReportingLog(), "Trying to load notifications from cache (connected=" << (connected ? 1 : 0)
                                     << ") (curtime UTC = " << Stamp(nowTm) << ") (limit= " << limitMinutes
                                     << " min)");
    LOG4CXX_INFO(ReportingLog(), "Folder found [" << folder.string() << "] ---> date_time=[" << stamp << "]= UTC "
                                     << (stamped ? Stamp(tm) : std::string("-")) << " ---> " << age
                                     << " min ago ---> too_old=" << (tooOld ? 1 : 0));
    if (tooOld)
      PurgeFolder(folder);
    else
      remaining.push_back(folder);
  }
  // Purging is done even while the center is away; loading is not, so the files stay on disk until
  // they can be sent.
  if (!connected) return;
  // Notifications no store could write are handed back after those on disk,
  // which are older.
  NotificationBatch held;
  held.swap(m_held);
  if (!held.empty()) LOG4CXX_INFO(ReportingLog(), held.size() << " notifications were taken from memory.");
  std::vector<fs::path> files;
  for (const auto& folder : remaining) ListFiles(files, folder, m_filePattern);
  // The stamps are padded with zeros and run from year to second, so sorting the paths as text
  // puts them in order of storing, across folders too.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    if (!held.empty()) MergeBySession(held.begin(), held.end(), batch);
    return;
  }

  NotificationBatch loaded;
  if (files.size() < kFilesPerLoader) {
    GroupLoader loader(files.begin(), files.end(), *this);
    loader.Load();
    loaded = std::move(loader.loaded);
  } else {
    std::vector<std::unique_ptr<GroupLoader>> loaders;
    for (std::size_t at = 0; at < files.size(); at += kFilesPerLoader) {
      const std::size_t end = std::min(files.size(), at + kFilesPerLoader);
      // The loaders keep iterators into `files`, which therefore must not change until all of them
      // are done.
      loaders.push_back(std::make_unique<GroupLoader>(files.begin() + at, files.begin() + end, *this));
    }
    {
      AsyncProcessor processor(kLoaderThreads);
      // Each task holds a plain pointer; `loaders` owns the objects and outlives JoinAll, and
      // growing the vector would move only the owning pointers.
      for (auto& l : loaders) processor.Post([loader = l.get()] { loader->Load(); });
      processor.JoinAll();
    }
    // Results are joined in the order of the loaders, not in the order they finished, so the
    // sorted order of the files survives the parallel load.
    for (auto& l : loaders) loaded.insert(loaded.end(), l->loaded.begin(), l->loaded.end());
  }
  for (const auto& folder : remaining) {
    std::error_code ec;
    // Only empty folders go; one that still has a file in it is logged and kept.
    if (!fs::remove(folder, ec)) LOG4CXX_ERROR(ReportingLog(), "Error removing directory " << folder.string());
  }
  LOG4CXX_INFO(ReportingLog(), loaded.size() << " notifications were loaded from disk cache.");
  // Held ones are added before the merge, so that reports of one job from disk and from memory
  // become one entry.
  loaded.insert(loaded.end(), held.begin(), held.end());
  if (!loaded.empty()) {
    // The caller's batch may already have entries, so the log counts only what the merge added.
    const std::size_t before = batch.size();
    MergeBySession(loaded.begin(), loaded.end(), batch);
    LOG4CXX_INFO(ReportingLog(), (batch.size() - before) << " notification were left after being merged by session.");
  }
}

}  // namespace reporting
