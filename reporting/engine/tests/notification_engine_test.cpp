/*
 * Runs the notification engine against a simulated center and checks which posts arrive, in what
 * order, how progress is merged, and what the disk cache holds when posting fails. The fixture
 * owns the peer, the cache folder, the settings and a clock moved by hand. The engine reads
 * settings and clock through callbacks while a test changes them, so the settings sit behind a
 * mutex and the clock is atomic. Tests wait for posts or files to appear instead of sleeping for a
 * fixed time, and stop the engine before the final checks.
 */
#include "reporting/engine/NotificationEngine.h"

#include "sim/notifycenter/NotifyCenterPeer.h"
#include "testsupport/testsupport.h"
#include "reporting/engine/tests/notification_fixture.h"

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace reporting {
namespace {

namespace fs = std::filesystem;
using qvn::testpeers::NotifyCenterPeer;
using Clock = std::chrono::steady_clock;

// The messages of "quorvane.reporting" while it lives.
class ReportingLogCapture {
 public:
  ReportingLogCapture() : m_app(std::make_shared<Appender>()) {
    log4cxx::Logger::getLogger("quorvane.reporting")->addAppender(m_app);
  }
  // Detaching keeps messages of later tests out of this text and ends the logger's use of the
  // appender.
  ~ReportingLogCapture() { log4cxx::Logger::getLogger("quorvane.reporting")->removeAppender(m_app); }
  // Returns a copy made under the lock, because engine threads may be logging at the same moment.
  std::string Text() const {
    std::lock_guard<std::mutex> lock(m_app->mutex);
    return m_app->text;
  }

 private:
  struct Appender : log4cxx::AppenderSkeleton {
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      std::lock_guard<std::mutex> lock(mutex);
      text += e->getMessage() + "\n";
    }
    void close() override {}
    // The raw message is taken from the event, so no layout is needed to format it.
    bool requiresLayout() const override { return false; }
    mutable std::mutex mutex;
    std::string text;
  };
  std::shared_ptr<Appender> m_app;
};

using enginetest::Make;

// A missing key gives an empty string, so a caller cannot tell it from a key with an empty value.
std::string Value(const NotifyCenterPeer::Post& post, const std::string& key) {
  for (const auto& [k, v] : post.entries)
    if (k == key) return v;
  return {};
}

// Waits for state: `pred` checked until true or a generous bound passes.
template <class Pred>
bool Eventually(Pred pred, std::chrono::seconds bound = std::chrono::seconds(30)) {
  // The condition is tested before the time, so one that already holds succeeds whatever the
  // bound.
  const auto deadline = Clock::now() + bound;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class EngineTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture, so an engine built from these options must not outlive it;
  // the tests keep their engines local to the test body.
  EngineOptions Options() {
    EngineOptions o;
    o.period = std::chrono::milliseconds(5);
    o.postPause = std::chrono::milliseconds(0);
    o.stopTimeout = std::chrono::seconds(10);
    o.clientTimeoutSeconds = 2;
    // Time stands still until Tick is called, so progress becomes due when the test decides and
    // not because the machine is slow.
    o.monotonicNow = [this] { return Clock::time_point(std::chrono::seconds(seconds.load())); };
    // Hands out a copy made under the lock, as a test may change the mode while the worker is
    // reading it.
    o.settings = [this] {
      std::lock_guard<std::mutex> lock(settingsLock);
      return settings;
    };
    o.cache.cacheFolder = dir.Path() / "notifications";
    // Fixed at 14:37:09 UTC on 5 March 2026, so cache names can be compared exactly; tm_mon counts
    // from 0, which makes 2 March.
    o.cache.utcNow = [] {
      std::tm tm{};
      tm.tm_year = 2026 - 1900;
      tm.tm_mon = 2;
      tm.tm_mday = 5;
      tm.tm_hour = 14;
      tm.tm_min = 37;
      tm.tm_sec = 9;
      return std::chrono::system_clock::from_time_t(timegm(&tm));
    };
    o.cache.filePause = std::chrono::milliseconds(0);
    return o;
  }
  void SetUp() override {
    settings.ReportMode = 2;
    settings.SOAPBonjourEnabed = 0;
    settings.SOAPManualServer = sim.Url();
    // Tick moves the clock by 2 seconds, one more than this frequency.
    settings.SOAPManualFrequency = 1;
    settings.CacheTimeLimit = 120;
  }
  // Advances the engine's clock past the frequency: progress becomes due.
  void Tick() { seconds += 2; }
  // The engine may add or remove files during the walk, so a folder that is missing or vanishes
  // ends it through the error code instead of an exception. Files set aside in the errors folder
  // are not counted, as they no longer wait to be posted.
  std::vector<fs::path> CachedFiles() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir.Path() / "notifications", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file() && it->path().parent_path().filename() != "errors") files.push_back(it->path());
    return files;
  }
  // The post key is the job id, so a count of 1 for each job shows that nothing was sent twice.
  std::map<std::string, int> PostsPerJob() {
    std::map<std::string, int> count;
    for (const auto& p : sim.Posts()) ++count[p.key];
    return count;
  }

  qvn::testsupport::TempDir dir{"qvn-engine-"};
  NotifyCenterPeer sim;
  std::mutex settingsLock;
  ReportingSettings settings;
  std::atomic<long> seconds{1000};
  std::mutex statusLock;
  std::vector<std::pair<std::string, bool>> status;
  NotificationEngine::StatusCallback Callback() {
    return [this](const std::string& host, bool connected) {
      std::lock_guard<std::mutex> lock(statusLock);
      status.emplace_back(host, connected);
    };
  }
};

TEST_F(EngineTest, StartsAndEndsAtOnceProgressMergedWhenDue) {
  NotificationEngine engine(Options());
  // A report whose state is not set is not queued, even while the engine is stopped.
  engine.Add(Make("J", kStateNotSet));
  EXPECT_EQ(engine.PendingCount(), 0u);
  engine.Start("sender-1", Callback());
  engine.Add(Make("J", kStateStarted));
  // Without this wait the start and the progress below could merge into one entry before anything
  // was sent.
  ASSERT_TRUE(sim.WaitForPosts(1, std::chrono::seconds(30)));
  engine.Add(Make("J", kStateProcessing, "10"));
  engine.Add(Make("J", kStateProcessing, "20"));
  // Not due yet: a start of another job goes out, J's progress waits.
  engine.Add(Make("K", kStateStarted));
  ASSERT_TRUE(sim.WaitForPosts(2, std::chrono::seconds(30)));
  // J's 10 and 20 percent reports have merged into a single entry, and the post of K did not take
  // it along.
  EXPECT_EQ(engine.PendingCount(), 1u);
  Tick();
  ASSERT_TRUE(sim.WaitForPosts(3, std::chrono::seconds(30)));
  engine.Add(Make("J", kStateFinished));
  ASSERT_TRUE(sim.WaitForPosts(4, std::chrono::seconds(30)));
  engine.Stop();
  auto posts = sim.Posts();
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(posts[0].key, "J");
  EXPECT_EQ(Value(posts[0], "state"), "Started");
  EXPECT_EQ(posts[0].sender, "sender-1");
  EXPECT_EQ(posts[1].key, "K");
  EXPECT_EQ(Value(posts[2], "state"), "Processing");
  EXPECT_EQ(Value(posts[2], "status_percentcompleted"), "20");
  EXPECT_EQ(Value(posts[3], "state"), "Finished");
  std::lock_guard<std::mutex> lock(statusLock);
  ASSERT_FALSE(status.empty());
  // The callback gets the bare host, without the rest of the address.
  EXPECT_EQ(status.front(), (std::pair<std::string, bool>{"127.0.0.1", true}));
}

TEST_F(EngineTest, LargeBatchesGoOutInParallelChunks) {
  ReportingLogCapture log;
  // Slower answers make posts overlap, so that the peak checked at the end reflects parallel work.
  ASSERT_EQ(sim.Control("delay 2"), "ok");
  NotificationEngine engine(Options());
  // Added while stopped: they wait and go out at once after Start.
  for (int i = 0; i < 51; ++i) engine.Add(Make("A" + std::to_string(1000 + i), kStateStarted));
  engine.Start("s", Callback());
  ASSERT_TRUE(sim.WaitForPosts(51, std::chrono::seconds(60)));
  engine.Stop();
  // The same engine is filled and started again after a stop. The new job names keep the rounds
  // apart: 51 + 800 gives 851 jobs.
  for (int i = 0; i < 800; ++i) engine.Add(Make("B" + std::to_string(1000 + i), kStateStarted));
  engine.Start("s", Callback());
  ASSERT_TRUE(sim.WaitForPosts(851, std::chrono::seconds(120)));
  engine.Stop();
  const std::string text = log.Text();
  EXPECT_NE(text.find("Starting parallel processing for 51 notifications ..."), std::string::npos);
  EXPECT_NE(text.find("Starting parallel processing for 800 notifications ..."), std::string::npos);
  auto perJob = PostsPerJob();
  EXPECT_EQ(perJob.size(), 851u);
  for (const auto& [job, n] : perJob) EXPECT_EQ(n, 1) << job;
  const std::string stats = sim.Control("stats");
  int posts = 0, peak = 0;
  ASSERT_EQ(std::sscanf(stats.c_str(), "posts %d peak %d", &posts, &peak), 2) << stats;
  EXPECT_EQ(posts, 851);
  // The peer never saw more than 15 posts at one time, even with 800 waiting.
  EXPECT_LE(peak, 15);
}

TEST_F(EngineTest, UnsentNotificationsAreCachedOnceAndPostedOnceLaterMerged) {
  ReportingLogCapture log;
  // The peer accepts three posts and then refuses, so J0 to J2 are delivered and J3 to J9 go
  // together into one cache file.
  ASSERT_EQ(sim.Control("fail-after 3"), "ok");
  NotificationEngine engine(Options());
  for (int i = 0; i < 10; ++i) engine.Add(Make("J" + std::to_string(i), kStateStarted));
  engine.Start("s", Callback());
  ASSERT_TRUE(Eventually([&] { return CachedFiles().size() == 1; }));
  // Newer reports of a cached job wait with the cache, then go out merged.
  engine.Add(Make("J7", kStateProcessing, "70", "1767000000"));
  // The progress of J7 gets a file of its own beside the one that holds its start; the two are
  // merged when the cache is restored.
  ASSERT_TRUE(Eventually([&] { return CachedFiles().size() == 2; }));
  EXPECT_EQ(sim.Posts().size(), 3u);
  ASSERT_EQ(sim.Control("ok"), "ok");
  Tick();
  // The three early posts plus the seven cached jobs make ten; J7 counts once although two files
  // name it.
  ASSERT_TRUE(sim.WaitForPosts(10, std::chrono::seconds(30)));
  ASSERT_TRUE(Eventually([&] { return CachedFiles().empty(); }));
  engine.Stop();
  auto perJob = PostsPerJob();
  ASSERT_EQ(perJob.size(), 10u);
  for (const auto& [job, n] : perJob) EXPECT_EQ(n, 1) << job;
  for (const auto& p : sim.Posts()) {
    if (p.key != "J7") continue;
    EXPECT_EQ(Value(p, "state"), "Processing");
    EXPECT_EQ(Value(p, "status_percentcompleted"), "70");
  }
  // The failed batch was stored once, only what was not posted.
  EXPECT_NE(log.Text().find("Caching: J3s J4s J5s J6s J7s J8s J9s \n"), std::string::npos) << log.Text();
  // J0 was delivered before the failure, so storing it would post it a second time later.
  EXPECT_EQ(log.Text().find("Caching: J0s"), std::string::npos);
}

TEST_F(EngineTest, CenterDownStoresFilesNamedByTheClock) {
  ASSERT_EQ(sim.Control("down"), "ok");
  NotificationEngine engine(Options());
  engine.Start("s", Callback());
  engine.Add(Make("D", kStateStarted));
  ASSERT_TRUE(Eventually([&] { return !CachedFiles().empty(); }));
  engine.Stop();
  auto files = CachedFiles();
  ASSERT_FALSE(files.empty());
  // The folder carries the time rounded down, from 14.37 to 14.30, while the file name keeps it to
  // the second.
  EXPECT_EQ(files[0].parent_path().filename(), "batch_2026_03_05.14.30");
  EXPECT_EQ(files[0].filename(), "notification.2026.03.05.14.37.09.xml");
  std::lock_guard<std::mutex> lock(statusLock);
  ASSERT_FALSE(status.empty());
  EXPECT_FALSE(status.back().second);
}

TEST_F(EngineTest, StopUnconnectedCachesEverythingAndASecondEnginePostsItOnce) {
  ASSERT_EQ(sim.Control("delay 4000"), "ok");  // answers hang past the client's time-out
  {
    NotificationEngine first(Options());
    first.Start("s", Callback());
    for (int i = 0; i < 5; ++i) first.Add(Make("P" + std::to_string(i), kStateProcessing, "5"));
    first.Stop();  // returns within its bounds though every answer hangs
  }
  // The five notifications may be spread over several files, so opening tags are counted instead
  // of files.
  std::size_t cached = 0;
  for (const auto& f : CachedFiles()) {
    const std::string text = qvn::testsupport::ReadFile(f);
    for (auto at = text.find("<notification>"); at != std::string::npos; at = text.find("<notification>", at + 1))
      ++cached;
  }
  EXPECT_EQ(cached, 5u);
  ASSERT_EQ(sim.Control("ok"), "ok");

  // This engine shares nothing with the first but the folder and the settings, so what it posts
  // comes from the files left there.
  NotificationEngine second(Options());
  second.Start("s", Callback());
  ASSERT_TRUE(sim.WaitForPosts(5, std::chrono::seconds(30)));
  second.Stop();
  auto perJob = PostsPerJob();
  ASSERT_EQ(perJob.size(), 5u);
  for (const auto& [job, n] : perJob) EXPECT_EQ(n, 1) << job;
  EXPECT_TRUE(CachedFiles().empty());
}

TEST_F(EngineTest, LeavingSoapModeStopsTheWorker) {
  NotificationEngine engine(Options());
  engine.Start("s", Callback());
  EXPECT_TRUE(engine.IsRunning());
  engine.Start("other", nullptr);  // already running: ignored
  {
    std::lock_guard<std::mutex> lock(settingsLock);
    settings.ReportMode = 0;
  }
  // Nobody has called Stop yet: the worker ends by itself once it reads a mode other than 2.
  ASSERT_TRUE(Eventually([&] { return !engine.IsRunning(); }));
  engine.Add(Make("Q", kStateStarted));
  engine.Stop();  // not SOAP: nothing flushed
  // The report stays queued in memory, since the mode no longer allows it to be sent.
  EXPECT_EQ(engine.PendingCount(), 1u);
  EXPECT_TRUE(sim.Posts().empty());
}

}  // namespace
}  // namespace reporting
