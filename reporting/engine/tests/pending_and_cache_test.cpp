/*
 * Checks the parts beneath the engine one at a time: the map that holds one entry per job, the
 * runner for parallel tasks, and the disk cache that stores batches as XML and restores them. The
 * cache tests work in a temporary folder with a clock they set themselves, so names and ages are
 * exact. They initialize the cache, store at chosen times and then restore. The second argument of
 * Restore tells whether the center is connected: without a connection no notifications are handed
 * back, but folders that are too old are still purged.
 */
#include "reporting/engine/AsyncProcessor.h"
#include "reporting/engine/NotificationDiskCache.h"
#include "reporting/engine/NotificationsMap.h"

#include "testsupport/testsupport.h"
#include "reporting/engine/tests/notification_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <atomic>
#include <ctime>
#include <fstream>

namespace reporting {
namespace {

namespace fs = std::filesystem;

using enginetest::Make;

// Takes the full year and a month from 1 to 12; timegm reads the fields as UTC, so the result does
// not depend on the machine's time zone.
std::chrono::system_clock::time_point Utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

TEST(NotificationsMap, OneEntryPerJobMergedIntoTheFirst) {
  NotificationsMap map;
  auto first = Make("B", kStateStarted);
  EXPECT_EQ(map.insert(first), first);
  auto a = Make("A", kStateStarted);
  EXPECT_EQ(map.insert(a), a);
  // The map returns the entry that now stands for the job. Here that is the older object, updated
  // in place, so pointers to it stay current.
  auto held = map.insert(Make("B", kStateProcessing, "40"));
  EXPECT_EQ(held, first);
  EXPECT_EQ(first->report.state, kStateProcessing);
  EXPECT_EQ(first->report.status_percentcompleted, "40");
  ASSERT_EQ(map.size(), 2u);
  // Iteration follows the job id and not the order of insertion: A came second but stands first.
  EXPECT_EQ(map.begin()->second, a);
}

TEST(AsyncProcessor, RunsEveryTaskInBoundedWaves) {
  std::atomic<int> active{0}, peak{0}, done{0};
  {
    AsyncProcessor processor(15);
    // Forty tasks under a bound of 15 cannot all run at once, so the processor has to wait for
    // some before starting others.
    for (int i = 0; i < 40; ++i) {
      processor.Post([&] {
        const int now = ++active;
        int seen = peak.load();
        // Raises the peak without overwriting a higher value from another task: a failed exchange
        // reloads seen, and the loop ends once seen is at least now.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        --active;
        ++done;
      });
    }
    processor.JoinAll();
    EXPECT_EQ(done.load(), 40);
    // Posting after JoinAll shows that the processor can be used again. The counters are declared
    // outside the block, so they outlive this last task.
    processor.Post([&] { ++done; });
  }  // the destructor joins what was started since
  EXPECT_EQ(done.load(), 41);
  EXPECT_LE(peak.load(), 15);
}

class DiskCacheTest : public ::testing::Test {
 protected:
  DiskCacheOptions Options() {
    DiskCacheOptions o;
    o.cacheFolder = dir.Path() / "notifications";
    // The member is read at each call, so moving it also moves the time for a cache that already
    // exists.
    o.utcNow = [this] { return now; };
    o.filePause = std::chrono::milliseconds(0);
    return o;
  }
  // Directory order is unspecified, hence the sort. The pattern matches folders too, so the same
  // helper counts batch folders and files.
  std::vector<fs::path> Files(const fs::path& folder) {
    std::vector<fs::path> out;
    NotificationDiskCache::ListFiles(out, folder, "*");
    std::sort(out.begin(), out.end());
    return out;
  }
  qvn::testsupport::TempDir dir{"qvn-notifcache-"};
  std::chrono::system_clock::time_point now = Utc(2026, 3, 5, 14, 37, 9);
};

TEST_F(DiskCacheTest, StoresPrivateFilesNamedByTheClockAndNeverReplacesOne) {
  NotificationDiskCache cache("batch_*", "*.xml", Options());
  ASSERT_TRUE(cache.Initialize());
  cache.Store({Make("J1", kStateStarted)});
  // Same second as the store before, so the plain name is taken and this file gets the suffix
  // ~0001.
  cache.Store({Make("J2", kStateFinished)});
  // An empty batch writes nothing, which is why only two files are expected.
  cache.Store({});
  const fs::path folder = cache.GetCacheFolder() / "batch_2026_03_05.14.30";
  auto files = Files(folder);
  ASSERT_EQ(files.size(), 2u);
  // Sorted as stored: the restore merges in this order.
  EXPECT_EQ(files[0].filename(), "notification.2026.03.05.14.37.09.xml");
  // A dot sorts before a tilde, so the suffixed file follows the plain one.
  EXPECT_EQ(files[1].filename(), "notification.2026.03.05.14.37.09~0001.xml");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask removes the file type bits, leaving the permissions: only the owner has access to the
  // folder and its files.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(files[1].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = qvn::testsupport::ReadFile(files[0]);
  // With position 0, rfind can match only at the very start, so this compares the opening lines
  // byte for byte, line ends included.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<notifications>\r\n\t<notification>\r\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("\t\t<jobid_morvic>J1</jobid_morvic>\r\n"), std::string::npos);
  // The closing tag has 16 characters and its line end 2, which makes 18.
  EXPECT_EQ(text.substr(text.size() - 18), "</notifications>\r\n");
}

TEST_F(DiskCacheTest, RestoreMergesPerJobAndEmptiesTheCache) {
  NotificationDiskCache cache("batch_*", "*.xml", Options());
  ASSERT_TRUE(cache.Initialize());
  cache.Store({Make("J1", kStateStarted), Make("J2", kStateStarted)});
  // The clock now shows 14:48, late enough for a second batch folder.
  now += std::chrono::minutes(11);
  cache.Store({Make("J1", kStateProcessing, "60")});

  NotificationBatch batch;
  // Without a connection the files must stay, as nothing could be posted.
  cache.Restore(batch, false, 120);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(Files(cache.GetCacheFolder()).size(), 2u);

  cache.Restore(batch, true, 120);
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0]->report.jobid_morvic, "J1");
  // J1's start from the older file was merged with its later progress, so three stored reports
  // come back as two.
  EXPECT_EQ(batch[0]->report.state, kStateProcessing);
  EXPECT_EQ(batch[0]->report.status_percentcompleted, "60");
  EXPECT_EQ(batch[1]->report.jobid_morvic, "J2");
  // The batch folders are removed along with their files.
  EXPECT_TRUE(Files(cache.GetCacheFolder()).empty());
  EXPECT_FALSE(cache.OldNotificationsPurged());
}

TEST_F(DiskCacheTest, PurgesFoldersOverTheLimitOnly) {
  // The limit itself is still allowed: a folder 120 minutes old stays, one of 121 minutes goes.
  const struct {
    int minutesLater;
    bool purged;
  } cases[] = {{120, false}, {121, true}};
  for (const auto& c : cases) {
    // The folder stamp is rounded down, so a store at exactly 12:30 makes the folder's age equal
    // to the minutes added below.
    now = Utc(2026, 3, 5, 12, 30, 0);
    DiskCacheOptions o = Options();
    // Each case has a folder of its own, so leftovers of one cannot affect the other.
    o.cacheFolder = dir.Path() / ("case" + std::to_string(c.minutesLater));
    NotificationDiskCache cache("batch_*", "*.xml", o);
    ASSERT_TRUE(cache.Initialize());
    cache.Store({Make("J", kStateStarted)});
    // A folder without a stamp is never too old.
    fs::create_directories(o.cacheFolder / "batch_odd");
    now += std::chrono::minutes(c.minutesLater);
    NotificationBatch batch;
    cache.Restore(batch, false, 120);
    EXPECT_EQ(cache.OldNotificationsPurged(), c.purged) << c.minutesLater;
    EXPECT_EQ(fs::exists(o.cacheFolder / "batch_2026_03_05.12.30"), !c.purged) << c.minutesLater;
    EXPECT_TRUE(fs::exists(o.cacheFolder / "batch_odd"));
  }
}

TEST_F(DiskCacheTest, UnreadableOrUntrustedFilesGoToErrorsAndTheRestLoads) {
  NotificationDiskCache cache("batch_*", "*.xml", Options());
  ASSERT_TRUE(cache.Initialize());
  cache.Store({Make("good", kStateStarted)});
  // Three files are placed beside the good one: one that breaks off in the middle, one that is
  // well formed but writable by everyone, and one with an incomplete record ahead of a complete
  // one.
  const fs::path folder = cache.GetCacheFolder() / "batch_2026_03_05.14.30";
  {
    std::ofstream bad(folder / "a-broken.xml");
    bad << "<notifications><notification>";
  }
  ::chmod((folder / "a-broken.xml").c_str(), 0600);
  {
    std::ofstream open(folder / "b-shared.xml");
    open << "<?xml version=\"1.0\"?><notifications><notification><jobid_morvic>evil</jobid_morvic>"
            "<notification_type>3</notification_type><state>Started</state></notification></notifications>";
  }
  ::chmod((folder / "b-shared.xml").c_str(), 0666);
  {
    std::ofstream partial(folder / "c-partial.xml");
    // The record for x lacks its type and state and is dropped. The one for y loads, so the file
    // does not count as unreadable and is not moved to errors.
    partial << "<notifications><notification><jobid_morvic>x</jobid_morvic></notification>"
               "<notification><jobid_morvic>y</jobid_morvic><notification_type>3</notification_type>"
               "<state>Finished</state></notification></notifications>";
  }
  ::chmod((folder / "c-partial.xml").c_str(), 0600);

  NotificationBatch batch;
  cache.Restore(batch, true, 120);
  ASSERT_EQ(batch.size(), 2u);
  // The batch is ordered by job id: good precedes y although c-partial.xml sorts before the stored
  // file's name.
  EXPECT_EQ(batch[0]->report.jobid_morvic, "good");
  EXPECT_EQ(batch[1]->report.jobid_morvic, "y");
  auto errors = Files(cache.GetCacheFolder() / "errors");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].filename(), "a-broken.xml");
  EXPECT_EQ(errors[1].filename(), "b-shared.xml");
}

TEST_F(DiskCacheTest, ManyFilesLoadInStoredOrderOnLoaderThreads) {
  NotificationDiskCache cache("batch_*", "*.xml", Options());
  ASSERT_TRUE(cache.Initialize());
  for (int i = 0; i < 60; ++i) {
    // Each file brings a job of its own and one more report for the shared job, so 60 files give
    // 61 jobs.
    cache.Store({Make("J" + std::to_string(100 + i), kStateStarted), Make("same", kStateProcessing, std::to_string(i))});
    now += std::chrono::seconds(1);
  }
  NotificationBatch batch;
  cache.Restore(batch, true, 120);
  ASSERT_EQ(batch.size(), 61u);
  EXPECT_EQ(batch[0]->report.jobid_morvic, "J100");
  // Capital J sorts before small s, which puts the shared job last.
  EXPECT_EQ(batch[60]->report.jobid_morvic, "same");
  // The job's reports merged in the order they were stored.
  EXPECT_EQ(batch[60]->report.status_percentcompleted, "59");
}

// While it lives, a write past BYTES into a file fails (EFBIG, as a full
// disk fails it with ENOSPC) instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    // The signal is ignored before the limit drops, and the destructor restores the limit before
    // the handler; in the other order a write could end the process.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit keeps its value, since an ordinary process
    // could not raise it again.
    const rlimit limit{bytes, m_old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_handler);
  }
  // A copy would restore the old limit and handler a second time, possibly while another limit is
  // in force.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_old{};
  void (*m_handler)(int) = SIG_DFL;
};

std::vector<std::string> Jobs(const NotificationBatch& batch) {
  std::vector<std::string> jobs;
  for (const auto& n : batch) jobs.push_back(n->report.jobid_morvic);
  return jobs;
}

// A store that cannot write its file leaves nothing on disk and keeps the
// batch in memory: a later store writes it first, or a connected restore
// hands it back; past the bound the oldest go first.
TEST_F(DiskCacheTest, AStoreWithoutRoomLeavesNoFileAndKeepsItsBatch) {
  DiskCacheOptions options = Options();
  options.heldLimit = 2;
  NotificationDiskCache cache("batch_*", "*.xml", options);
  ASSERT_TRUE(cache.Initialize());
  const fs::path folder = cache.GetCacheFolder() / "batch_2026_03_05.14.30";
  {
    // The opening lines take 40 + 17 + 17 = 74 bytes, so with 64 each store fails before its first
    // field is written.
    FileSizeLimit full(64);
    cache.Store({Make("J1", kStateStarted)});
    cache.Store({Make("J2", kStateStarted)});
  }
  EXPECT_TRUE(Files(folder).empty());
  // With room again, one file takes the held J1 and J2 ahead of the new J3.
  cache.Store({Make("J3", kStateStarted)});
  const auto files = Files(folder);
  ASSERT_EQ(files.size(), 1u);
  NotificationBatch read;
  ASSERT_TRUE(NotificationDiskCache::ReadBatch(qvn::testsupport::ReadFile(files[0]), read));
  EXPECT_EQ(Jobs(read), (std::vector<std::string>{"J1", "J2", "J3"}));
  // Removed so that the second half starts with nothing on disk.
  fs::remove(files[0]);

  {
    FileSizeLimit full(64);
    // Three held batches exceed the limit of 2, so K1, the oldest, is dropped.
    for (const char* job : {"K1", "K2", "K3"}) cache.Store({Make(job, kStateFinished)});
    NotificationBatch batch;
    // Without a connection the held batches stay in memory, just as files stay on disk.
    cache.Restore(batch, false, 120);
    EXPECT_TRUE(batch.empty());
    cache.Restore(batch, true, 120);
    EXPECT_EQ(Jobs(batch), (std::vector<std::string>{"K2", "K3"}));
  }
  EXPECT_TRUE(Files(folder).empty());
  // Held batches are handed back once; a second restore finds neither files nor memory to draw
  // from.
  NotificationBatch again;
  cache.Restore(again, true, 120);
  EXPECT_TRUE(again.empty());
}

// A cached record's target count sizes its list before any target is read:
// a count beyond a job's destinations drops that record, not the batch.
TEST(NotificationDiskCache, ATargetCountBeyondAJobsDestinationsDropsTheRecord) {
  struct Row {
    const char* count;
    bool loaded;
  };
  // 1024 equals ReportData::kMaxTargets and is the highest count accepted, 1025 is one above it.
  // The last row reads as 22222222 after its leading zeros, far beyond the bound.
  for (const Row row : {Row{"2", true}, Row{"1024", true}, Row{"1025", false}, Row{"0000022222222", false}}) {
    SCOPED_TRACE(row.count);
    const std::string text = std::string(
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<notifications>\n"
                                 "<notification><jobid_morvic>J1</jobid_morvic><notification_type>3</notification_type>"
                                 "<state>Processing</state><targets_number>") +
                             row.count +
                             "</targets_number><targets_target0_destination>a</targets_target0_destination>"
                             "</notification>\n<notification><jobid_morvic>J2</jobid_morvic>"
                             "<notification_type>3</notification_type><state>Processing</state>"
                             "<targets_number>1</targets_number></notification>\n</notifications>\n";
    NotificationBatch batch;
    ASSERT_TRUE(NotificationDiskCache::ReadBatch(text, batch));
    // J2 is valid in each row, so dropping J1 leaves one record and the read still succeeds.
    ASSERT_EQ(batch.size(), row.loaded ? 2u : 1u);
    KeyValues last;
    batch.back()->GetKeyValues(last);
    EXPECT_NE(std::find(last.begin(), last.end(), std::make_pair(std::string("jobid_morvic"), std::string("J2"))),
              last.end());
    if (row.loaded) {
      // The count must come back as it was stored, although the record names a value for target 0
      // only.
      KeyValues first;
      batch.front()->GetKeyValues(first);
      EXPECT_NE(std::find(first.begin(), first.end(),
                          std::make_pair(std::string("targets_number"), std::string(row.count))),
                first.end());
    }
  }
}

}  // namespace
}  // namespace reporting
